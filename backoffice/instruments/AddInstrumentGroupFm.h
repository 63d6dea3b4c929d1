#pragma once

// TAddInstrumentGroup: the dialog of one instrument group, for adding ("Add Group", without the
// extended settings) and editing ("Edit Group <name>", with them): its name, its green-screen
// group name from a list of the known names or typed freely (upper case), its Deleted flag, and
// the group's extended settings (inverted prices, cancelling bettered or topped orders, the
// spreadsheet range, two colours and two number formats). Save checks the name: not blank, and
// not the name of another group in any letter case.
//
// The dialog only holds values: the editor fills it from the records and writes them back. A
// green-screen name the user leaves untouched is written back as it was stored, also when the
// drop-down cannot show it. GUI thread only.

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <cstdint>
#include <string>

class TInstrumentGroup;
class TExtendedInstrumentGroup;

class TAddInstrumentGroup : public QDialog {
  Q_OBJECT

 public:
  explicit TAddInstrumentGroup(QWidget* parent = nullptr);

  QLineEdit* edtGroupName;
  QComboBox* cbGSGroupName;
  QCheckBox* cbGrpDeleted;
  QWidget* pnlExtended;
  QCheckBox* cbInverted;
  QCheckBox* cbCancelBetteredToppedOrders;
  QLabel* lblExcelRange;
  QLineEdit* edtExcelRange;
  QLabel* lblHighLight;
  QComboBox* cbHighLight;
  QLabel* lblBackground;
  QComboBox* cbBackground;
  QLabel* lblIndFmr;
  QLineEdit* edtIndFmr;
  QLabel* lblBidOfrFmt;
  QLineEdit* edtBidOfrFmt;
  QPushButton* btnSave;
  QPushButton* btnCancel;
  // The edited group's id (0 when adding).
  uint32_t Tag = 0;

  // Fills the group's values (editing): name, Deleted, and the green-screen name, added upper-cased
  // as an item when the list lacks it and selected only when an item equals it exactly.
  void LoadGroup(const TInstrumentGroup& group);
  // Shows the range, colour and format boxes with their labels, or hides them.
  void ShowDisplaySettings(bool shown);
  void LoadExtended(const TExtendedInstrumentGroup& extended);
  // The green-screen name to store: the stored text when the drop-down was left untouched, else
  // its text, trimmed when editing.
  std::string GreenScreenName() const;
  void SaveExtended(TExtendedInstrumentGroup& extended) const;
  // The checks of Save; a failure shows its box and keeps the dialog open.
  void btnSaveClick();

 private:
  std::string storedGreenScreenName_;
  bool greenScreenNameLoaded_ = false;
  bool greenScreenNameTouched_ = false;
};
