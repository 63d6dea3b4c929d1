#include "trader/mainwindow/TradeConfirmationFm.h"

#include <QFont>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <cmath>
#include <optional>
#include <string_view>

#include "broker/BrokerAppClient.h"
#include "desktop/DialogParts.h"
#include "desktop/ShownText.h"
#include "desktop/SlotGuards.h"
#include "framework/errors/Exceptions.h"
#include "framework/text/NumberText.h"
#include "framework/text/ShownValue.h"
#include "platform/WinText.h"
#include "trader/mainwindow/PromptWait.h"

namespace {

constexpr double kMsPerDay = 86400000.0;

// A flash's amounts and the amounts typed here: decimal digits only, so that what is sent is a
// number the server reads as it stands.
std::optional<int64_t> WholeAmount(std::string_view text) {
  TIntegerForm form;
  form.Sign = false;
  form.Max = INT64_MAX / 2;
  return ReadInteger(text, form).Whole();
}

QFont BoldFont(const QFont& base, int pixels) {
  QFont font = base;
  font.setBold(true);
  font.setPixelSize(pixels);
  return font;
}

}  // namespace

TPromptCascade TTradeConfirmationForm::Cascade;

TTradeConfirmationForm::TTradeConfirmationForm(TBrokerAppClient& client, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), client_(client) {
  setObjectName(QStringLiteral("TradeConfirmationForm"));
  setWindowTitle(QStringLiteral("Trade Confirmation"));
  setFixedSize(kClientWidth, kClientHeight);
  move(kDesignLeft, kDesignTop);

  lblDesc = NamedLabel("lblDesc", QString(), this);
  lblDesc->setFont(BoldFont(font(), 24));
  Label2 = NamedLabel("Label2", QString(), this);
  Label2->setFont(BoldFont(font(), 24));

  GroupBox1 = new QGroupBox(QStringLiteral("Upsize to:"), this);
  GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
  GroupBox1->setFont(BoldFont(font(), 16));
  auto* grid = new QGridLayout(GroupBox1);
  grid->setContentsMargins(8, 4, 8, 8);
  for (size_t i = 0; i < AmountButtons.size(); ++i) {
    const std::string name = "Button" + std::to_string(i + 1);
    QPushButton* button = NamedButton(name.c_str(), QString(), GroupBox1);
    button->setAutoDefault(false);
    connect(button, &QPushButton::clicked, this, [this, button] { AmountButtonClick(button); });
    grid->addWidget(button, static_cast<int>(i / 4), static_cast<int>(i % 4));
    AmountButtons[i] = button;
  }
  Label3 = NamedLabel("Label3", QStringLiteral("Other"), GroupBox1);
  edtAmt = NamedEdit("edtAmt", GroupBox1);
  btnOther = NamedButton("btnOther", QString(), GroupBox1);
  btnOther->setDefault(true);
  btnOther->setEnabled(false);
  grid->addWidget(Label3, 2, 0);
  grid->addWidget(edtAmt, 2, 1, 1, 2);
  grid->addWidget(btnOther, 2, 3);
  connect(edtAmt, &QLineEdit::textChanged, this, [this] { edtAmtChange(); });
  connect(btnOther, &QPushButton::clicked, this, [this] { btnOtherClick(); });

  lblCtr = NamedLabel("lblCtr", QString(), this);
  lblCtr->setFont(BoldFont(font(), 24));
  btnClose = NamedButton("btnClose", QStringLiteral("None"), this);
  btnClose->setAutoDefault(false);
  connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
  lblWaiting = NamedLabel("lblWaiting", QString(), this);
  lblWaiting->setWordWrap(true);
  lblWaiting->setStyleSheet(QStringLiteral("color: #c00000;"));
  lblWaiting->hide();

  auto* foot = new QHBoxLayout;
  foot->addWidget(lblCtr);
  foot->addWidget(lblWaiting, 1);
  foot->addStretch();
  foot->addWidget(btnClose);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(10, 6, 10, 8);
  layout->addWidget(lblDesc);
  layout->addWidget(Label2);
  layout->addWidget(GroupBox1, 1);
  layout->addLayout(foot);

  Timer1 = new QTimer(this);
  Timer1->setObjectName(QStringLiteral("Timer1"));
  Timer1->setInterval(1000);
  connect(Timer1, &QTimer::timeout, this, [this] { ShowingErrors([this] { Timer1Timer(); }); });
  Timer1->start();
}

TTradeConfirmationForm::~TTradeConfirmationForm() = default;

void TTradeConfirmationForm::Execute(TBrokerAppClient& client, const TFlash& flash) {
  TTradeConfirmationForm form(client);
  form.Load(flash);
  // flash belongs to its list and may go while the window waits: only its key is used from here.
  form.edtAmt->setFocus();
  TPromptWait wait(form, *form.lblWaiting, [&form] { return form.WaitingFor(); });
  wait.Exec();
  form.Timer1->stop();
  Cascade.Reset();
  form.SendAnswer();
}

