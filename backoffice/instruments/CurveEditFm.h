#pragma once

// TCurveEditForm: the editor of one money-market curve ("US", "EUR" or "GBP"): fifteen rows, O/N
// to 12 Months, each a date and a rate (percent, as text); "As Of:" the time of the last save.
// "&Set Dates" proposes the standard tenor dates from the holiday calendar, "&Get Rates" fetches
// the rates from the lookup server; neither sends anything. OK checks the rows (dates strictly
// increasing, rates decimal numbers), then sends every changed or new point and stamps the save
// in the system parameter "CurveUpdated" + code.
//
// The dialog keeps no record: each step looks the points up in the yield-curve list by curve
// and label when it runs. A point a row shows that the server deletes while the editor is open
// is said at the editor's top, and OK then refuses, saying why: saved, the row would bring the
// point back. GUI thread only; Execute makes, runs and frees the dialog.

#include <QDateEdit>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <array>
#include <memory>
#include <string>
#include <vector>

class TBrokerAppClient;
class TDeletionWatch;

struct TCurveTenor {
  const char* Caption;
  const char* Label;
};
inline constexpr int kCurveRows = 15;
extern const std::array<TCurveTenor, kCurveRows> kCurveTenors;

// The Value of the parameter "CurveUpdated" + code, or "never".
std::string GetCurveUpdated(TBrokerAppClient& client, const std::string& code);
// Stamps the parameter "CurveUpdated" + code (found without regard to case) with text, or adds
// it.
void SetCurveUpdated(TBrokerAppClient& client, const std::string& code, const std::string& text);
// The fifteen rate fractions of prefix ("US0", "BP0", "EUR") from the lookup server at host;
// fewer with errorText set when the lookup failed.
std::vector<std::string> GetCurveRates(const std::string& prefix, const std::string& host,
                                       std::string& errorText);
// The lookup prefix of a curve code.
std::string CurveLookupPrefix(const std::string& code);

class TCurveEditForm : public QDialog {
  Q_OBJECT

 public:
  TCurveEditForm(std::string code, QWidget* parent = nullptr);
  ~TCurveEditForm() override;
  // Runs the editor of code modally; true when it closed with OK (and sent its changes).
  static bool Execute(const std::string& code);

  const std::string& Code() const { return code_; }

  std::array<QLabel*, kCurveRows> Captions;
  std::array<QDateEdit*, kCurveRows> Dates;
  std::array<QLineEdit*, kCurveRows> Rates;
  QLabel* lblAsOf;
  QLabel* AsOfLbl;
  QLabel* StatusLbl;
  QPushButton* btnSetDates;
  QPushButton* btnGetRates;
  QPushButton* btnOK;
  QPushButton* btnCancel;

  // Fills row from the point of the curve with label, if there is one.
  void LoadPoint(const std::string& label, int row);
  // The checks of OK; a failure shows its box, focuses the row and answers false.
  bool ValidateEntries();
  // Sends the row's point when it changed, or as a new point when the list has none.
  void SavePoint(const std::string& label, int row);
  // After OK: every row's point, then the save's stamp.
  void SaveAll();
  void btnOKClick();
  void btnCancelClick();
  void btnSetDatesClick();
  void btnGetRatesClick();

 private:
  std::string code_;
  // Marks the editor when a point one of its rows shows is deleted.
  std::unique_ptr<TDeletionWatch> gone_;
};
