/*
 * Shows the system's settings in a modal dialog and writes back the ones the user changed. A
 * static table of rows ties each parameter name to a control, a value format and one of two client
 * lists; loading, checking, writing and following server changes all run over that table. For each
 * row, baseline_ holds what the control yielded when last loaded, so a write happens only on a
 * difference. Execute sets the order: load, attach the views, run the dialog, then write once it
 * was accepted. The reconnect button is the exception, as it writes while the dialog is open.
 */
#include "backoffice/users/ConfigurationFm.h"

#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLocale>
#include <QVBoxLayout>
#include <chrono>
#include <thread>

#include "backoffice/BackOfficeClient.h"
#include "backoffice/BackOfficeParts.h"
#include "backoffice/KeyedItems.h"
#include "backoffice/users/ParameterTexts.h"
#include "broker/BrokerAppClient.h"
#include "desktop/DeletionWatch.h"
#include "desktop/DialogParts.h"
#include "desktop/KeptValues.h"
#include "desktop/MainServices.h"
#include "desktop/RecordEdits.h"
#include "desktop/ShownText.h"
#include "desktop/SlotGuards.h"
#include "framework/errors/Exceptions.h"
#include "framework/logging/XLogger.h"
#include "framework/text/DateTime.h"
#include "framework/text/NumberText.h"
#include "framework/text/ShownValue.h"
#include "framework/text/TextConvert.h"
#include "platform/WinText.h"

// The gap in milliseconds between the two writes of btnReconnectClick. The click sleeps on the GUI
// thread for that long, so a large value freezes the window.
int TConfigurationForm::ReconnectPauseMs = 500;

namespace {

// A created parameter's description is cut to the width of its column on the server.
constexpr size_t kDescriptionLength = 45;

// Returns the first record of type TRecord with that name, or null. Of two records with one name
// the earlier is therefore the one shown and written, and ParameterDeleted relies on this. Names
// go through CompareText, as they do in FollowChange, so both agree on which names are equal.
template <class TList, class TRecord>
TRecord* FindByName(TList& list, const std::string& name) {
  for (int i = 0; i < list.Count(); ++i) {
    // An element of another type casts to null and is passed over.
    auto* p = dynamic_cast<TRecord*>(list.Items(i));
    if (p != nullptr && CompareText(p->Name, name) == 0) return p;
  }
  return nullptr;
}

// always: sent even when the list shows value already (it changes only when the server's
// notice of an earlier write arrives).
template <class TList, class TRecord>
void WriteByName(TList& list, const std::string& name, const std::string& description,
                 const std::string& value, bool isNumber, bool isBoolean, bool always = false) {
  // The record is looked up at the moment of writing, not remembered from loading, so a parameter
  // that appeared or went away while the dialog was open is handled as the list then stands.
  TRecord* found = FindByName<TList, TRecord>(list, name);
  // The comparison is of exact text: "5" and "05" count as different and the new text is sent.
  if (found != nullptr && found->Value == value && !always) return;
  UpdateOrAdd(
      list, found,
      [&](TRecord& created) {
        // These fields are filled for a newly created record only. An existing parameter keeps its
        // flags, name and description and gets just the new value.
        created.IsBoolean = isBoolean;
        created.IsNumber = isNumber;
        created.Name = name;
        // For example, "Time (in seconds) that new orders are highlighted" has 49 characters and
        // is stored as "Time (in seconds) that new orders are highlig".
        created.Description = description.substr(0, kDescriptionLength);
      },
      [&value](TRecord& record) { record.Value = value; }, "the setting \"" + name + "\"");
}

// Counts from midnight: 34200000 milliseconds give 09:30:00.
QTime TimeOfMsecs(int msecs) { return QTime::fromMSecsSinceStartOfDay(msecs); }

// Day 0 of the day numbers.
const QDate kDayZero(1899, 12, 30);

// A picker that cannot show its parameter reads "??": the special text of its lowest value, which
// it keeps until the user sets a value (then ClearUnreadable).
void ShowUnreadable(QDateTimeEdit& picker) {
  // The special text must be set before the value. The change signal raised by the next statement
  // then finds the picker unreadable, and the handler connected in the constructor does not take
  // it for an entry by the user.
  picker.setSpecialValueText(
      QString::fromLatin1(kUnshown.data(), static_cast<int>(kUnshown.size())));
  picker.setDateTime(picker.minimumDateTime());
}

bool ShowsUnreadable(const QDateTimeEdit& picker) {
  return !picker.specialValueText().isEmpty() && picker.dateTime() == picker.minimumDateTime();
}

// Its lowest value reads as itself again, and what it shows now counts as set by the user.
void ClearUnreadable(QDateTimeEdit& picker) {
  picker.setSpecialValueText(QString());
  RememberShown(picker, false);
}

// What the user reads beside control: its form label, or name where it has none (the grid of
// stale and disconnect times, whose names read as their row and column captions).
std::string CaptionOf(QWidget& control, const char* name) {
  // Searches the whole window, because the Green Screen and Mail Server forms are nested inside
  // the outer one. For edtUpsize this finds "Upsize Time (Seconds)"; edtClientStale sits in a
  // grid, so its caption is the name passed in, "Client Stale".
  for (const QFormLayout* form : control.window()->findChildren<QFormLayout*>()) {
    if (const auto* label = qobject_cast<const QLabel*>(form->labelForField(&control))) {
      return label->text().toStdString();
    }
  }
  return name;
}

}  // namespace

