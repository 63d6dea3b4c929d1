#pragma once

// TEditEventFilterForm: the editor of one event filter (TEventFilter): its name, whose events
// (mine, my account's, anyone's), which kinds, which securities (four check lists: groups, terms,
// classes, assets), whether a passing event pops up and the event tab that lists it.
//
// What it writes: a name typed blank (or a new filter's left blank) as "<NAME>"; each check list
// as its ticked entries joined by "," (group and asset ids, term and class texts), or empty when
// every entry or none is ticked, since an empty list places no restriction; TabDisplay the chosen
// tab while "Show in tab" is ticked, else empty. Every member the user leaves as it opened goes
// back as it came, byte for byte: a name the box cannot hold shows "??", a list with items that
// name no entry (no whole number, nothing listed) shows the entries it does name, users ticked
// more than one at a time show none ticked, a tab name no entry holds shows "??"; OK keeps them
// and says which fields it kept.
//
// The asset list holds the security definitions that the ticked groups, terms and classes
// admit; it is rebuilt, every asset unticked, after each change in those three lists.
//
// A group or asset deleted on the server while the editor is open leaves its list. One the filter
// would name when saved (kGroupDeleted, kAssetDeleted) is said at the editor's top and OK refuses,
// saying why: saved, the filter would name a record that is gone.
//
// Groups and assets come from the lists of MainServices()->Client(); without a client they are
// empty. The tab list is the caller's (the main window's event tabs) plus the filter's own
// TabDisplay when the caller does not have it, sorted without regard to case.
//
// GUI thread only. Execute makes the form, runs it modally and frees it before it returns; the
// load, the handlers and the save are members so that tests drive them without exec().

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TDeletionWatch;
class TEventFilter;

// What the editor says when the server deletes the filter it edits.
inline constexpr const char* kFilterDeleted = "The event filter was deleted on the server";
// What it says when the server deletes a group or an asset that the filter names.
inline constexpr const char* kGroupDeleted = "A group the filter names was deleted on the server";
inline constexpr const char* kAssetDeleted = "An asset the filter names was deleted on the server";

class TEditEventFilterForm : public QDialog {
  Q_OBJECT

 public:
  // Stored for a name left blank.
  static constexpr const char* kBlankName = "<NAME>";

  explicit TEditEventFilterForm(QWidget* parent = nullptr);
  ~TEditEventFilterForm() override;

  // Edits filter modally under caption: true on OK with the filter rewritten, false on Cancel
  // with it untouched. tabs: the main window's event tabs, in their order. kept: on OK, the
  // fields kept as they were without being shown (KeptFields); the caller names them
  // (TellKeptFields) once it has sent the filter, so that the user is told after the save.
  // An existing filter the server deletes or marks deleted meanwhile is said at the editor's
  // top, and OK refuses, saying why.
  static bool Execute(const std::string& caption, TEventFilter& filter,
                      const std::vector<std::string>& tabs, QStringList& kept,
                      QWidget* parent = nullptr);

  // Refused, saying why, once the edited filter was deleted on the server.
  void accept() override;

  // Fills every control from filter, the client's lists and tabs, and follows the deletes of
  // groups and assets from then on.
  void LoadFromFilter(const TEventFilter& filter, const std::vector<std::string>& tabs);
  // Writes what the controls hold into the members the editor owns; the others stay.
  void SaveToFilter(TEventFilter& filter) const;

  // Refills the asset list, every entry unticked, with the definitions the ticked groups, terms
  // and classes admit, sorted by board label.
  void OnFilterAssets();
  // "All" and "None" under list: ticks or unticks every entry; under the groups, terms or
  // classes the assets are rebuilt once afterwards.
  void CheckAll(QListWidget& list, bool checked);

  QLineEdit* edtName;
  QRadioButton* rbMy;
  QRadioButton* rbMyAccts;
  QRadioButton* rbAny;
  QCheckBox* cbBidOfr;
  QCheckBox* cbBettered;
  QCheckBox* cbBuySell;
  QListWidget* clbGroups;
  QListWidget* clbTerms;
  QListWidget* clbClasses;
  QListWidget* clbAssets;
  QPushButton* btnGroupsAll;
  QPushButton* btnGroupsNone;
  QPushButton* btnTermsAll;
  QPushButton* btnTermsNone;
  QPushButton* btnClassesAll;
  QPushButton* btnClassesNone;
  QPushButton* btnAssetsAll;
  QPushButton* btnAssetsNone;
  QCheckBox* cbPopUp;
  QCheckBox* cbAddToTab;
  QComboBox* cbTabs;
  QPushButton* OKBtn;
  QPushButton* CancelBtn;

 private:
  // A tick in groups, terms or classes: the assets are rebuilt unless a load or a bulk change is
  // under way.
  void CriteriaChanged();
  // The record keyed key deleted from the list that list shows: its entry leaves list, and when
  // the filter would name it, the editor is marked with said.
  void EntryDeleted(QListWidget& list, uint32_t key, const char* said);

  // Set while the controls are filled or ticked in bulk, so that the assets are rebuilt once.
  bool filling_ = false;
  // The groups' and the assets' lists followed while the editor is open.
  std::vector<std::unique_ptr<TDeletionWatch>> watches_;
};
