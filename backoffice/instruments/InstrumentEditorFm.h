#pragma once

// TInstrumentEditorForm: the instrument editor of broker staff. A tree of the instrument groups
// (sorted by name without regard to case), each with its securities (sorted by label); a panel
// that shows the selected group's or security's values read-only; "Add Group", "Add Asset" and
// "Edit" open the group and asset dialogs (AddInstrumentGroupFm.h, AddInstrumentAssetFm.h), whose
// results go to the server as adds or updates; a Find box with "Search Next" and "Search
// Previous" selects securities by the start of their label.
//
// The tree is the one of backoffice/instruments/GroupSecurityTree.h. It follows the group and
// security lists through two list views: adds append a node (unsorted), updates rename one,
// deletions take theirs away. Nodes hold their record's key and find the element again when
// used, so a record deleted meanwhile is simply not found. Opened with a security, the editor
// selects it and opens its asset dialog as soon as it shows.
//
// GUI thread only. Execute makes, runs and frees the form with its views.

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTreeWidget>
#include <cstdint>
#include <memory>
#include <string>

#include "backoffice/instruments/SecurityBoxes.h"

class TDListView;
class TSecurityDefinition;
class TInstrumentGroup;

// The curve a new security of the group named description defaults to: "EUR" for the euro sign
// (byte 0x80) or the letters EUR in any case, else "GBP" for the pound sign (0xA3) or GBP, else
// "USD".
std::string DefaultCurve(const std::string& description);

// The security panel's boxes (edtInstName ... cbInstDeleted) come from TSecurityBoxes.
class TInstrumentEditorForm : public QDialog, public TSecurityBoxes {
  Q_OBJECT

 public:
  // security: the security to select and edit at once, or nullptr.
  explicit TInstrumentEditorForm(const TSecurityDefinition* security, QWidget* parent = nullptr);
  ~TInstrumentEditorForm() override;
  static void Execute(const TSecurityDefinition* security);

  QTreeWidget* TV;
  QMenu* pmTree;
  QWidget* pnlGrp;
  QLineEdit* edtGroupName;
  QLineEdit* edtGSGroupName;
  QCheckBox* cbGrpDeleted;
  QLabel* lblGroupID;
  QWidget* pnlInst;
  QLabel* lblInstID;
  QPushButton* btnAddGroup;
  QPushButton* btnAddAsset;
  QPushButton* btnEdit;
  QLineEdit* edtFindName;
  QPushButton* btnSearchNext;
  QPushButton* btnSearchPrevious;

  void btnAddGroupClick();
  void btnAddAssetClick();
  void btnEditClick();
  // Shows the selected node's values in its panel; no selection hides both panels.
  void TVClick();
  void FormShow();
  void edtFindNameChange();
  void btnSearchNextClick();
  void btnSearchPreviousClick();
  void OnGroupAdded(const TInstrumentGroup& group);
  void OnGroupChanged(const TInstrumentGroup& group);
  void OnSecurityAdded(const TSecurityDefinition& security);
  void OnSecurityChanged(const TSecurityDefinition& security);
  // A group or security the server deleted leaves the tree, and an open dialog editing it (or a
  // security of the group) says so and saves nothing.
  void OnGroupDeleted(uint32_t groupId);
  void OnSecurityDeleted(uint32_t securityId);

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void EditSecurity(uint32_t key);
  void EditGroup(uint32_t key);
  // Widens the group panel's boxes to the longest group name (up to a limit).
  void FitGroupNames();

  // Holds the group panel, the security panel and an empty page, and is as large as the largest,
  // so that choosing a node never resizes the window.
  QStackedWidget* panels_;
  QWidget* noPanel_;
  std::unique_ptr<TDListView> groupView_;
  std::unique_ptr<TDListView> securityView_;
  bool shown_ = false;
  // The asset or group dialog open, with the keys of what it edits, told when they are deleted.
  QPointer<QDialog> assetDialog_;
  uint32_t assetKey_ = 0;
  uint32_t assetGroupKey_ = 0;
  QPointer<QDialog> groupDialog_;
  uint32_t groupKey_ = 0;
};