// One line of the settings table, joining a stored parameter to the control that shows it. A row's
// position is also its index in baseline_, so the two must stay parallel.
struct TConfigurationForm::TRow {
  // Sets the number and boolean flags of a parameter that has to be created. Together with
  // TLoad::Plain, Number also selects the entries that CheckNumbers tests.
  enum class TKind { Number, Boolean, Text };
  // How a value shows in its control.
  enum class TLoad {
    Key,          // the combo-box item whose key is the value
    Plain,        // the text as it stands
    Time,         // a time of day in a picker
    TTest,        // checked when the upper-cased value contains "T"
    TrueTest,     // checked when the upper-cased value is "TRUE"
    DayNumber,    // a date picker and a time picker
    MarketState,  // shown only
    Connected,    // shown only
  };

  // The key under which the parameter is found in its list. A changed spelling would no longer
  // find the stored record, and the next edit would add a second parameter beside it.
  const char* Name;
  TKind Kind;
  TLoad Load;
  // Used only when the parameter is added to the server; the dialog does not show it.
  const char* Description;
  // One of the list server's own parameters.
  bool ListServer;
  // Reloaded when the server changes it while the dialog is open.
  bool Followed;
  // The control's objectName (the date picker's for "Next End Of Day").
  const char* Control;
};

