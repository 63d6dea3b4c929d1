/*
 * Edits one yield curve as fifteen rows, each with a date and a rate, and stores the time of its
 * last save. Execute is the way in: it builds the form, which loads the curve's points, runs it
 * modally and calls SaveAll only after OK has passed the checks. Set Dates and Get Rates change
 * the boxes alone, so nothing they fill in is stored before that. Rows, tenors, calculated dates
 * and looked-up rates share one index, so their orders must agree. Points are searched again by
 * curve and label when saving, as the list can change while the form is open.
 */
#include "backoffice/instruments/CurveEditFm.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <cmath>

#include "backoffice/BackOfficeParts.h"
#include "backoffice/DatePicker.h"
#include "backoffice/instruments/YieldCalculations.h"
#include "backoffice/instruments/bb_lookup.h"
#include "broker/BrokerAppClient.h"
#include "desktop/DeletionWatch.h"
#include "desktop/DialogParts.h"
#include "desktop/KeptValues.h"
#include "desktop/MainServices.h"
#include "desktop/RecordEdits.h"
#include "desktop/ShownText.h"
#include "desktop/SlotGuards.h"
#include "framework/errors/Exceptions.h"
#include "framework/text/FormatFloat.h"
#include "framework/text/NumberText.h"
#include "framework/text/TextConvert.h"
#include "platform/MessageBox.h"
#include "platform/WinText.h"

// Label is the key under which a point is stored (DateLabel) and, without its slash, part of the
// names of the row's controls; changing one would leave stored points unfound. The rows must run
// from the nearest date to the farthest, because ValidateEntries demands rising dates.
const std::array<TCurveTenor, kCurveRows> kCurveTenors = {{
    {"O/N", "O/N"},
    {"1 Week", "1W"},
    {"2 Weeks", "2W"},
    {"1 Month", "1M"},
    {"2 Months", "2M"},
    {"3 Months", "3M"},
    {"4 Months", "4M"},
    {"5 Months", "5M"},
    {"6 Months", "6M"},
    {"7 Months", "7M"},
    {"8 Months", "8M"},
    {"9 Months", "9M"},
    {"10 Months", "10M"},
    {"11 Months", "11M"},
    {"12 Months", "12M"},
}};

namespace {

// Day values beyond this are no whole day a curve point could name (WholeDay needs them finite).
constexpr double kMaxWholeDay = 1e15;

// How the time of a curve's last save is written.
constexpr const char* kCurveUpdatedFormat = "dd-mmm-yyyy hh:nn:ss.zzz";

// The rows whose rate box gets the focus first when several are wrong: 11M comes before 10M.
constexpr int kRateFocusOrder[kCurveRows] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 12, 14};

// Returns the first point with exactly this curve and label, or null when there is none. The point
// still belongs to the client's list, so the pointer is for immediate use and is not kept.
TYieldCurve* FindPoint(TBrokerAppClient& client, const std::string& code,
                       const std::string& label) {
  TYieldCurveClientDList& list = *client.GetYieldCurveDList();
  for (int k = 0; k < list.Count(); ++k) {
    TYieldCurve* point = list.Item(k);
    if (point != nullptr && point->Curve == code && point->DateLabel == label) return point;
  }
  return nullptr;
}

TSystemParameter* FindParameter(TBrokerAppClient& client, const std::string& name) {
  TSystemParameterClientDList& list = *client.GetSystemParameterDList();
  for (int k = 0; k < list.Count(); ++k) {
    TSystemParameter* parameter = list.Item(k);
    if (parameter != nullptr && CompareText(parameter->Name, name) == 0) return parameter;
  }
  return nullptr;
}

// "O/N" -> "ON", "12M" -> "12M": a label as part of a control's name.
std::string NamePart(const char* label) {
  std::string part;
  for (const char* c = label; *c; ++c) {
    if (*c != '/') part += *c;
  }
  return part;
}

}  // namespace

// The time is kept in a system parameter named after the curve: for GBP it is "CurveUpdatedGBP". A
// curve without that parameter reads "never".
std::string GetCurveUpdated(TBrokerAppClient& client, const std::string& code) {
  const TSystemParameter* parameter = FindParameter(client, "CurveUpdated" + code);
  return parameter != nullptr ? parameter->Value : "never";
}

