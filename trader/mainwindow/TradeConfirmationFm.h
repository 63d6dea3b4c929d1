#pragma once

// TTradeConfirmationForm: the upsize window. After a trade the server keeps a flash open in which
// buyer and seller may each raise the traded amount; when the user operates a side of a new
// flash, the main window opens this window: what was bought or sold, a countdown, eight larger
// total amounts, a field for another amount and "None". The answer goes to the server as a flash
// update (a chosen total) or a refusal, for both sides when the user traded with himself. When the
// countdown ends the window refuses for its own side only and takes no further amount; "None"
// then closes it without sending more. A flash the server deletes meanwhile is never answered.
// Windows opened while one is open cascade as the work-the-balance prompts do, on their own
// cascade.
//
// The window keeps the flash's key, never the record: the record belongs to the flash list and
// goes with the next message. A view on the flash list tells it the flash is gone.
//
// GUI thread only. Execute makes the window, runs it modally (TPromptWait: a click on another
// window brings it forward with a word), sends the answer and frees it.

#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "broker/BrokerRecordsTrading.h"
#include "framework/text/DateTime.h"
#include "trader/mainwindow/WorkMissedFm.h"

class TBrokerAppClient;
class TDListView;

class TTradeConfirmationForm : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kDesignLeft = 399;
  static constexpr int kDesignTop = 227;
  static constexpr int kClientWidth = 362;
  static constexpr int kClientHeight = 260;
  // Each amount button offers this much more than the one before it.
  static constexpr int kAmountStep = 5;

  explicit TTradeConfirmationForm(TBrokerAppClient& client, QWidget* parent = nullptr);
  ~TTradeConfirmationForm() override;

  // Asks the user about flash and sends the answer. An Amount that is no whole number shows as
  // "??" with no larger amount offered, an unknown security's board label as "??"; "None" still
  // declines.
  static void Execute(TBrokerAppClient& client, const TFlash& flash);

  QLabel* lblDesc;
  QLabel* Label2;
  QGroupBox* GroupBox1;
  std::array<QPushButton*, 8> AmountButtons;  // Button1 .. Button8
  QLabel* Label3;                             // "Other"
  QLineEdit* edtAmt;
  QPushButton* btnOther;
  QLabel* lblCtr;
  QPushButton* btnClose;  // "None"
  // Hidden until a click or key aimed at another window is refused: then it says what the window
  // waits for.
  QLabel* lblWaiting;
  QTimer* Timer1;

  // Fills the window from flash, places it in the cascade and starts watching the flash list.
  void Load(const TFlash& flash);
  // What the closed window sends: the chosen total for the own side (both for a self-trade), or
  // the refusal when it closed otherwise and the countdown has not refused already.
  void SendAnswer();

  // Handlers.
  void Timer1Timer();
  void edtAmtChange();
  void AmountButtonClick(QPushButton* button);
  void btnOtherClick();
  void OnFlashDeleted(uint32_t flashId);
  // What the window waits for: an upsize or "None" while the countdown runs, else only "None".
  QString WaitingFor() const;

  uint32_t FlashID() const { return flashId_; }
  bool FlashGone() const { return flashGone_; }
  bool IsBuy() const { return isBuy_; }
  bool SelfTrade() const { return selfTrade_; }
  const std::string& MoreAmount() const { return moreAmount_; }
  TDateTime ExpireAt() const { return expireAt_; }

  // The place of the last window opened while one is open.
  static TPromptCascade Cascade;

 private:
  // Whether edtAmt holds an amount that may be offered: a whole number above Button1's amount and
  // a multiple of kAmountStep.
  bool OtherAmountValid() const;

  TBrokerAppClient& client_;
  std::unique_ptr<TDListView> flashView_;
  uint32_t flashId_ = 0;
  bool flashGone_ = false;
  bool isBuy_ = false;
  bool selfTrade_ = false;
  TDateTime expireAt_ = 0;
  int64_t button1Amount_ = 0;
  std::string moreAmount_;
};