// Builds the controls, connects them and lays them out; values come later from LoadParameters. The
// object name given to each control has to match the Control column in Rows, because LoadRow and
// ControlValue fetch the control by that name and use the result without a null check.
TConfigurationForm::TConfigurationForm(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("ConfigurationForm"));
  setWindowTitle(QStringLiteral("Configuration"));
  const QLocale c = QLocale::c();
  const auto combo = [this](const char* name) {
    auto* box = Named(new QComboBox(this), name);
    // Deal types and currencies are records' texts: they never widen the dialog.
    HoldComboWidth(*box, 20);
    return box;
  };
  // The C locale and the fixed format keep times looking the same whatever the regional settings
  // of the machine. Midnight is what the picker shows when the server holds no value.
  const auto time = [this, &c](const char* name) {
    auto* picker = Named(new QTimeEdit(this), name);
    picker->setLocale(c);
    picker->setDisplayFormat(QStringLiteral("hh:mm:ss"));
    picker->setTime(QTime(0, 0));
    return picker;
  };
  cbDefaultDealType = combo("cbDefaultDealType");
  cbDefaultCurrency = combo("cbDefaultCurrency");
  edtUpsize = NamedEdit("edtUpsize", this);
  edtHighlight = NamedEdit("edtHighlight", this);
  edtWorkBalanceTime = NamedEdit("edtWorkBalanceTime", this);
  tpMktOpen = time("tpMktOpen");
  tpMktClose = time("tpMktClose");
  edtEventsPerAsset = NamedEdit("edtEventsPerAsset", this);
  edtPWExpiration = NamedEdit("edtPWExpiration", this);
  edtDealExtractPath = NamedEdit("edtDealExtractPath", this);
  edtAppTitle = NamedEdit("edtAppTitle", this);
  edtBBAddress = NamedEdit("edtBBAddress", this);
  cbTestSystem = NamedCheck("cbTestSystem", QStringLiteral("Is Test System"), this);
  cbShowCurveOnMainScreen =
      NamedCheck("cbShowCurveOnMainScreen", QStringLiteral("Show Curve on Main Screen"), this);
  cbUserSpecifiedAmount =
      NamedCheck("cbUserSpecifiedAmount", QStringLiteral("Allow User to specify amount"), this);
  cbAllowLocked = NamedCheck("cbAllowLocked", QStringLiteral("Allow Locked Markets"), this);
  cbAllowTrading = NamedCheck("cbAllowTrading", QStringLiteral("Allow Trading"), this);
  cbAutoTrade =
      NamedCheck("cbAutoTrade", QStringLiteral("Automatically Trade Matching Orders"), this);
  cbWorkBalance = NamedCheck("cbWorkBalance", QStringLiteral("Work Balance"), this);
  cbTradeThruStack = NamedCheck("cbTradeThruStack", QStringLiteral("Trade Thru Stack"), this);
  cbKeepPricesAliveOnDisconnect =
      NamedCheck("cbKeepPricesAliveOnDisconnect",
                 QStringLiteral("Keep Orders Alive on Client Disconnect"), this);
  edtClientStale = NamedEdit("edtClientStale", this);
  edtServerStale = NamedEdit("edtServerStale", this);
  edtClientDisconnect = NamedEdit("edtClientDisconnect", this);
  edtServerDisconnect = NamedEdit("edtServerDisconnect", this);
  // The two reconnect boxes carry no text of their own, as the grid below names them by row and
  // column.
  cbClientReconnect = NamedCheck("cbClientReconnect", QString(), this);
  cbServerReconnect = NamedCheck("cbServerReconnect", QString(), this);
  cbGSLogAllMessages = NamedCheck("cbGSLogAllMessages", QStringLiteral("Log All Messages"), this);
  edtGSTCPAddress = NamedEdit("edtGSTCPAddress", this);
  edtGSTCPPort = NamedEdit("edtGSTCPPort", this);
  edtGSTCPPort->setMaxLength(6);
  dtNextEODDate = new QDateEdit(this);
  dtNextEODDate->setObjectName(QStringLiteral("dtNextEODDate"));
  dtNextEODDate->setLocale(c);
  dtNextEODDate->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
  dtNextEODDate->setMinimumDate(QDate(1, 1, 1));
  dtNextEODDate->setMaximumDate(QDate(9999, 12, 31));
  dtNextEODDate->setCalendarPopup(true);
  const TDateTimeParts today = DecodeDateTime(Now());
  // Today is only a starting display. If the parameter is missing, LoadParameters takes this date
  // into the baseline, and it is not written unless the user changes it.
  dtNextEODDate->setDate(QDate(today.Year, today.Month, today.Day));
  dtNextEODTime = time("dtNextEODTime");
  // A value set in a picker that read "??" replaces the stored one; the date and time of the next
  // end of day go together, so the other then shows today or midnight in place of its "??".
  for (QDateTimeEdit* picker :
       {static_cast<QDateTimeEdit*>(tpMktOpen), static_cast<QDateTimeEdit*>(tpMktClose),
        static_cast<QDateTimeEdit*>(dtNextEODDate), static_cast<QDateTimeEdit*>(dtNextEODTime)}) {
    connect(picker, &QDateTimeEdit::dateTimeChanged, this, [this, picker] {
      // An empty special text means the picker already holds a real value; LoadRow clears that
      // text before setting one, so loading ends here. The second test covers ShowUnreadable
      // moving the picker to its minimum.
      if (picker->specialValueText().isEmpty() || ShowsUnreadable(*picker)) return;
      ClearUnreadable(*picker);
      if (picker != dtNextEODDate && picker != dtNextEODTime) return;
      // Without this, setting only the time to 17:30 would pair it with the picker's minimum, 1
      // January of year 1. The date becomes today instead.
      if (ShowsUnreadable(*dtNextEODDate)) {
        // Cleared before setDate, so that the nested change signal returns at the first test of
        // this handler instead of running it again.
        dtNextEODDate->setSpecialValueText(QString());
        const TDateTimeParts now = DecodeDateTime(Now());
        dtNextEODDate->setDate(QDate(now.Year, now.Month, now.Day));
      }
      if (ShowsUnreadable(*dtNextEODTime)) {
        dtNextEODTime->setSpecialValueText(QString());
        dtNextEODTime->setTime(QTime(0, 0));
      }
      // The kept mark for the pair sits on the date picker, so it must be lifted even when the
      // user touched only the time; otherwise ControlValue would go on returning nothing.
      ClearUnreadable(*dtNextEODDate);
      ClearUnreadable(*dtNextEODTime);
    });
  }
  lblMktState = NamedLabel("lblMktState", QStringLiteral("Unknown"), this);
  lblYesNo = NamedLabel("lblYesNo", QString(), this);
  edtMSAddress = NamedEdit("edtMSAddress", this);
  edtMSPort = NamedEdit("edtMSPort", this);
  edtMSPort->setMaxLength(6);
  edtAddresses = NamedEdit("edtAddresses", this);
  btnReconnect = NamedButton("btnReconnect", QStringLiteral("Reconnect GS"), this);
  OK = NamedButton("OK", QStringLiteral("OK"), this);
  OK->setDefault(true);
  Cancel = NamedButton("Cancel", QStringLiteral("Cancel"), this);
  // Errors raised by the click are dealt with by the wrapper here, before they could reach Qt's
  // event loop. The dialog closes only if OKClick calls accept.
  connect(OK, &QPushButton::clicked, this, [this] { ShowingErrors([this] { OKClick(); }); });
  connect(Cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(btnReconnect, &QPushButton::clicked, this,
          [this] { LoggingToClient("btnReconnectClick", [this] { btnReconnectClick(); }); });

  auto* values = new QFormLayout;
  values->addRow(QStringLiteral("Default Deal Type"), cbDefaultDealType);
  values->addRow(QStringLiteral("Default Currency"), cbDefaultCurrency);
  values->addRow(QStringLiteral("Upsize Time (Seconds)"), edtUpsize);
  values->addRow(QStringLiteral("Highlight Time (Seconds)"), edtHighlight);
  values->addRow(QStringLiteral("Work Balance Time (Seconds)"), edtWorkBalanceTime);
  values->addRow(QStringLiteral("Market Open"), tpMktOpen);
  values->addRow(QStringLiteral("Market Close"), tpMktClose);
  values->addRow(QStringLiteral("Stored Events Per Asset"), edtEventsPerAsset);
  values->addRow(QStringLiteral("Password Expiration (days)"), edtPWExpiration);
  values->addRow(QStringLiteral("Deal Extract Path"), edtDealExtractPath);
  values->addRow(QStringLiteral("Application Title"), edtAppTitle);
  values->addRow(QStringLiteral("Bloomberg Address"), edtBBAddress);
  auto* nextEod = new QHBoxLayout;
  nextEod->addWidget(dtNextEODDate);
  nextEod->addWidget(dtNextEODTime);
  values->addRow(QStringLiteral("Next End of Day Processing"), nextEod);
  values->addRow(QStringLiteral("Market State:"), lblMktState);

  auto* flags = new QVBoxLayout;
  for (QCheckBox* box :
       {cbTestSystem, cbShowCurveOnMainScreen, cbUserSpecifiedAmount, cbAllowLocked, cbAllowTrading,
        cbAutoTrade, cbWorkBalance, cbTradeThruStack, cbKeepPricesAliveOnDisconnect}) {
    flags->addWidget(box);
  }
  auto* reconnectTimes = new QGroupBox(QStringLiteral("Reconnect Times"), this);
  auto* times = new QGridLayout(reconnectTimes);
  times->addWidget(new QLabel(QStringLiteral("Stale"), reconnectTimes), 0, 1);
  times->addWidget(new QLabel(QStringLiteral("Disconnect"), reconnectTimes), 0, 2);
  times->addWidget(new QLabel(QStringLiteral("Auto-Reconnect"), reconnectTimes), 0, 3);
  times->addWidget(new QLabel(QStringLiteral("Client"), reconnectTimes), 1, 0);
  times->addWidget(edtClientStale, 1, 1);
  times->addWidget(edtClientDisconnect, 1, 2);
  times->addWidget(cbClientReconnect, 1, 3, Qt::AlignCenter);
  times->addWidget(new QLabel(QStringLiteral("Server"), reconnectTimes), 2, 0);
  times->addWidget(edtServerStale, 2, 1);
  times->addWidget(edtServerDisconnect, 2, 2);
  times->addWidget(cbServerReconnect, 2, 3, Qt::AlignCenter);
  times->setColumnStretch(1, 1);
  times->setColumnStretch(2, 1);
  flags->addWidget(reconnectTimes);

  auto* greenScreen = new QGroupBox(QStringLiteral("Green Screen"), this);
  auto* gs = new QFormLayout(greenScreen);
  // Adding a control to a group box's layout makes the box its parent. The table lookups still
  // work, because findChild searches the form's descendants at every depth.
  gs->addRow(cbGSLogAllMessages);
  gs->addRow(QStringLiteral("GS TCP Address"), edtGSTCPAddress);
  gs->addRow(QStringLiteral("GS TCP Port"), edtGSTCPPort);
  gs->addRow(QStringLiteral("GS Connected :"), lblYesNo);
  gs->addRow(btnReconnect);
  values->addRow(greenScreen);

  auto* mailServer = new QGroupBox(QStringLiteral("Mail Server"), this);
  auto* mail = new QFormLayout(mailServer);
  mail->addRow(QStringLiteral("Mail Server Address"), edtMSAddress);
  mail->addRow(QStringLiteral("Mail Server Port"), edtMSPort);
  mail->addRow(QStringLiteral("Email Adresses"), edtAddresses);
  values->addRow(mailServer);
  flags->addStretch();

  auto* columns = new QHBoxLayout;
  columns->addLayout(values);
  columns->addLayout(flags);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(columns);
  layout->addLayout(ButtonRow({OK, Cancel}));
}