// The first callback gives a parameter that is not yet in the list its fixed fields; the time
// itself is set in the second callback alone.
void SetCurveUpdated(TBrokerAppClient& client, const std::string& code, const std::string& text) {
  UpdateOrAdd(
      *client.GetSystemParameterDList(), FindParameter(client, "CurveUpdated" + code),
      [&code](TSystemParameter& added) {
        added.Name = "CurveUpdated" + code;
        added.IsBoolean = false;
        added.IsNumber = false;
        added.Description = "Last time the " + code + " was updated";
      },
      [&text](TSystemParameter& parameter) { parameter.Value = text; },
      "the time of the last update of the " + code + " curve");
}

// The lookup's own result is not passed on. A caller recognises failure by the number of rates and
// finds the reason in errorText.
std::vector<std::string> GetCurveRates(const std::string& prefix, const std::string& host,
                                       std::string& errorText) {
  std::vector<std::string> rates;
  BloombergCurveLookup(host, prefix, rates, errorText);
  return rates;
}

// Codes are compared exactly: "US" gives "US0" and "GBP" gives "BP0", while any other code, EUR
// included, gets "EUR".
std::string CurveLookupPrefix(const std::string& code) {
  if (code == "US") return "US0";
  if (code == "GBP") return "BP0";
  return "EUR";
}

// Needs a connected client: the points are loaded at the end, once the controls they go into
// exist, and RequireClient is called for it.
TCurveEditForm::TCurveEditForm(std::string code, QWidget* parent)
    : QDialog(parent, kFixedDialogFlags), code_(std::move(code)) {
  setObjectName(QStringLiteral("CurveEditForm"));
  SetTitleLine(*this, FromCp1252(code_ + " Curve Editor"));

  auto* grid = new QGridLayout;
  grid->addWidget(NamedLabel("lblDate", QStringLiteral("Date"), this), 0, 1);
  grid->addWidget(NamedLabel("lblRate", QStringLiteral("Rate"), this), 0, 2);
  // Rows without a stored point keep today's date. A new curve thus opens with the same date in
  // all rows, which ValidateEntries refuses, so its dates have to be set before OK can succeed.
  const TDateTime today = static_cast<TDateTime>(WholeDay(Now()));
  for (int row = 0; row < kCurveRows; ++row) {
    const std::string part = NamePart(kCurveTenors[row].Label);
    Captions[row] =
        NamedLabel(("lbl" + part).c_str(), QString::fromLatin1(kCurveTenors[row].Caption), this);
    Dates[row] = NamedDatePicker(("dt" + part).c_str(), QStringLiteral("dd-MMM-yy"), this);
    SetPickerDate(*Dates[row], today);
    Rates[row] = NamedEdit(("edt" + part).c_str(), this);
    Rates[row]->setMaximumWidth(90);
    // Row 0 of the grid holds the Date and Rate headings, so tenor 0 starts in grid row 1.
    grid->addWidget(Captions[row], row + 1, 0);
    grid->addWidget(Dates[row], row + 1, 1);
    grid->addWidget(Rates[row], row + 1, 2);
  }
  lblAsOf = NamedLabel("lblAsOf", QStringLiteral("As Of:"), this);
  AsOfLbl = NamedLabel("AsOfLbl", QString(), this);
  StatusLbl = NamedLabel("StatusLbl", QStringLiteral("Querying Bloomberg ..."), this);
  StatusLbl->setStyleSheet(QStringLiteral("color: white; background: red; font-weight: bold"));
  StatusLbl->hide();
  // Neither the time of the last save nor the lookup's note changes the window's size: the time
  // has the room of the longest the editor writes, the note its room while hidden.
  AsOfLbl->setMinimumWidth(AsOfLbl->fontMetrics().horizontalAdvance(FromCp1252(FormatDateTime(
      kCurveUpdatedFormat, EncodeDateTime({.Year = 2026, .Month = 9, .Day = 28, .Hour = 20})))));
  // Ignored takes the text's own width out of the layout's sum, leaving the minimum width set
  // above to decide; a longer stored text does not widen the window.
  AsOfLbl->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  QSizePolicy status = StatusLbl->sizePolicy();
  status.setRetainSizeWhenHidden(true);
  StatusLbl->setSizePolicy(status);
  btnSetDates = NamedButton("btnSetDates", QStringLiteral("&Set Dates"), this);
  btnGetRates = NamedButton("btnGetRates", QStringLiteral("&Get Rates"), this);
  btnOK = NamedButton("btnOK", QStringLiteral("OK"), this);
  btnOK->setDefault(true);
  btnCancel = NamedButton("btnCancel", QStringLiteral("Cancel"), this);
  connect(btnOK, &QPushButton::clicked, this, [this] { ShowingErrors([this] { btnOKClick(); }); });
  connect(btnCancel, &QPushButton::clicked, this, [this] { btnCancelClick(); });
  connect(btnSetDates, &QPushButton::clicked, this,
          [this] { ShowingErrors([this] { btnSetDatesClick(); }); });
  connect(btnGetRates, &QPushButton::clicked, this,
          [this] { ShowingErrors([this] { btnGetRatesClick(); }); });

  auto* asOf = new QHBoxLayout;
  asOf->addWidget(lblAsOf);
  asOf->addWidget(AsOfLbl, 1);
  auto* side = new QVBoxLayout;
  side->addLayout(asOf);
  side->addWidget(StatusLbl);
  side->addStretch(1);
  side->addWidget(btnSetDates);
  side->addWidget(btnGetRates);
  side->addSpacing(12);
  side->addWidget(btnOK);
  side->addWidget(btnCancel);
  auto* columns = new QHBoxLayout;
  columns->addLayout(grid);
  columns->addSpacing(12);
  columns->addLayout(side);
  // A column of its own: the line that says a point was deleted goes above the rows.
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(columns);
  layout->setSizeConstraint(QLayout::SetFixedSize);

  for (int row = 0; row < kCurveRows; ++row) LoadPoint(kCurveTenors[row].Label, row);
  AsOfLbl->setText(FromCp1252(GetCurveUpdated(RequireClient(), code_)));
  // Told before the point leaves the list: the row's lookup still finds it.
  gone_ = std::make_unique<TDeletionWatch>(
      *RequireClient().GetYieldCurveDList(), [this](uint32_t, const TSerializable& elem) {
        TBrokerAppClient* client = MainClient();
        // Without a client there is no list to compare with, so the notice is passed over.
        if (client == nullptr) return;
        for (const TCurveTenor& tenor : kCurveTenors) {
          // Compares the objects themselves, so that deleting a point of another curve, or one
          // that this form does not use, leaves the form alone.
          if (FindPoint(*client, code_, tenor.Label) == &elem) {
            MarkRecordDeleted(
                *this, FromCp1252(std::string("The ") + tenor.Label + " point of the " + code_ +
                                  " curve was deleted on the server"));
          }
        }
      });
}

