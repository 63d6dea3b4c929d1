/*
 * Keeps the client's local state in step with the lists the server feeds. A successful logon
 * attaches four views, and their events drive the rest: a loaded event takes in the whole list,
 * and later events bring single changes. Definitions and market views meet in one index by
 * SecurityId, which FindSecurity reads and rebuilds when SecuritiesDirty is set. System parameters
 * are written to the client's fields through a name table, and yield-curve points go into
 * FrnCurves. The view handlers capture the client itself, so the views must not outlive its state.
 */
#include "broker/BrokerAppClient.h"

#include <QCoreApplication>
#include <QStringList>
#include <QtGlobal>
#include <cctype>
#include <limits>
#include <system_error>

#include "broker/FrnYieldCalcRecords.h"
#include "broker/LocalSnapshots.h"
#include "framework/text/NumberText.h"
#include "framework/text/TextConvert.h"
#include "platform/MessageBox.h"
#include "platform/Paths.h"

namespace {

// How a parameter's Value text reaches its field.
enum class TConversion {
  Integer,          // the digits read, even from a text that is not a whole number
  PositiveInteger,  // only a whole valid number above 0; anything else keeps the field
  Boolean,          // a number (0 false) or True/False in any case; anything else keeps it
  Text,             // as it is
};

// One row of the parameter table. Just the pointer that matches Conversion is set, and
// SystemParameterChange follows it without a null test, so rows should be built with the helpers
// below.
struct TParameterField {
  const char* Name;
  TConversion Conversion;
  int TBrokerAppClient::*Int = nullptr;
  bool TBrokerAppClient::*Bool = nullptr;
  std::string TBrokerAppClient::*Text = nullptr;
};

// The typed field pointer lets the compiler reject a row whose member does not fit its conversion,
// such as a bool member in an Integer row.
constexpr TParameterField IntField(const char* name, int TBrokerAppClient::*field) {
  return {name, TConversion::Integer, field, nullptr, nullptr};
}
constexpr TParameterField PositiveField(const char* name, int TBrokerAppClient::*field) {
  return {name, TConversion::PositiveInteger, field, nullptr, nullptr};
}
constexpr TParameterField BoolField(const char* name, bool TBrokerAppClient::*field) {
  return {name, TConversion::Boolean, nullptr, field, nullptr};
}
constexpr TParameterField TextField(const char* name, std::string TBrokerAppClient::*field) {
  return {name, TConversion::Text, nullptr, nullptr, field};
}

// Compared in this order without regard to case; the first equal name decides.
const TParameterField kParameterFields[] = {
    IntField("Upsize Time", &TBrokerAppClient::UpsizeTime),
    BoolField("Test System", &TBrokerAppClient::TestSystem),
    TextField("Application Title", &TBrokerAppClient::ApplicationTitle),
    BoolField("Show Curve On Main Screen", &TBrokerAppClient::ShowCurveOnMainScreen),
    BoolField("User Specified Amount", &TBrokerAppClient::UserSpecifiedAmount),
    BoolField("Allow Locked", &TBrokerAppClient::AllowLocked),
    BoolField("Allow Trading", &TBrokerAppClient::AllowTrading),
    BoolField("Work Balance", &TBrokerAppClient::WorkBalance),
    BoolField("Trade Thru Stack", &TBrokerAppClient::TradeThruStack),
    BoolField("All Or Nothing", &TBrokerAppClient::AllOrNothing),
    BoolField("Allow Auto Trading", &TBrokerAppClient::AllowAutoTrading),
    BoolField("Client Reconnect", &TBrokerAppClient::AutoReconnect),
    IntField("Work Balance Time", &TBrokerAppClient::WorkBalanceTime),
    IntField("Password Expiration", &TBrokerAppClient::PasswordExpiration),
    IntField("Market State", &TBrokerAppClient::MarketState),
    PositiveField("Client Stale", &TBrokerAppClient::StaleTimeoutInSeconds),
    PositiveField("Client Disconnect", &TBrokerAppClient::ReconnectTimeoutInSeconds),
    TextField("Bloomberg Address", &TBrokerAppClient::BloombergAddress),
};

// The size test comes first so that a shorter text fails at once: "/LO" does not match "/LOG",
// while "/log2" does, since just its first four characters are compared.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && SameText(text.substr(0, prefix.size()), prefix);
}

}  // namespace