TConfigurationForm::~TConfigurationForm() = default;

// The rows in the order OK writes them; the two read-only rows last.
const std::vector<TConfigurationForm::TRow>& TConfigurationForm::Rows() {
  using K = TRow::TKind;
  using L = TRow::TLoad;
  // clang-format off
  static const std::vector<TConfigurationForm::TRow> rows = {
    {"Default Deal Type", K::Number, L::Key,   "Default Deal Type for Matched Deal Records", false, false, "cbDefaultDealType"},
    {"Default Currency", K::Number, L::Key,   "Default Currency",                         false, false, "cbDefaultCurrency"},
    {"Upsize Time", K::Number, L::Plain, "Time (in seconds) for up-sizing a trade",  false, true, "edtUpsize"},
    {"Highlight Time", K::Number, L::Plain, "Time (in seconds) that new orders are highlighted", false, true, "edtHighlight"},
    {"Work Balance Time", K::Number, L::Plain, "Time (in seconds) that an order can be resubmitted after trading", false, true, "edtWorkBalanceTime"},
    {"Market Open", K::Text, L::Time,  "Time (hh:mm:ss) that the market is open",  false, true, "tpMktOpen"},
    {"Market Close", K::Text, L::Time,  "Time (hh:mm:ss) that the market is closed", false, true, "tpMktClose"},
    {"Events Per Asset", K::Number, L::Plain, "Number of events to store per asset",      false, true, "edtEventsPerAsset"},
    {"Password Expiration", K::Number, L::Plain, "Number of days until passwords expire (0=none)", false, true, "edtPWExpiration"},
    {"Deal Extract Path", K::Text, L::Plain, "Path on server to write deal extract files", false, true, "edtDealExtractPath"},
    {"Application Title", K::Text, L::Plain, "Title of the Client Application",          false, false, "edtAppTitle"},
    {"Bloomberg Address", K::Text, L::Plain, "IP Addrss (Name) of Bloomberg Server",     false, false, "edtBBAddress"},
    {"Test System", K::Boolean, L::TTest, "Designates if the system is in Test mode", false, true, "cbTestSystem"},
    {"Show Curve On Main Screen", K::Boolean, L::TTest, "Show Readonly curve on the main screen", false, false, "cbShowCurveOnMainScreen"},
    {"User Specified Amount", K::Boolean, L::TTest, "Allow the user to enter an order amount",  false, false, "cbUserSpecifiedAmount"},
    {"Allow Locked", K::Boolean, L::TTest, "Allow locked markets (equal bid and offer from same account)", false, false, "cbAllowLocked"},
    {"Allow Trading", K::Boolean, L::TTest, "Allow trading on Orders",                  false, false, "cbAllowTrading"},
    {"Allow Auto Trading", K::Boolean, L::TTest, "Allow automatic trading (matching) on Orders", false, false, "cbAutoTrade"},
    {"Work Balance", K::Boolean, L::TTest, "Prompt user to work the balance of a traded order", false, false, "cbWorkBalance"},
    {"Trade Thru Stack", K::Boolean, L::TTest, "Have Buy/Sells work through the stack",    false, false, "cbTradeThruStack"},
    {"Keep Prices Alive On Disconnect", K::Boolean, L::TTest, "When a client discconecs kill all of their orders", false, false, "cbKeepPricesAliveOnDisconnect"},
    {"Client Stale", K::Number, L::Plain, "Client Stale Time in seconds",             false, true, "edtClientStale"},
    {"Server Stale", K::Number, L::Plain, "Server Stale Time in seconds",             false, true, "edtServerStale"},
    {"Client Disconnect", K::Number, L::Plain, "Client Disconnect Time in seconds",        false, true, "edtClientDisconnect"},
    {"Server Disconnect", K::Number, L::Plain, "Server Disconnect Time in seconds",        false, true, "edtServerDisconnect"},
    {"Client Reconnect", K::Boolean, L::TrueTest, "Auto reconnect clients",                false, false, "cbClientReconnect"},
    {"Server Reconnect", K::Boolean, L::TrueTest, "Auto reconnect server",                 false, false, "cbServerReconnect"},
    {"LogAllGScrnMsgs", K::Boolean, L::TrueTest, "Log All Green Screen Msgs",             false, true, "cbGSLogAllMessages"},
    {"GScrnServerAddress", K::Text, L::Plain, "Green Screen Server IP Address",           false, true, "edtGSTCPAddress"},
    {"GScrnServerPort", K::Number, L::Plain, "Green Screen Server IP Port",              false, true, "edtGSTCPPort"},
    {"DBDMailServerName", K::Text, L::Plain, "Mail Server Name or Address",              true, true, "edtMSAddress"},
    {"DBDMailServerPort", K::Number, L::Plain, "Mail Server Port",                         true, true, "edtMSPort"},
    {"DBDErrorEMailList", K::Text, L::Plain, "Support EMail List",                       true, true, "edtAddresses"},
    {"Next End Of Day", K::Number, L::DayNumber, "Date/Time of the Next End of Day processing", false, true, "dtNextEODDate"},
    {"Market State", K::Number, L::MarketState, "",                                   false, true, "lblMktState"},
    {"GScrnServerConnected", K::Text, L::Connected, "",                                     false, true, "lblYesNo"},
  };
  // clang-format on
  return rows;
}