// Defined here because unique_ptr must know the complete TDeletionWatch to destroy it, and this
// file includes its definition.
TCurveEditForm::~TCurveEditForm() = default;

// Returns true once the points have been saved, and false on Cancel with nothing written. Saving
// happens after the dialog has closed, so an error raised by it goes to the caller and not to the
// form's ShowingErrors.
bool TCurveEditForm::Execute(const std::string& code) {
  TMainServices* services = MainServices();
  TCurveEditForm form(code, services != nullptr ? services->MainWindow() : nullptr);
  if (form.exec() != QDialog::Accepted) return false;
  form.SaveAll();
  return true;
}

// A tenor without a stored point leaves its row as the constructor made it, with today's date and
// an empty rate.
void TCurveEditForm::LoadPoint(const std::string& label, int row) {
  if (const TYieldCurve* point = FindPoint(RequireClient(), code_, label)) {
    SetPickerDate(*Dates[row], point->dt);
    // Shown from its start; one the box cannot hold, or naming no finite number, reads "??" and
    // is kept until edited.
    ShowKeptNumberText(*Rates[row], point->Rate, QString::fromStdString("Rate " + label));
  }
}

// Checks all dates before any rate, and reports one problem at a time with the box concerned.
bool TCurveEditForm::ValidateEntries() {
  // A date the picker cannot show ("??") is kept as stored and takes no part in the order.
  int previous = -1;
  for (int row = 0; row < kCurveRows; ++row) {
    if (PickerKeepsUnshown(*Dates[row])) continue;
    const bool inOrder = previous < 0 || PickerDate(*Dates[row]) > PickerDate(*Dates[previous]);
    previous = row;
    if (!inOrder) {
      RefuseEntry("Invalid Date", "Date must be greater than previous date", *Dates[row]);
      return false;
    }
  }
  for (const int row : kRateFocusOrder) {
    // KeptText gives an untouched rate as it is stored, so a stored text that is not a number
    // stops the save until it is corrected.
    if (!TryStrToFloat(KeptText(*Rates[row]))) {
      RefuseEntry("Invalid Rate", "Rate must be a valid decimal number", *Rates[row]);
      return false;
    }
  }
  return true;
}