TBrokerAppClient::TBrokerAppClient(const TConfigParams& config,
                                   const std::vector<std::string>& parameters)
    : TBrokerAppClientBase(config) {
  DomainName = kDomainName;
  std::string fileName;
  for (const std::string& parameter : parameters) {
    if (StartsWithNoCase(parameter, "/LOG")) {
      // Only the first matching parameter counts. The folder is created here because it may not
      // exist yet, and the error_code overload reports a failure without throwing, so start-up
      // goes on.
      const std::filesystem::path folder = StateFolder();
      std::error_code error;
      // A folder that cannot be made shows in the first line that fails to write.
      std::filesystem::create_directories(folder, error);
      fileName = (folder / kLogFileName).string();
      break;
    }
  }
  Logger = std::make_unique<TQMLogger>(fileName, kLogMaxLines, true);
}

// Out of line: TSnapshotDatabase is complete here. The views go before the lists they watch.
TBrokerAppClient::~TBrokerAppClient() {
  // Left to member destruction, the security index would go before the views, because it is
  // declared after them. Resetting the views here detaches them while everything their handlers
  // use still exists.
  YieldCurveView.reset();
  SecurityDefinitionView.reset();
  SecurityMarketViewView.reset();
  SystemParameterView.reset();
}

std::vector<std::string> TBrokerAppClient::ProgramParameters() {
  std::vector<std::string> parameters;
  // Qt's argument list needs the application object. A client built with the default arguments
  // before that object exists gets no parameters, so a /LOG switch has no effect on it.
  if (QCoreApplication::instance() == nullptr) return parameters;
  const QStringList arguments = QCoreApplication::arguments();
  for (qsizetype k = 1; k < arguments.size(); ++k) {
    parameters.push_back(arguments[k].toStdString());
  }
  return parameters;
}

// LoggingFailures reports through here before it raises the original exception again, so a failed
// file write is caught; otherwise it could take that exception's place. The trace below runs
// whether or not the write succeeded.
void TBrokerAppClient::Log(const std::string& text) const {
  try {
    if (Logger) Logger->Log(text);
  } catch (const std::exception& e) {
    qWarning("%s: %s", kLogFileName, e.what());
  }
  // The framework's trace, off unless switched on.
  TBrokerAppClientBase::Log(text);
}

TUserInfo* TBrokerAppClient::LocalUserInfo() {
  return LoggingFailures("Exception in LocalUserInfo ",
                         [&] { return GetUserInfoDList()->FindElem(DLSUserId); });
}

// ---- Logon and the internal views ------------------------------------------------------------

void TBrokerAppClient::OnDLSMsgLogonResponse(TDLSMsgLogonResponse& msg) {
  LoggingFailures("Exception in OnDLSMsgLogonResponse", [&] {
    TBrokerAppClientBase::OnDLSMsgLogonResponse(msg);
    if (msg.Success) SetupInternalDListViews();
  });
}