// ---- Finding and writing parameters -------------------------------------------------------------

TSystemParameter* TConfigurationForm::FindSystemParameter(const std::string& name) {
  // The result points at the record the client list holds, not at a copy, and is null when the
  // list has no such name.
  return FindByName<TSystemParameterClientDList, TSystemParameter>(
      *RequireClient().GetSystemParameterDList(), name);
}

TDLSSystemParameter* TConfigurationForm::FindDLSSystemParameter(const std::string& name) {
  // The list server's parameters live in a list of their own, so the same name could stand in
  // both; the ListServer flag of a row decides which one is meant.
  return FindByName<TDLSSystemParameterClientDList, TDLSSystemParameter>(
      *RequireClient().GetDLSSystemParameterDList(), name);
}

void TConfigurationForm::WriteSystemParameter(const std::string& name,
                                              const std::string& description,
                                              const std::string& value, bool isNumber,
                                              bool isBoolean) {
  WriteByName<TSystemParameterClientDList, TSystemParameter>(
      *RequireClient().GetSystemParameterDList(), name, description, value, isNumber, isBoolean);
}

void TConfigurationForm::WriteDLSSystemParameter(const std::string& name,
                                                 const std::string& description,
                                                 const std::string& value, bool isNumber,
                                                 bool isBoolean) {
  WriteByName<TDLSSystemParameterClientDList, TDLSSystemParameter>(
      *RequireClient().GetDLSSystemParameterDList(), name, description, value, isNumber, isBoolean);
}

// ---- The dialog ---------------------------------------------------------------------------------

void TConfigurationForm::Execute() {
  // Runs one complete session of the dialog on a form that lives on the stack, so its views and
  // deletion watches end with this call.
  TMainServices* services = MainServices();
  RequireClient();
  TConfigurationForm form(services->MainWindow());
  services->SetFormPos(form);
  // The values are loaded before the views are attached, because a change notice runs LoadRow,
  // which needs the filled combo boxes and a baseline_ of full size.
  form.LoadParameters();
  form.CreateViews();
  const bool ok = form.exec() == QDialog::Accepted;
  // Writing waits until the dialog has closed. Cancel thus needs no undoing, since the edits
  // existed only in the controls.
  if (ok) {
    form.WriteParameters();
    TellKeptFields(form);
  }
  // Fetched again rather than reusing services: exec runs an event loop, during which the main
  // services may have gone away.
  if (TMainServices* after = MainServices()) after->SaveFormPos(form);
}