void TTradeConfirmationForm::Load(const TFlash& flash) {
  // A flash that cannot be read whole still reaches the trader, who traded: an amount that is no
  // whole number shows as kUnshown, with no larger amount offered, and a security the list does
  // not hold shows kUnshown for its board label; "None" still declines.
  const std::optional<int64_t> amount = WholeAmount(flash.Amount);
  const TSecurityDefinition* definition =
      client_.GetSecurityDefinitionDList()->FindElem(flash.SecurityId);

  flashId_ = flash.FlashID;
  button1Amount_ = amount.value_or(0) + kAmountStep;
  selfTrade_ = flash.BuyOperatorDLSUserId == flash.SellOperatorDLSUserId;
  if (flash.FlashExpireTime > 0) {
    expireAt_ = Now() + client_.UpsizeTime * (1000.0 / kMsPerDay);
  }
  if (flash.FlashExpireTime <= 0 || !amount) {
    // Hidden, not disabled: "None" still sends the refusal.
    for (QPushButton* button : AmountButtons) button->hide();
    Label3->hide();
    edtAmt->hide();
    btnOther->hide();
  }
  if (!amount) {
    Label3->setText(QStringLiteral("The amount cannot be read"));
    Label3->show();
  }
  const std::string desc =
      (definition != nullptr ? definition->BoardLabel : std::string(kUnshown)) + " ";
  ShowOneLine(*lblDesc, FromCp1252(desc), kClientWidth - 20);
  isBuy_ = client_.DLSUserId == flash.BuyOperatorDLSUserId;
  btnOther->setEnabled(false);
  const std::string side = selfTrade_ ? "Trade " : isBuy_ ? "Bought " : "Sold ";
  SetTitleLine(*this, windowTitle() + QStringLiteral(": ") + FromCp1252(side + " " + desc));
  ShowOneLine(*Label2,
              FromCp1252(side + (amount ? flash.Amount : std::string(kUnshown)) + " @ " +
                         ShownNumberText(flash.Price)),
              kClientWidth - 20);

  flashView_ = client_.GetFlashDList()->CreateView();
  flashView_->OnElemDeleted = [this](TDListView*, TSerializable* elem) {
    if (const auto* deleted = dynamic_cast<const TFlash*>(elem)) OnFlashDeleted(deleted->FlashID);
  };
  flashView_->OnListFreed = [this](TDListView*) {
    flashGone_ = true;
    flashView_.reset();
  };

  for (size_t i = 0; amount && i < AmountButtons.size(); ++i) {
    AmountButtons[i]->setText(QString::number(*amount + kAmountStep * static_cast<int64_t>(i + 1)));
  }
  Cascade.Place(*this);
}

void TTradeConfirmationForm::SendAnswer() {
  if (flashGone_) return;
  if (result() == QDialog::Accepted) {
    client_.UpdateFlash(flashId_, isBuy_, moreAmount_);
    if (selfTrade_) client_.UpdateFlash(flashId_, !isBuy_, moreAmount_);
  } else if (AmountButtons[0]->isEnabled()) {
    client_.CancelFlash(flashId_, isBuy_);
    if (selfTrade_) client_.CancelFlash(flashId_, !isBuy_);
  }
}

void TTradeConfirmationForm::Timer1Timer() {
  if (!flashGone_) {
    const TDateTime now = Now();
    if (now < expireAt_) {
      // Whole seconds left, counted from whole milliseconds so that a clock that moved by
      // exactly one second shows one second less.
      const int64_t seconds = std::llround((expireAt_ - now) * kMsPerDay) / 1000;
      if (seconds > 0) {
        lblCtr->setText(QString::number(seconds));
        return;
      }
    }
  }
  // Time is up (or the flash went): the window takes no further amount, and only "None" is left.
  // The controls go before the refusal, so that a refusal that fails is not tried again.
  Timer1->stop();
  lblCtr->clear();
  edtAmt->setEnabled(false);
  for (QPushButton* button : AmountButtons) button->setEnabled(false);
  btnOther->setEnabled(false);
  // A self-trade's time-out refuses only the window's own side; the other is left to the
  // server's expiry.
  if (!flashGone_) client_.CancelFlash(flashId_, isBuy_);
}

QString TTradeConfirmationForm::WaitingFor() const {
  if (Timer1->isActive() && AmountButtons[0]->isVisible()) {
    return QStringLiteral("Choose an upsize or press None first.");
  }
  return QStringLiteral("The upsize is over: press None to close this window.");
}

bool TTradeConfirmationForm::OtherAmountValid() const {
  const std::optional<int64_t> amount = WholeAmount(ToCp1252(edtAmt->text()));
  return amount && *amount > button1Amount_ && *amount % kAmountStep == 0;
}

void TTradeConfirmationForm::edtAmtChange() {
  const bool valid = OtherAmountValid();
  btnOther->setText(valid ? edtAmt->text() : QString());
  btnOther->setEnabled(valid);
}

void TTradeConfirmationForm::AmountButtonClick(QPushButton* button) {
  moreAmount_ = ToCp1252(button->text());
  accept();
}

void TTradeConfirmationForm::btnOtherClick() {
  // Enter reaches here only through the enabled default button; a click on a button that the
  // countdown disabled does not.
  if (!btnOther->isEnabled() || !OtherAmountValid()) return;
  moreAmount_ = ToCp1252(edtAmt->text());
  accept();
}

void TTradeConfirmationForm::OnFlashDeleted(uint32_t flashId) {
  if (flashId == flashId_) flashGone_ = true;
}
