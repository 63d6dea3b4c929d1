/*
 * Shows the user's own settings in a modal dialog and, after OK, writes them to that user's record
 * in the client's list. Two tables pair each setting's control with a TUserInfo member, and Load
 * and Store both walk them, so reading and writing cannot drift apart. Execute drives the whole
 * path: find the record, Load, run the dialog, find the record again, Store. A number that a list
 * has no entry for is kept beside the list, so that OK does not lose it. The caller gets back the
 * always-on-top setting that now holds.
 */
#include "trader/preferences/UserSettingsFm.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <initializer_list>
#include <optional>
#include <span>
#include <tuple>

#include "broker/BrokerAppClient.h"
#include "desktop/DeletionWatch.h"
#include "desktop/DialogParts.h"
#include "desktop/KeptValues.h"
#include "desktop/MainServices.h"
#include "desktop/RecordEdits.h"
#include "platform/MessageBox.h"

namespace {

// Number goes into the list as item data and is what the record stores; Text is only shown. Its
// type matches the uint32_t members, so the lookup in Load and the read in SelectedNumber use the
// same type.
struct TNumberedText {
  const char* Text;
  uint32_t Number;
};

// The lists' entries as users have always seen them, spelling included.
// clang-format off
constexpr TNumberedText kClockDurations[] = {
  {" - NONE -", 0}, {"5 Mintues", 5}, {"15 Mintues", 15}, {"30 Mintues", 30}, {"1 Hour", 60},
  {"2 Hours", 120}, {"4 Hours", 240},
};
// Here and in the clock durations 0 is an entry of its own. The percents, trade counts and cancel
// times have none, so a stored 0 matches nothing there and the list shows blank.
constexpr TNumberedText kWarnMinutes[] = {
  {" - NONE -", 0}, {"1 Mintue", 1}, {"5 Mintues", 5}, {"10 Mintues", 10}, {"15 Mintues", 15},
};
constexpr TNumberedText kPercents[] = {{"1", 1}, {"2", 2}, {"5", 5}, {"7", 7}, {"10", 10}};
constexpr TNumberedText kTradeCounts[] = {{"1", 1}, {"2", 2}, {"3", 3}};
// Seconds.
constexpr TNumberedText kCancelTimes[] = {
  {"5 Seconds", 5}, {"10 Seconds", 10}, {"15 Seconds", 15}, {"30 Seconds", 30},
  {"45 Seconds", 45}, {"1 Minute", 60}, {"2 Minutes", 120}, {"3 Minutes", 180},
  {"4 Minutes", 240}, {"5 Minutes", 300},
};
// clang-format on

// Which member each control shows.
struct TListRow {
  // Both are member pointers, applied to the form and to a record in Load and Store. A new row
  // needs its control made in the constructor, since Load dereferences it without a test.
  QComboBox* TUserSettingsForm::*Control;
  uint32_t TUserInfo::*Member;
  // The setting as a kept-value notice names it.
  const char* Field;
};
// No field name is needed: a check box can show either value of a bool, so nothing is ever kept
// for it.
struct TCheckRow {
  QCheckBox* TUserSettingsForm::*Control;
  bool TUserInfo::*Member;
};
// clang-format off
constexpr TListRow kListRows[] = {
  {&TUserSettingsForm::cbClockDuration, &TUserInfo::ClockDurationMinutes,   "Clock Duration"},
  {&TUserSettingsForm::cbWarnClockTm,   &TUserInfo::WarnExpirationMinutes,  "Clock Warning"},
  {&TUserSettingsForm::cbWarnDiffAmt,   &TUserInfo::WarnDifferencePcnt,     "Price Warning"},
  {&TUserSettingsForm::cbAutoCancelCnt, &TUserInfo::AutoCancelTradeCount,   "Auto Cancel Trades"},
  {&TUserSettingsForm::cbAutoCancelTm,  &TUserInfo::AutoCancelTradeMinutes, "Auto Cancel Time"},
};
constexpr TCheckRow kCheckRows[] = {
  {&TUserSettingsForm::cbWarnClock,     &TUserInfo::WarnExpiration},
  {&TUserSettingsForm::cbBuySell,       &TUserInfo::ConfirmBuySell},
  {&TUserSettingsForm::cbBidOffer,      &TUserInfo::ConfirmBidOffer},
  {&TUserSettingsForm::cbWarnDiff,      &TUserInfo::WarnDifference},
  {&TUserSettingsForm::cbConfirmOffAll, &TUserInfo::ConfirmOffAll},
  {&TUserSettingsForm::cbAutoCancel,    &TUserInfo::AutoCancelOnTrade},
  {&TUserSettingsForm::cbKeepOnTop,     &TUserInfo::AlwaysOnTop},
};
// clang-format on

// A fixed list (no typing) of entries, none chosen.
QComboBox* NumberList(const char* name, std::span<const TNumberedText> entries, QWidget* parent) {
  auto* list = Named(new QComboBox(parent), name);
  list->setEditable(false);
  for (const TNumberedText& entry : entries) {
    list->addItem(QString::fromLatin1(entry.Text), QVariant::fromValue(entry.Number));
  }
  // QComboBox chooses the first entry added by itself. Without this a list that was never loaded
  // would look as if its first entry were set, and Store would save that number.
  list->setCurrentIndex(-1);
  return list;
}

// Widgets side by side, left-aligned.
QHBoxLayout* Row(std::initializer_list<QWidget*> widgets) {
  // The row starts without a parent; the addLayout call that takes it gives it one, while the
  // widgets stay children of their group box.
  auto* row = new QHBoxLayout;
  for (QWidget* widget : widgets) row->addWidget(widget);
  row->addStretch();
  return row;
}

}  // namespace