void TConfigurationForm::LoadParameters() {
  TBrokerAppClient& client = RequireClient();
  TKeyedItems dealTypes;
  // The items must be in the boxes before the rows are loaded, since LoadRow selects a stored key
  // by finding its item.
  TDealTypesClientDList& dealTypeList = *client.GetDealTypesDList();
  for (int i = 0; i < dealTypeList.Count(); ++i) {
    const TDealTypes* d = dealTypeList.Item(i);
    dealTypes.emplace_back(d->Description, d->DealTypeID);
  }
  TKeyedItems currencies;
  TCurrenciesClientDList& currencyList = *client.GetCurrenciesDList();
  for (int i = 0; i < currencyList.Count(); ++i) {
    const TCurrencies* c = currencyList.Item(i);
    currencies.emplace_back(c->Abbreviation, c->CcyID);
  }
  cbDefaultDealType->clear();
  AddKeyedItems(*cbDefaultDealType, dealTypes);
  cbDefaultCurrency->clear();
  AddKeyedItems(*cbDefaultCurrency, currencies);
  for (QComboBox* box : {cbDefaultDealType, cbDefaultCurrency}) {
    // An empty box is disabled, and that state is used later as data: ControlValue and the loop
    // below treat a disabled key box as having no value.
    box->setEnabled(box->count() > 0);
    // No item is preselected. Otherwise the first deal type or currency would look like the stored
    // choice when the parameter is missing.
    box->setCurrentIndex(-1);
  }
  edtUpsize->clear();
  edtHighlight->clear();
  for (QTimeEdit* picker : {tpMktOpen, tpMktClose}) {
    picker->setSpecialValueText(QString());
    picker->setTime(QTime(0, 0));
  }
  lblMktState->setText(QStringLiteral("Unknown"));

  const std::vector<TRow>& rows = Rows();
  // Gives each row an empty slot. Empty means there is no value to compare with, so any value a
  // control later yields counts as a change.
  baseline_.assign(rows.size(), std::nullopt);
  for (size_t i = 0; i < rows.size(); ++i) {
    const TRow& row = rows[i];
    std::optional<std::string> value;
    if (row.ListServer) {
      if (const TDLSSystemParameter* p = FindDLSSystemParameter(row.Name)) value = p->Value;
    } else if (const TSystemParameter* p = FindSystemParameter(row.Name)) {
      value = p->Value;
    }
    // A key parameter's combo box without items is disabled and never read.
    const bool unreadableBox =
        row.Load == TRow::TLoad::Key && !findChild<QComboBox*>(row.Control)->isEnabled();
    if (value && !unreadableBox) {
      LoadRow(i, *value);
      // LoadRow leaves the slot empty for a value it could not show. ControlValue returns nothing
      // for such a control too, so the slot normally stays empty and the user's first real entry
      // is written.
      if (!baseline_[i]) baseline_[i] = ControlValue(row);
    } else {
      // With no stored value, the control's default becomes the baseline. A missing "Market Open",
      // for example, gets "00:00:00", and an untouched picker then matches it and adds nothing to
      // the server.
      baseline_[i] = ControlValue(row);
    }
  }
}

void TConfigurationForm::LoadRow(size_t index, const std::string& value) {
  // Used for the first load and for changes that arrive while the dialog is open. It replaces
  // whatever the control shows, including an entry not yet saved, and moves the baseline to the
  // new value.
  const TRow& row = Rows()[index];
  QWidget* control = findChild<QWidget*>(row.Control);
  // A value a control keeps without showing it is named by its parameter.
  const QString field = QString::fromLatin1(row.Name);
  using L = TRow::TLoad;
  switch (row.Load) {
    case L::Key: {
      // A value that is no key, or no item's, shows "??"; the box writes only once chosen from.
      auto& box = *static_cast<QComboBox*>(control);
      const std::optional<int32_t> key = ReadKeyParameter(value);
      // The box starts out marked as keeping a value it does not show, and the next statement
      // lifts the mark only when the key has an item. If the stored key is 7 and no item has it,
      // nothing is selected and ControlValue yields nothing to write.
      ShowKeptItem(box, -1, false, field);
      if (key && SelectKey(box, static_cast<uint32_t>(*key))) RememberShown(box, false);
      break;
    }
    case L::Plain:
      // A text the box cannot hold shows "??", and so does a number that is no finite number.
      if (row.Kind == TRow::TKind::Number) {
        ShowKeptNumberText(*static_cast<QLineEdit*>(control), value, field);
      } else {
        ShowKeptText(*static_cast<QLineEdit*>(control), value, field);
      }
      break;
    case L::Time: {
      // An unreadable time reads "??" and is kept; it is written only once the user sets one.
      auto& picker = *static_cast<QTimeEdit*>(control);
      if (const std::optional<int> msecs = ReadTimeOfDay(value)) {
        picker.setSpecialValueText(QString());
        picker.setTime(TimeOfMsecs(*msecs));
        RememberShown(picker, false, field);
        break;
      }
      ShowUnreadable(picker);
      RememberShown(picker, true, field);
      baseline_[index] = std::nullopt;
      // Returns instead of breaking, so that the baseline taken after the switch does not fill the
      // slot just emptied.
      return;
    }
    case L::TTest:
      static_cast<QCheckBox*>(control)->setChecked(TextToBool(value));
      break;
    case L::TrueTest:
      static_cast<QCheckBox*>(control)->setChecked(SameText(value, "TRUE"));
      break;
    case L::DayNumber:
      if (const std::optional<TDayAndTime> day = ReadDayNumber(value)) {
        dtNextEODDate->setSpecialValueText(QString());
        dtNextEODTime->setSpecialValueText(QString());
        // Day 2, for example, is 1 January 1900. The day count sets one picker and the
        // milliseconds since midnight set the other.
        dtNextEODDate->setDate(kDayZero.addDays(day->Days));
        dtNextEODTime->setTime(TimeOfMsecs(day->Msecs));
        RememberShown(*dtNextEODDate, false, field);
        RememberShown(*dtNextEODTime, false);
        break;
      }
      // Unreadable: both pickers read "??" and the value is kept until the user sets either.
      ShowUnreadable(*dtNextEODDate);
      ShowUnreadable(*dtNextEODTime);
      // Only the date picker is marked as keeping the value, on behalf of both, so the field is
      // reported once and ControlValue has a single mark to test.
      RememberShown(*dtNextEODDate, true, field);
      RememberShown(*dtNextEODTime, false);
      baseline_[index] = std::nullopt;
      return;
    case L::MarketState:
      // A value other than "1" or "2" leaves the label's text alone, so at loading it stays
      // "Unknown".
      if (value == "1") lblMktState->setText(QStringLiteral("Open"));
      if (value == "2") lblMktState->setText(QStringLiteral("Closed"));
      break;
    case L::Connected: {
      const bool connected = SameText(value, "TRUE");
      lblYesNo->setText(connected ? QStringLiteral("YES") : QStringLiteral("NO"));
      QPalette colours = lblYesNo->palette();
      // The normal colour is taken from the form, not from the label, whose own palette may still
      // be red from an earlier "NO".
      colours.setColor(QPalette::WindowText,
                       connected ? palette().color(QPalette::WindowText) : QColor(Qt::red));
      lblYesNo->setPalette(colours);
      break;
    }
  }
  // The baseline is taken from the control, not from the stored text. A flag or time stored in a
  // different spelling than ControlValue produces therefore does not look edited.
  baseline_[index] = ControlValue(row);
}