// Updates the stored point or adds a new one, and sends nothing when neither day nor rate has
// changed, so an untouched row causes no traffic.
void TCurveEditForm::SavePoint(const std::string& label, int row) {
  TBrokerAppClient& client = RequireClient();
  const TDateTime date = PickerDate(*Dates[row]);
  const std::string rate = KeptText(*Rates[row]);
  TYieldCurve* found = FindPoint(client, code_, label);
  // A picker not touched gives the stored value itself, NaN too.
  const auto sameDay = [](TDateTime a, TDateTime b) {
    // Two NaNs count as equal although == says otherwise; without this an untouched NaN date would
    // look changed on every save.
    if (a == b || (std::isnan(a) && std::isnan(b))) return true;
    // 46000.75 and 46000.0 share whole day 46000 and are the same day. The limits come first
    // because WholeDay must not be given NaN, infinite or huge values; such a pair counts as
    // different.
    return std::fabs(a) < kMaxWholeDay && std::fabs(b) < kMaxWholeDay && WholeDay(a) == WholeDay(b);
  };
  // Rates are compared as text, so changing "5.0" to "5.00" is stored as an edit.
  if (found != nullptr && sameDay(found->dt, date) && found->Rate == rate) return;
  UpdateOrAdd(
      *client.GetYieldCurveDList(), found,
      [&](TYieldCurve& added) {
        added.Curve = code_;
        added.DateLabel = label;
        added.dt = date;
      },
      [&](TYieldCurve& point) {
        // A point keeps its time of day while its day stays.
        if (!sameDay(point.dt, date)) point.dt = date;
        point.Rate = rate;
      },
      "the " + label + " point of the " + code_ + " curve");
}

// Writes the time last, so an error partway leaves it as it was, although the rows before the
// error are already sent. The time is renewed even if no point had changed.
void TCurveEditForm::SaveAll() {
  for (int row = 0; row < kCurveRows; ++row) SavePoint(kCurveTenors[row].Label, row);
  SetCurveUpdated(RequireClient(), code_, FormatDateTime(kCurveUpdatedFormat, Now()));
}

// Accepting only closes the form; Execute does the writing. The deletion check comes first, so a
// curve that lost a point on the server is not saved again by this form.
void TCurveEditForm::btnOKClick() {
  if (SaveRefusedAsDeleted(*this)) return;
  if (ValidateEntries()) accept();
}

void TCurveEditForm::btnCancelClick() { reject(); }

void TCurveEditForm::btnSetDatesClick() {
  TBrokerAppClient& client = RequireClient();
  THolidayRecordClientDList& list = *client.GetHolidayRecordDList();
  std::vector<const THolidayRecord*> holidays;
  for (int k = 0; k < list.Count(); ++k) holidays.push_back(list.Item(k));
  // Gives one date for each row, in the order of kCurveTenors. The holiday pointers still belong
  // to the client's list and are used for this call only.
  const auto dates = StandardCurveDates(holidays, code_, Now());
  for (int row = 0; row < kCurveRows; ++row) SetPickerDate(*Dates[row], dates[row]);
}

void TCurveEditForm::btnGetRatesClick() {
  const TStatusShown status(*StatusLbl);
  std::string errorText;
  const std::vector<std::string> rates =
      GetCurveRates(CurveLookupPrefix(code_), RequireClient().BloombergAddress, errorText);
  // A rate finds its row by position alone, so a shorter or longer answer cannot be matched up. It
  // is refused whole, and the boxes keep what they had.
  if (rates.size() != kCurveRows) {
    ShowErrorBox(errorText, "Bloomberg lookup eror");
    return;
  }
  for (int row = 0; row < kCurveRows; ++row) {
    const double rate = TryStrToFloat(rates[row]).value_or(0);
    // The lookup gives fractions and the boxes hold percentages: 0.05 is shown as 5. A text that
    // does not read as a number was turned into 0 above and is shown as such.
    Rates[row]->setText(QString::fromStdString(FormatFloat("", rate * 100)));
  }
}