// CustomizeWindowHint with only the title hint leaves out the system menu and the close button, so
// the dialog is left by OK, Cancel or Escape.
TUserSettingsForm::TUserSettingsForm(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  setObjectName(QStringLiteral("UserSettingsForm"));
  setWindowTitle(QStringLiteral("User Settings"));

  auto* clock = new QGroupBox(QStringLiteral("Clock Settings"), this);
  clock->setObjectName(QStringLiteral("ClockSettings"));
  cbClockDuration = NumberList("cbClockDuration", kClockDurations, clock);
  cbWarnClock = NamedCheck("cbWarnClock", QStringLiteral("Warn me "), clock);
  cbWarnClockTm = NumberList("cbWarnClockTm", kWarnMinutes, clock);
  auto* clockLayout = new QVBoxLayout(clock);
  clockLayout->addLayout(
      Row({new QLabel(QStringLiteral("Clock Duration"), clock), cbClockDuration}));
  clockLayout->addLayout(Row({cbWarnClock, cbWarnClockTm,
                              new QLabel(QStringLiteral("prior to clock expiration"), clock)}));

  auto* input = new QGroupBox(QStringLiteral("Trade Input Settings"), this);
  input->setObjectName(QStringLiteral("TradeInputSettings"));
  cbBuySell = NamedCheck("cbBuySell", QStringLiteral("Confirm Buy and Sell commands"), input);
  cbBidOffer = NamedCheck("cbBidOffer", QStringLiteral("Confirm Bid and Offer commands"), input);
  cbWarnDiff =
      NamedCheck("cbWarnDiff", QStringLiteral("Warn if Bid or Offer prices are +/-"), input);
  cbWarnDiffAmt = NumberList("cbWarnDiffAmt", kPercents, input);
  cbConfirmOffAll = NamedCheck("cbConfirmOffAll", QStringLiteral("Confirm Off All"), input);
  auto* inputLayout = new QVBoxLayout(input);
  inputLayout->addWidget(cbBuySell);
  inputLayout->addWidget(cbBidOffer);
  inputLayout->addLayout(Row({cbWarnDiff, cbWarnDiffAmt,
                              new QLabel(QStringLiteral("% different from reference"), input)}));
  inputLayout->addWidget(cbConfirmOffAll);

  auto* cancel = new QGroupBox(QStringLiteral("Auto Cancel Orders"), this);
  cancel->setObjectName(QStringLiteral("AutoCancelOrders"));
  cbAutoCancel = NamedCheck("cbAutoCancel",
                            QStringLiteral("Automatically cancel my orders in a group if"), cancel);
  cbAutoCancelCnt = NumberList("cbAutoCancelCnt", kTradeCounts, cancel);
  // These entries count seconds, although the member the list is tied to is named for minutes: "2
  // Minutes" stores 120.
  cbAutoCancelTm = NumberList("cbAutoCancelTm", kCancelTimes, cancel);
  auto* cancelLayout = new QVBoxLayout(cancel);
  cancelLayout->addWidget(cbAutoCancel);
  cancelLayout->addLayout(
      Row({cbAutoCancelCnt,
           new QLabel(QStringLiteral("or more trades occur within the same group "), cancel)}));
  cancelLayout->addLayout(Row({new QLabel(QStringLiteral("within "), cancel), cbAutoCancelTm}));

  cbKeepOnTop = NamedCheck("cbKeepOnTop", QStringLiteral("Keep Main Window always on top"), this);
  std::tie(OKBtn, CancelBtn) = OkCancelButtons(this);
  // accept is virtual, so the click runs this class's override with its deletion check, not
  // QDialog's own version.
  connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
  connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
  for (QCheckBox* check : {cbWarnClock, cbWarnDiff, cbAutoCancel}) {
    connect(check, &QCheckBox::toggled, this, [this] { UpdateEnabled(); });
  }

  auto* layout = new QVBoxLayout(this);
  // The dialog stays at the size its layout asks for and cannot be resized.
  layout->setSizeConstraint(QLayout::SetFixedSize);
  layout->addWidget(clock);
  layout->addWidget(input);
  layout->addWidget(cancel);
  layout->addWidget(cbKeepOnTop);
  layout->addLayout(ButtonRow({OKBtn, CancelBtn}));
  // No toggled signal has come yet, so the lists of the unchecked boxes are disabled here.
  UpdateEnabled();
}