// Turns what a control shows into the text to be stored, and returns nothing when there is nothing
// to write. LoadParameters, LoadRow, CheckNumbers and WriteParameters all use it, so baseline and
// current value always come in the same format and can be compared as text.
std::optional<std::string> TConfigurationForm::ControlValue(const TRow& row) const {
  QWidget* control = findChild<QWidget*>(row.Control);
  using L = TRow::TLoad;
  switch (row.Load) {
    case L::Key: {
      auto* box = static_cast<QComboBox*>(control);
      if (!box->isEnabled() || box->currentIndex() < 0) return std::nullopt;
      return std::to_string(ComboSelectedId(*box));
    }
    case L::Plain:
      return KeptText(*static_cast<QLineEdit*>(control));
    case L::Time: {
      if (KeepsUnshown(*control)) return std::nullopt;
      const QTime t = static_cast<QTimeEdit*>(control)->time();
      TDateTimeParts parts;
      parts.Hour = t.hour();
      parts.Minute = t.minute();
      parts.Second = t.second();
      // "nn" stands for the minutes. A time of 9:05 is stored as "09:05:00"; fractions of a second
      // are dropped.
      return FormatDateTime("hh:nn:ss", EncodeDateTime(parts));
    }
    case L::TTest:
    case L::TrueTest:
      return BoolToText(static_cast<QCheckBox*>(control)->isChecked());
    case L::DayNumber:
      if (KeepsUnshown(*dtNextEODDate)) return std::nullopt;
      // For 1 January 1900 at noon, 2 days and 43200000 milliseconds are passed on. A date before
      // day 0 gives a negative day count.
      return DayNumberText(static_cast<int32_t>(kDayZero.daysTo(dtNextEODDate->date())),
                           dtNextEODTime->time().msecsSinceStartOfDay());
    case L::MarketState:
    case L::Connected:
      // These rows are display only, and returning nothing is what keeps WriteParameters from
      // sending them.
      return std::nullopt;
  }
  return std::nullopt;
}

// Attaches the dialog to both parameter lists. The callbacks capture this form, so the views and
// watches are held in its members and must not outlive it.
void TConfigurationForm::CreateViews() {
  TBrokerAppClient& client = RequireClient();
  systemParameterView_ = client.GetSystemParameterDList()->CreateView();
  systemParameterView_->OnElemUpdated = [this](TDListView*, TSerializable* elem) {
    // The callback runs inside the list's own notification, so a failure is handled by the wrapper
    // instead of passing through the list.
    LoggingToClient("OnSystemParameterChange", [&] { OnSystemParameterChange(*elem); });
  };
  dlsSystemParameterView_ = client.GetDLSSystemParameterDList()->CreateView();
  dlsSystemParameterView_->OnElemUpdated = [this](TDListView*, TSerializable* elem) {
    LoggingToClient("OnDLSSystemParameterChange", [&] { OnDLSSystemParameterChange(*elem); });
  };
  systemParameterGone_ = std::make_unique<TDeletionWatch>(
      *client.GetSystemParameterDList(),
      [this](uint32_t, const TSerializable& elem) { ParameterDeleted(elem, false); });
  dlsSystemParameterGone_ = std::make_unique<TDeletionWatch>(
      *client.GetDLSSystemParameterDList(),
      [this](uint32_t, const TSerializable& elem) { ParameterDeleted(elem, true); });
}

void TConfigurationForm::ParameterDeleted(const TSerializable& elem, bool listServer) {
  for (const TRow& row : Rows()) {
    // The two display rows are left out because they are never saved: losing one of them is no
    // reason to stop the user from saving the others.
    if (row.ListServer != listServer || row.Load == TRow::TLoad::MarketState ||
        row.Load == TRow::TLoad::Connected) {
      continue;
    }
    // Still in the list: of two parameters of one name, the one found is the one shown.
    const TSerializable* shown =
        listServer ? static_cast<const TSerializable*>(FindDLSSystemParameter(row.Name))
                   : FindSystemParameter(row.Name);
    // Compares addresses, not names. If two records are called "Upsize Time" and the second is
    // deleted, the search still returns the first, the pointers differ and the dialog stays as it
    // is.
    if (shown != &elem) continue;
    MarkRecordDeleted(*this, QStringLiteral("The setting \"%1\" was deleted on the server")
                                 .arg(QString::fromLatin1(row.Name)));
    // A record has one name and the table lists each name once, so no later row can match.
    return;
  }
}

