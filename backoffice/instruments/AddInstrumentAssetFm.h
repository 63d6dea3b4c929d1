#pragma once

// TAddInstrumentAsset: the dialog of one security (asset), for adding ("Add Asset") and editing
// ("Edit Asset <name>"): the boxes of the security's members both ways by one table, the
// bond's dates, coupon and year calculation, "Lookup" filling the bond's data from the lookup
// server by ISIN, and, when editing, "Refresh Price" asking the green screen to refresh the
// security's price. The label is composed from ticker, tier and term as they change. Save checks
// name, label and default amount, and that what is read as a number reads as one: the default
// amount, the term (whole years), the frequency (whole), spread, coupon and redemption; a box the
// user left as the record has it is not checked, as it is saved as it was.
//
// The dialog holds values only; the editor fills it from a record and writes it back. GUI thread
// only.

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <array>
#include <cstdint>
#include <string>

#include "backoffice/instruments/SecurityBoxes.h"

class TSecurityDefinition;

// The security's own boxes (edtInstName ... cbInstDeleted) come from TSecurityBoxes.
class TAddInstrumentAsset : public QDialog, public TSecurityBoxes {
  Q_OBJECT

 public:
  explicit TAddInstrumentAsset(QWidget* parent = nullptr);

  QWidget* pnlExtended;
  QDateEdit* dtIssue;
  QDateEdit* dtFirstCoupon;
  QDateEdit* dtMaturity;
  QDateEdit* dtSettlement;
  QCheckBox* cbCallable;
  QDateEdit* dtCallable;
  QLineEdit* edtFrequency;
  QLineEdit* edtSpread;
  QLineEdit* edtCoupon;
  QLineEdit* edtRedemption;
  QComboBox* cbCurve;
  // A/A, A/360, A/365, 30/A, 30/360, 30/365: the year calculation codes 0 to 5.
  QRadioButton* rbAA;
  QRadioButton* rbA360;
  QRadioButton* rbA365;
  QRadioButton* rb30A;
  QRadioButton* rb30360;
  QRadioButton* rb30365;
  QCheckBox* cbYieldFromPrice;
  QCheckBox* cbPriceFromYield;
  QLineEdit* edtGSSortString;
  QPushButton* btnLookup;
  QLabel* BloombergStatusLbl;
  QPushButton* btnRefresh;
  QPushButton* btnSave;
  QPushButton* btnCancel;
  // The security being edited; 0 for a new one.
  uint32_t SecurityId = 0;

  std::array<QRadioButton*, 6> YearCalcButtons() const;
  // Checks the button of code (none for a code outside 0 to 5).
  void CheckYearCalc(uint32_t code);
  // The code of the first checked of the first five buttons; 5 otherwise.
  uint32_t YearCalc() const;
  // Selects the curve equal to text; none when no item is.
  void SelectCurve(const std::string& text);

  // Every control from record by the table; what a control cannot show reads "??" (a date, a
  // text, a curve) or leaves it empty (a year calculation without a button).
  void LoadFrom(const TSecurityDefinition& record);
  // Every control back into record by the table; a control left as LoadFrom set it keeps the
  // member as stored (desktop/KeptValues.h).
  void SaveTo(TSecurityDefinition& record) const;
  // The group box of the year calculation buttons.
  QGroupBox* YearCalcGroup() const;
  // From now on a change of ticker, tier or term composes the label.
  void AttachLabelComposition();

  void btnSaveClick();
  void btnLookupClick();
  void btnRefreshClick();
  void cbCallableClick();
  void cbYieldFromPriceClick();
  void cbPriceFromYieldClick();
  // Label := ticker + " " + tier + " " + term + "Y" when sender is one of those three.
  void OnIstDataChanged(QObject* sender);
};
