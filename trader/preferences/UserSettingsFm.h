#pragma once

// TUserSettingsForm: the "User Settings" dialog, which edits the user's own preferences in the
// user's TUserInfo record: the trading clock and its warning, the confirmations, the price
// warning, cancelling own orders after trades in a group, and keeping the main window on top.
//
// Each list holds entries with a number: the member takes the number of the chosen entry (0 when
// none is chosen), and loading selects the entry whose number equals the member. A number no entry
// has shows "??" and is kept until an entry is chosen (a stored 3 % stays 3 %); OK then names it
// in a notice. AutoCancelTradeMinutes
// holds seconds, as the records the server keeps do, whatever its name says.
//
// GUI thread only. Execute makes the form, runs it modally and frees it before it returns; the
// load, the enabling and the store are members so that tests drive them without exec().

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QPushButton>
#include <cstdint>

#include "broker/BrokerRecordsUsers.h"

class TUserSettingsForm : public QDialog {
  Q_OBJECT

 public:
  explicit TUserSettingsForm(QWidget* parent = nullptr);

  // Edits the own record of the main window's client (found by the own DLS user id) and sends it
  // on OK: an edited copy of the list's element as an update (UpdateOrAdd), the element changing
  // with the server's notice, or, without one, a new record keyed by the own id as an add. Not
  // logged on at OK: an "Error" box, nothing changed or sent. Returns whether the main window is to
  // stay on top: what OK stored, else the record's. Nothing without a client.
  // The own record deleted on the server while the dialog is open is said at its top, and OK
  // refuses, saying why: saved, the settings would bring the record back.
  static bool Execute(QWidget* parent = nullptr);
  void accept() override;

  // Sets every control from its member, then the enabling.
  void Load(const TUserInfo& user);
  // Sets every member of the dialog from its control; the record's other members stay.
  void Store(TUserInfo& user) const;
  // The dependent lists follow their check boxes.
  void UpdateEnabled();

  // The number of list's chosen entry; 0 when none is chosen.
  static uint32_t SelectedNumber(const QComboBox& list);

  QComboBox* cbClockDuration;
  QCheckBox* cbWarnClock;
  QComboBox* cbWarnClockTm;
  QCheckBox* cbBuySell;
  QCheckBox* cbBidOffer;
  QCheckBox* cbWarnDiff;
  QComboBox* cbWarnDiffAmt;
  QCheckBox* cbConfirmOffAll;
  QCheckBox* cbAutoCancel;
  QComboBox* cbAutoCancelCnt;
  QComboBox* cbAutoCancelTm;
  QCheckBox* cbKeepOnTop;
  QPushButton* OKBtn;
  QPushButton* CancelBtn;
};