void TUserSettingsForm::accept() {
  // Returning before QDialog::accept keeps the dialog open and its exec running, with the user's
  // choices still in it.
  if (SaveRefusedAsDeleted(*this)) return;
  QDialog::accept();
}

bool TUserSettingsForm::Execute(QWidget* parent) {
  TMainServices* services = MainServices();
  TBrokerAppClient* client = MainClient();
  if (client == nullptr) return false;
  // Copied before the dialog runs, so the record looked up and stored afterwards is the one the
  // form was loaded from, whatever the client's id is by then.
  const uint32_t own = client->DLSUserId;
  TUserSettingsForm form(parent);
  services->SetFormPos(form);
  bool onTop = false;
  std::optional<TDeletionWatch> gone;
  // The pointer serves only until exec. Without a record the form opens with blank lists and clear
  // boxes, and OK goes on to add one.
  if (const TUserInfo* user = client->GetUserInfoDList()->FindElem(own)) {
    form.Load(*user);
    onTop = user->AlwaysOnTop;
    // The watch exists only when there is a record to lose. Declared after form, it is destroyed
    // before the form it refers to.
    gone.emplace(*client->GetUserInfoDList(), own, form, kOwnUserDeleted);
  }
  const bool ok = form.exec() == QDialog::Accepted;
  // Looked up again: the dialog ran the event loop.
  services = MainServices();
  client = MainClient();
  // With the client gone nothing can be saved, so the setting read at the start is returned.
  if (client == nullptr) return onTop;
  if (ok) {
    if (!client->IsLoggedOn) {
      // The request would be dropped unsent while the local record already showed the change.
      ShowErrorBox("Not connected to the server: the user settings were not saved.");
    } else {
      TUserInfoClientDList& users = *client->GetUserInfoDList();
      // The first function gives a newly added record its key, the second writes the form's values
      // into the record.
      UpdateOrAdd(
          users, users.FindElem(own), [own](TUserInfo& added) { added.DLSUserId = own; },
          [&form](TUserInfo& user) { form.Store(user); }, "your settings");
      // Set only here: after Cancel or a lost connection the caller gets the value that was
      // loaded, not the box's state.
      onTop = form.cbKeepOnTop->isChecked();
      TellKeptFields(form);
    }
  }
  // The position is saved after Cancel as well as after OK.
  services->SaveFormPos(form);
  return onTop;
}

void TUserSettingsForm::Load(const TUserInfo& user) {
  for (const TListRow& row : kListRows) {
    QComboBox& list = *(this->*row.Control);
    const uint32_t number = user.*row.Member;
    // A number no entry has shows "??" (0, none, shows blank) and is kept until one is chosen.
    ShowKeptItem(list, list.findData(QVariant::fromValue(number)), number == 0,
                 QString::fromLatin1(row.Field));
    KeepValue(list, QVariant::fromValue(number));
  }
  for (const TCheckRow& row : kCheckRows) (this->*row.Control)->setChecked(user.*row.Member);
  // setChecked signals only a change of state, so this call sets the lists whichever boxes
  // changed.
  UpdateEnabled();
}

// Only the members named in the two tables are written; the rest of user stays as it was. A
// disabled list is stored too, so clearing "Warn me" does not lose the minutes chosen beside it.
void TUserSettingsForm::Store(TUserInfo& user) const {
  for (const TListRow& row : kListRows) {
    const QComboBox& list = *(this->*row.Control);
    const QVariant kept = KeptValue(list);
    // isValid tells a kept 0 from nothing kept. A loaded 45 left alone goes back as 45; once "1
    // Hour" is chosen, 60 is stored.
    user.*row.Member = kept.isValid() ? kept.value<uint32_t>() : SelectedNumber(list);
  }
  for (const TCheckRow& row : kCheckRows) user.*row.Member = (this->*row.Control)->isChecked();
}

void TUserSettingsForm::UpdateEnabled() {
  cbWarnClockTm->setEnabled(cbWarnClock->isChecked());
  cbWarnDiffAmt->setEnabled(cbWarnDiff->isChecked());
  cbAutoCancelCnt->setEnabled(cbAutoCancel->isChecked());
  cbAutoCancelTm->setEnabled(cbAutoCancel->isChecked());
}

uint32_t TUserSettingsForm::SelectedNumber(const QComboBox& list) {
  // A list with no choice gives 0, the number Load treats as none.
  if (list.currentIndex() < 0) return 0;
  return list.currentData().value<uint32_t>();
}
