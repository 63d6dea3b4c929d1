#pragma once

// TConfigurationForm ("Configuration"): the administrators' editor of the system parameters the
// server distributes, the broker's (SystemParameterDList) and three of the list server's own
// (DLSSystemParameterDList, the mail settings). Each known parameter is loaded into its control;
// while the dialog is open the parameters it follows are reloaded when the server changes them;
// OK writes back each control the user changed (since loading, or since its last reload) and
// creates the parameters that do not exist yet. A control the user left alone writes nothing, so
// a value that the control cannot show exactly ("1" in a check box, "9:00" in a time picker, a
// day number finer than the pickers) or that changed elsewhere is never rewritten. A key that is
// no integer or no item's, and a text its box cannot hold, show "??"; after OK a notice names
// the parameters kept without being shown (an unreadable time or day number among them).
// "Market State" and "GScrnServerConnected" are shown only. A parameter OK may write that the
// server deletes while the dialog is open is said at the dialog's top ("The setting "<name>" was
// deleted on the server"), and OK refuses, saying why: written, the parameter would come back.
//
// Parameters are found by name without regard to case, looked up when used. GUI thread only;
// the client is MainClient(), which must exist while the dialog does.

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimeEdit>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class TDeletionWatch;
class TDListView;
class TDLSSystemParameter;
class TSerializable;
class TSystemParameter;

class TConfigurationForm : public QDialog {
  Q_OBJECT

 public:
  explicit TConfigurationForm(QWidget* parent = nullptr);
  ~TConfigurationForm() override;

  // The whole dialog: load, show modally, write on OK.
  static void Execute();

  // How long "Reconnect GS" keeps the address blank, in milliseconds; the GUI thread handles
  // nothing meanwhile, so both writes see the list as it was.
  static int ReconnectPauseMs;

  // The parameter named name (without regard to case), or nullptr.
  static TSystemParameter* FindSystemParameter(const std::string& name);
  static TDLSSystemParameter* FindDLSSystemParameter(const std::string& name);
  // Creates the parameter (the description cut to 45 characters) or, when its value differs
  // (case-sensitively), updates it in place; nothing when the value is the same.
  static void WriteSystemParameter(const std::string& name, const std::string& description,
                                   const std::string& value, bool isNumber, bool isBoolean);
  static void WriteDLSSystemParameter(const std::string& name, const std::string& description,
                                      const std::string& value, bool isNumber, bool isBoolean);

  // Fills the two combo boxes and loads every parameter that exists.
  void LoadParameters();
  // Follows the two lists (changes and deletes) while the dialog is open.
  void CreateViews();
  // OK's check before the dialog closes: each number the user changed (a time, a count, a port)
  // must read as the server and the client read it, a whole number of 0 or more, or a port from
  // 1 to 65535; texts stay free. The first that does not shows "<name> must be ..." in an error
  // box and takes the focus; answers whether all passed.
  bool CheckNumbers();
  // OK: refused while a parameter it may write is deleted; else the check, then closes with OK
  // when it passed.
  void OKClick();
  // What OK writes, in its order.
  void WriteParameters();
  void btnReconnectClick();
  void OnSystemParameterChange(const TSerializable& elem);
  void OnDLSSystemParameterChange(const TSerializable& elem);

  QComboBox* cbDefaultDealType;
  QComboBox* cbDefaultCurrency;
  QLineEdit* edtUpsize;
  QLineEdit* edtHighlight;
  QLineEdit* edtWorkBalanceTime;
  QTimeEdit* tpMktOpen;
  QTimeEdit* tpMktClose;
  QLineEdit* edtEventsPerAsset;
  QLineEdit* edtPWExpiration;
  QLineEdit* edtDealExtractPath;
  QLineEdit* edtAppTitle;
  QLineEdit* edtBBAddress;
  QCheckBox* cbTestSystem;
  QCheckBox* cbShowCurveOnMainScreen;
  QCheckBox* cbUserSpecifiedAmount;
  QCheckBox* cbAllowLocked;
  QCheckBox* cbAllowTrading;
  QCheckBox* cbAutoTrade;
  QCheckBox* cbWorkBalance;
  QCheckBox* cbTradeThruStack;
  QCheckBox* cbKeepPricesAliveOnDisconnect;
  QLineEdit* edtClientStale;
  QLineEdit* edtServerStale;
  QLineEdit* edtClientDisconnect;
  QLineEdit* edtServerDisconnect;
  QCheckBox* cbClientReconnect;
  QCheckBox* cbServerReconnect;
  QCheckBox* cbGSLogAllMessages;
  QLineEdit* edtGSTCPAddress;
  QLineEdit* edtGSTCPPort;
  QDateEdit* dtNextEODDate;
  QTimeEdit* dtNextEODTime;
  QLabel* lblMktState;
  QLabel* lblYesNo;
  QLineEdit* edtMSAddress;
  QLineEdit* edtMSPort;
  QLineEdit* edtAddresses;
  QPushButton* btnReconnect;
  QPushButton* OK;
  QPushButton* Cancel;

 private:
  struct TRow;
  static const std::vector<TRow>& Rows();
  // The value the row's control would write now; nothing when it writes none (a combo box
  // disabled or without a selection, a read-only row).
  std::optional<std::string> ControlValue(const TRow& row) const;
  // Loads value into the row's control and takes what the control shows as its baseline.
  void LoadRow(size_t index, const std::string& value);
  void FollowChange(const std::string& name, const std::string& value, bool listServer);
  // elem, of the list server's list or the broker's, is leaving the list: the dialog is marked
  // when it is the parameter a written row shows.
  void ParameterDeleted(const TSerializable& elem, bool listServer);
  // WriteSystemParameter that sends value even when the list still shows it.
  static void SendSystemParameter(const std::string& name, const std::string& description,
                                  const std::string& value, bool always);

  // Per row of the table: what the control wrote when it was last loaded.
  std::vector<std::optional<std::string>> baseline_;
  std::unique_ptr<TDListView> systemParameterView_;
  std::unique_ptr<TDListView> dlsSystemParameterView_;
  std::unique_ptr<TDeletionWatch> systemParameterGone_;
  std::unique_ptr<TDeletionWatch> dlsSystemParameterGone_;
};