void TBrokerAppClient::SetupInternalDListViews() {
  LoggingFailures("Exception in SetupInternalDListViews", [&] {
    // Each view has its own null test, so if creating one throws, the next successful logon tries
    // that view again and leaves those already attached alone.
    if (!SecurityDefinitionView) {
      SecurityDefinitionView = GetSecurityDefinitionDList()->CreateView();
      SecurityDefinitionView->OnElemAdded = [this](TDListView*, TSerializable* elem) {
        // Events hand over the base type. The pointer form of dynamic_cast gives nullptr for an
        // element of another class, which is then ignored.
        if (auto* definition = dynamic_cast<TSecurityDefinition*>(elem)) {
          SecurityDefinitionAdded(*definition);
        }
      };
      // Updates are copied into the element the index already points at.
      SecurityDefinitionView->OnElemDeleted = [this](TDListView*, TSerializable* elem) {
        if (auto* definition = dynamic_cast<TSecurityDefinition*>(elem)) {
          DeletingSecurityDefinition(*definition);
        }
      };
      SecurityDefinitionView->SetOnLoaded([this](TDListView*) { SecurityDefinitionList(); });
    }
    if (!SecurityMarketViewView) {
      SecurityMarketViewView = GetSecurityMarketViewDList()->CreateView();
      SecurityMarketViewView->OnElemAdded = [this](TDListView*, TSerializable* elem) {
        if (auto* view = dynamic_cast<TSecurityMarketView*>(elem)) SecurityMarketViewAdded(*view);
      };
      // As with definitions, no update handler is attached: the index holds a pointer to the
      // list's element, so it sees new contents without being told.
      SecurityMarketViewView->OnElemDeleted = [this](TDListView*, TSerializable* elem) {
        if (auto* view = dynamic_cast<TSecurityMarketView*>(elem)) {
          DeletingSecurityMarketView(*view);
        }
      };
      SecurityMarketViewView->SetOnLoaded([this](TDListView*) { SecurityMarketViewList(); });
    }
    if (!SystemParameterView) {
      SystemParameterView = GetSystemParameterDList()->CreateView();
      SystemParameterView->SetOnLoaded([this](TDListView*) { SystemParameterInitialized(); });
      // A deleted parameter leaves its field as it was.
      const TDListView::TElemEvent change = [this](TDListView*, TSerializable* elem) {
        if (auto* parameter = dynamic_cast<TSystemParameter*>(elem)) {
          SystemParameterChange(*parameter);
        }
      };
      // Adding and updating share one handler because applying a parameter just overwrites its
      // field, whatever was there before.
      SystemParameterView->OnElemAdded = change;
      SystemParameterView->OnElemUpdated = change;
    }
    if (!YieldCurveView) {
      YieldCurveView = GetYieldCurveDList()->CreateView();
      YieldCurveView->SetOnLoaded([this](TDListView*) { YieldCurveListLoaded(); });
      const TDListView::TElemEvent change = [this](TDListView*, TSerializable* elem) {
        if (auto* point = dynamic_cast<TYieldCurve*>(elem)) YieldCurveChanged(*point);
      };
      // A new point and a changed one are both loaded the same way. No deletion handler is
      // attached, so removing a point does not touch FrnCurves from here.
      YieldCurveView->OnElemAdded = change;
      YieldCurveView->OnElemUpdated = change;
    }
  });
}

// ---- Security index ------------------------------------------------------------------------

TSecurity* TBrokerAppClient::FindSecurity(uint32_t securityId) {
  return LoggingFailures("Exception in FindSecurity ", [&]() -> TSecurity* {
    // Repeated lookups of one security skip the map search. The kept pointer survives other
    // insertions and erasures because std::map does not move its nodes; it must be cleared when
    // its own entry goes.
    if (lastSecurity_ != nullptr && lastSecurity_->SecurityId == securityId) return lastSecurity_;
    if (SecuritiesDirty) ReIndexSecurities();
    auto found = securities_.find(securityId);
    // A miss stores nullptr, so an unknown id is searched again on the next call and is found once
    // its definition has been added.
    lastSecurity_ = found == securities_.end() ? nullptr : &found->second;
    return lastSecurity_;
  });
}