void TConfigurationForm::WriteParameters() {
  const std::vector<TRow>& rows = Rows();
  for (size_t i = 0; i < rows.size(); ++i) {
    const TRow& row = rows[i];
    const std::optional<std::string> value = ControlValue(row);
    if (!value) continue;
    // Untouched controls write nothing: a parameter the server does not hold is added only once
    // the user sets it, never with what the window shows for want of a value.
    if (value == baseline_[i]) continue;
    const bool isNumber = row.Kind == TRow::TKind::Number;
    const bool isBoolean = row.Kind == TRow::TKind::Boolean;
    if (row.ListServer) {
      WriteDLSSystemParameter(row.Name, row.Description, *value, isNumber, isBoolean);
    } else {
      WriteSystemParameter(row.Name, row.Description, *value, isNumber, isBoolean);
    }
  }
}

void TConfigurationForm::SendSystemParameter(const std::string& name,
                                             const std::string& description,
                                             const std::string& value, bool always) {
  // Both type flags are false, so a parameter created here is a text. With always unset, it
  // follows the same rule as WriteSystemParameter and skips a value the list already shows.
  WriteByName<TSystemParameterClientDList, TSystemParameter>(
      *RequireClient().GetSystemParameterDList(), name, description, value, false, false, always);
}

void TConfigurationForm::btnReconnectClick() {
  const char* const kName = "GScrnServerAddress";
  const char* const kDescription = "Green Screen Server IP Address";
  std::string remembered;
  // The value sent back is the one held in the list, not an unsaved entry in edtGSTCPAddress. It
  // is copied before the first write, because that write may change the record.
  if (const TSystemParameter* p = FindSystemParameter(kName)) remembered = p->Value;
  WriteSystemParameter(kName, kDescription, "", false, false);
  // Without handling events: the list still shows the remembered value, which must go again.
  std::this_thread::sleep_for(std::chrono::milliseconds(ReconnectPauseMs));
  SendSystemParameter(kName, kDescription, remembered, true);
}

// Tests the numbers the user typed and stops at the first bad one, in table order. Returning false
// keeps the dialog open with the entries intact.
bool TConfigurationForm::CheckNumbers() {
  const std::vector<TRow>& rows = Rows();
  for (size_t i = 0; i < rows.size(); ++i) {
    const TRow& row = rows[i];
    if (row.Kind != TRow::TKind::Number || row.Load != TRow::TLoad::Plain) continue;
    const std::optional<std::string> value = ControlValue(row);
    // Only changed entries are tested, so an odd number already on the server does not block OK
    // for someone editing another field.
    if (!value || value == baseline_[i]) continue;
    // Ports are recognised by the end of the parameter name. In the table this picks
    // "GScrnServerPort" and "DBDMailServerPort"; a new port row must end the same way to get the
    // port rule.
    const bool port = std::string_view(row.Name).ends_with("Port");
    // For a port this value is a mere filler, since the next test and the message both look at
    // port first.
    const TSettingNumber number = port ? TSettingNumber::kWhole : ReadSettingNumber(*value);
    // In the mail port box "70000" is refused as outside 1 to 65535, while "-5" as the upsize time
    // fails the whole-number rule instead.
    if (port ? IsValidPort(Trim(*value)) : number == TSettingNumber::kWhole) continue;
    auto& control = *findChild<QWidget*>(row.Control);
    std::string text = CaptionOf(control, row.Name);
    if (port) {
      text += " must be a port number (1 to 65535)";
    } else if (number == TSettingNumber::kTooLarge) {
      text += " is too large (at most " + std::to_string(kMaxSettingNumber) + ")";
    } else {
      text += " must be a whole number (0 or more)";
    }
    RefuseEntry("Error", text.c_str(), control);
    return false;
  }
  return true;
}

void TConfigurationForm::OKClick() {
  // Comes first, so that once ParameterDeleted has marked the dialog, the save is refused before
  // any number is checked.
  if (SaveRefusedAsDeleted(*this)) return;
  // accept only ends exec; Execute then does the writing.
  if (CheckNumbers()) accept();
}

void TConfigurationForm::OnSystemParameterChange(const TSerializable& elem) {
  // Elements of another type are ignored. The last argument tells FollowChange which of the two
  // lists the change came from.
  if (const auto* p = dynamic_cast<const TSystemParameter*>(&elem)) {
    FollowChange(p->Name, p->Value, false);
  }
}

void TConfigurationForm::OnDLSSystemParameterChange(const TSerializable& elem) {
  if (const auto* p = dynamic_cast<const TDLSSystemParameter*>(&elem)) {
    FollowChange(p->Name, p->Value, true);
  }
}

void TConfigurationForm::FollowChange(const std::string& name, const std::string& value,
                                      bool listServer) {
  const std::vector<TRow>& rows = Rows();
  for (size_t i = 0; i < rows.size(); ++i) {
    // A row that is not followed keeps its loaded value and baseline. If the user leaves it alone
    // it is not written, so a newer value on the server is not overwritten by the older one on
    // screen.
    if (rows[i].Followed && rows[i].ListServer == listServer &&
        CompareText(rows[i].Name, name) == 0) {
      LoadRow(i, value);
      return;
    }
  }
}