void TBrokerAppClient::ReIndexSecurities() {
  LoggingFailures("Exception in ReIndexSecurities ", [&] {
    // Clearing the map destroys the entries, so the remembered pointer goes first. TSecurity
    // pointers that callers obtained before a rebuild are invalid after it.
    lastSecurity_ = nullptr;
    securities_.clear();
    TSecurityDefinitionClientDList& definitions = *GetSecurityDefinitionDList();
    TSecurityMarketViewClientDList& views = *GetSecurityMarketViewDList();
    // The keys first: a key search sorts the list it searches, so it must not run over the
    // definitions while they are walked by index.
    std::vector<TSecurityDefinition*> all;
    for (int i = 0; i < definitions.Count(); ++i) {
      if (TSecurityDefinition* definition = definitions.Item(i)) all.push_back(definition);
    }
    for (TSecurityDefinition* definition : all) {
      // Entries come from definitions alone: a market view without a definition gets none. Should
      // two definitions share an id, both land in the same entry and the later one stays.
      TSecurity& entry = securities_[definition->SecurityId];
      entry.SecurityId = definition->SecurityId;
      entry.Definition = definition;
      entry.MarketView = views.FindElem(definition->SecurityId);
    }
    // Cleared last, so if the flag was set and an exception stops the rebuild half way, it stays
    // set and the next FindSecurity rebuilds again.
    SecuritiesDirty = false;
  });
}

void TBrokerAppClient::SecurityDefinitionAdded(TSecurityDefinition& definition) {
  LoggingFailures("Exception in SecurityDefinitionAdded ", [&] {
    // This lookup may itself rebuild a dirty index, in which case the entry can already exist. For
    // an existing entry only the Definition pointer is replaced below, and its market view is
    // kept.
    TSecurity* security = FindSecurity(definition.SecurityId);
    if (security == nullptr) {
      // The index stays in key order by itself, so a new entry needs no rebuild; it takes the
      // market view a rebuild would give it.
      TSecurity& entry = securities_[definition.SecurityId];
      entry.SecurityId = definition.SecurityId;
      entry.MarketView = GetSecurityMarketViewDList()->FindElem(definition.SecurityId);
      security = &entry;
    }
    security->Definition = &definition;
  });
}

void TBrokerAppClient::DeletingSecurityDefinition(TSecurityDefinition& definition) {
  LoggingFailures("Exception in DeletingSecurityDefinition ", [&] {
    // Called while the element is still in its list: a rebuild now would index it again, so
    // the entry is only erased.
    if (FindSecurity(definition.SecurityId) == nullptr) return;
    // FindSecurity has just made this entry the remembered one. Without this reset, the next
    // FindSecurity would read the SecurityId of an erased entry.
    if (lastSecurity_ != nullptr && lastSecurity_->SecurityId == definition.SecurityId) {
      lastSecurity_ = nullptr;
    }
    securities_.erase(definition.SecurityId);
  });
}

void TBrokerAppClient::SecurityDefinitionList() {
  LoggingFailures("Exception in SecurityDefinitionList", [&] {
    ReIndexSecurities();
    TSecurityDefinitionClientDList& definitions = *GetSecurityDefinitionDList();
    std::vector<TSecurityDefinition*> all;
    for (int i = 0; i < definitions.Count(); ++i) {
      if (TSecurityDefinition* definition = definitions.Item(i)) all.push_back(definition);
    }
    // After the rebuild each of these definitions already has an entry, so this pass finds it and
    // sets Definition again without inserting.
    for (TSecurityDefinition* definition : all) SecurityDefinitionAdded(*definition);
  });
}

void TBrokerAppClient::SecurityMarketViewAdded(TSecurityMarketView& view) {
  LoggingFailures("Exception in SecurityMarketViewAdded ", [&] {
    // A view that arrives before its definition is not recorded here. It is not lost:
    // SecurityDefinitionAdded looks in the market view list when it creates the entry.
    if (TSecurity* security = FindSecurity(view.SecurityId)) security->MarketView = &view;
  });
}

void TBrokerAppClient::DeletingSecurityMarketView(TSecurityMarketView& view) {
  LoggingFailures("Exception in DeletingSecurityMarketView ", [&] {
    if (TSecurity* security = FindSecurity(view.SecurityId)) {
      // Compared by address, not by id: if another view for the same security has already taken
      // the place of this one, the entry keeps the newer pointer.
      if (security->MarketView == &view) security->MarketView = nullptr;
    }
  });
}

void TBrokerAppClient::SecurityMarketViewList() {
  LoggingFailures("Exception in SecurityMarketViewList", [&] {
    // The rebuild also drops views a complete resynchronisation removed unannounced.
    ReIndexSecurities();
    TSecurityMarketViewClientDList& views = *GetSecurityMarketViewDList();
    std::vector<TSecurityMarketView*> all;
    for (int i = 0; i < views.Count(); ++i) {
      if (TSecurityMarketView* view = views.Item(i)) all.push_back(view);
    }
    // Views whose security has no definition are passed over again here. If two views share an id,
    // the last one walked ends up in the entry.
    for (TSecurityMarketView* view : all) SecurityMarketViewAdded(*view);
  });
}

// ---- System parameters and curves --------------------------------------------------------------

void TBrokerAppClient::SystemParameterChange(const TSystemParameter& parameter) {
  LoggingFailures("Exception in SystemParameterChange ", [&] {
    for (const TParameterField& field : kParameterFields) {
      if (!SameText(parameter.Name, field.Name)) continue;
      const std::string& value = parameter.Value;
      switch (field.Conversion) {
        case TConversion::Integer:
          // Valid is not looked at, so the field is overwritten even by a text that is not a whole
          // number. With "Market State" and "2", MarketState becomes 2.
          this->*field.Int = ReadParameterInteger(value).Value;
          break;
        case TConversion::PositiveInteger: {
          const TParameterInteger read = ReadParameterInteger(value);
          // Guards the two timeouts: "Client Stale" with "30" sets StaleTimeoutInSeconds to 30,
          // while "0", "-5" or "abc" leaves the current value in force.
          if (read.Valid && read.Value > 0) this->*field.Int = read.Value;
          break;
        }
        case TConversion::Boolean:
          // The condition tests whether a flag could be read, not what it is, so a readable
          // "False" still reaches the field and switches it off.
          if (const std::optional<bool> flag = StrToBoolean(value)) this->*field.Bool = *flag;
          break;
        case TConversion::Text:
          this->*field.Text = value;
          break;
      }
      // The search ends at the matching row even when its value was rejected, so no later row is
      // tried.
      return;
    }
  });
}

void TBrokerAppClient::SystemParameterInitialized() {
  LoggingFailures("Exception in SystemParameterInitialized ", [&] {
    TSystemParameterClientDList& parameters = *GetSystemParameterDList();
    // Fields whose parameter is not in the list keep their current value. The list can be walked
    // directly by index because SystemParameterChange does no key search on it, which would sort
    // it during the walk.
    for (int i = 0; i < parameters.Count(); ++i) {
      if (const TSystemParameter* parameter = parameters.Item(i)) SystemParameterChange(*parameter);
    }
  });
}

void TBrokerAppClient::YieldCurveChanged(const TYieldCurve& point) {
  LoadCurvePoint(FrnCurves, point);
}

// Runs when the curve list has loaded and takes each point through the same LoadCurvePoint call as
// a single change. FrnCurves is not cleared first.
void TBrokerAppClient::YieldCurveListLoaded() {
  TYieldCurveClientDList& points = *GetYieldCurveDList();
  for (int i = 0; i < points.Count(); ++i) {
    if (const TYieldCurve* point = points.Item(i)) LoadCurvePoint(FrnCurves, *point);
  }
}

void TBrokerAppClient::OnBMsgNewOrderAck(uint32_t, TBMsgNewOrderAck& ack) {
  LoggingFailures("Exception in OnBMsgNewOrderAck ", [&] {
    // While a macro plays, a refusal ends here with neither a box nor a log line, so a script is
    // not interrupted by its refused orders.
    if (MacroRunning || ack.Success) return;
    TMessageBoxRequest box;
    box.Kind = TMessageBoxKind::Error;
    box.Text = ack.FailureReason;
    PostMessageBox(std::move(box));
  });
}
