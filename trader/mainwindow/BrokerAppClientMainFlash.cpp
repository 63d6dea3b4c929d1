// The main window's flash prompts: the upsize window for a new flash and the work-the-balance
// prompt for a finished one that left the user's side short.
#include <QMetaObject>
#include <algorithm>

#include "desktop/SlotGuards.h"
#include "framework/errors/Exceptions.h"
#include "framework/text/NumberText.h"
#include "framework/text/ShownValue.h"
#include "trader/mainwindow/BrokerAppClientMainFm.h"
#include "trader/mainwindow/TradeConfirmationFm.h"
#include "trader/mainwindow/WorkMissedFm.h"

namespace {

// A flash's amount as the balance reads it: 0 when the text is not an integer.
int64_t AmountOrZero(const std::string& text) { return ReadInteger(text).Whole().value_or(0); }

// Whether userId operates a side of flash.
bool OperatesSide(const TFlash& flash, uint32_t userId) {
  return userId == flash.BuyOperatorDLSUserId || userId == flash.SellOperatorDLSUserId;
}

}  // namespace

void TTraderScreen::AttachFlashView() {
  flashView_ = BC->GetFlashDList()->CreateView();
  flashView_->OnElemAdded = [this](TDListView*, TSerializable* elem) {
    if (const auto* flash = dynamic_cast<const TFlash*>(elem)) OnNewFlash(*flash);
  };
  flashView_->OnElemUpdated = [this](TDListView*, TSerializable* elem) {
    if (const auto* flash = dynamic_cast<const TFlash*>(elem)) OnUpdateFlash(*flash);
  };
}

void TTraderScreen::OnNewFlash(const TFlash& flash) {
  LoggingToClient("OnNewFlash", [&] {
    if (!BC->MacroRunning) QueueFlashPrompt(TFlashPrompt::Upsize, flash.FlashID);
  });
}

void TTraderScreen::OnUpdateFlash(const TFlash& flash) {
  LoggingToClient("OnUpdateFlash", [&] {
    if (!BC->MacroRunning) QueueFlashPrompt(TFlashPrompt::Balance, flash.FlashID);
  });
}

TTraderScreen::TShownFlashPrompt TTraderScreen::ShownKey(TFlashPrompt kind, const TFlash& flash) {
  return {kind, flash.FlashID, flash.StartFlash};
}

void TTraderScreen::QueueFlashPrompt(TFlashPrompt kind, uint32_t flashId) {
  if (!flashPromptsQueued_.insert({kind, flashId}).second) return;
  // Queued rather than run here: the prompt's modal loop would hold up the list's other views
  // and let list changes arrive while this view is being told of one.
  QMetaObject::invokeMethod(
      this, [this, kind, flashId] { RunFlashPrompt(kind, flashId); }, Qt::QueuedConnection);
}

void TTraderScreen::RunFlashPrompt(TFlashPrompt kind, uint32_t flashId) {
  flashPromptsQueued_.erase({kind, flashId});
  const bool upsize = kind == TFlashPrompt::Upsize;
  LoggingToClient(upsize ? "OnNewFlash" : "OnUpdateFlash", [&] {
    if (!BC || BC->MacroRunning) return;
    const TFlash* flash = BC->GetFlashDList()->FindElem(flashId);
    if (flash == nullptr || flashPromptsShown_.count(ShownKey(kind, *flash)) != 0) return;
    if (upsize) {
      AskUpsize(*flash);
    } else {
      CheckBalance(*flash);
    }
  });
}

void TTraderScreen::AskUpsize(const TFlash& flash) {
  if (BC->LocalUserInfo() == nullptr || !OperatesSide(flash, BC->DLSUserId)) return;
  flashPromptsShown_.insert(ShownKey(TFlashPrompt::Upsize, flash));
  TTradeConfirmationForm::Execute(*BC, flash);
}

void TTraderScreen::CheckBalance(const TFlash& flash) {
  const uint32_t me = BC->DLSUserId;
  if (BC->LocalUserInfo() == nullptr || !OperatesSide(flash, me)) return;
  // Both sides must have answered, and differently.
  if (flash.BuyActive || flash.SellActive || flash.NewBuyAmount == flash.NewSellAmount) return;
  const int64_t amount = AmountOrZero(flash.Amount);
  const int64_t buy = std::max(amount, AmountOrZero(flash.NewBuyAmount));
  const int64_t sell = std::max(amount, AmountOrZero(flash.NewSellAmount));
  const std::string done = std::to_string(std::min(buy, sell));
  if (!BC->WorkBalance) return;
  // A user operating both sides is short on one of them at most: asked once, for that side.
  const bool buyShort = me == flash.BuyOperatorDLSUserId && buy > sell;
  const bool sellShort = me == flash.SellOperatorDLSUserId && sell > buy;
  if (!buyShort && !sellShort) return;
  flashPromptsShown_.insert(ShownKey(TFlashPrompt::Balance, flash));
  // Copies: the prompt waits in a modal loop, and the flash may go meanwhile. Only whether 10 or
  // more were missed matters.
  const int missed = static_cast<int>(std::min<int64_t>(buyShort ? buy - sell : sell - buy, 10));
  PromptNewOrder(flash.SecurityId, buyShort ? flash.BuyTraderId : flash.SellTraderId, buyShort,
                 flash.Price, done, missed);
}

void TTraderScreen::PromptNewOrder(uint32_t securityId, uint32_t traderId, bool isBid,
                                   std::string price, std::string doneAmount, int missed) {
  const int size = missed < 10 ? 5 : 10;
  // A security the list does not hold is asked about as kUnshown; Yes then sends nothing, as
  // the security is looked up again before anything is sent.
  const TSecurityDefinition* definition = BC->GetSecurityDefinitionDList()->FindElem(securityId);
  const std::string label = definition != nullptr ? definition->BoardLabel : std::string(kUnshown);
  // The price as shown; the order, if sent, still carries the flash's own text and is refused
  // with its reason when that is no number.
  const std::string shownPrice = ShownNumberText(price);
  const std::string text = std::string("You ") + (isBid ? "bought" : "sold") + " " + doneAmount +
                           " of " + label + " at " + shownPrice + ".  Resubmit " +
                           (isBid ? "bid" : "offer") + " for " + std::to_string(size) + " at " +
                           shownPrice + "?";
  const auto traderAndAccount = [&]() -> std::pair<const TUserInfo*, const TTradingAccount*> {
    const TUserInfo* trader = BC->GetUserInfoDList()->FindElem(traderId);
    if (trader == nullptr) return {nullptr, nullptr};
    return {trader, BC->GetTradingAccountDList()->FindElem(trader->DefaultAccountId)};
  };
  if (traderAndAccount().second == nullptr) {
    // No account to find the live order by or to enter the new one for: never account 0.
    Log("Work the balance not offered: trader " + std::to_string(traderId) +
        " has no user record or no default account");
    return;
  }

  if (!TWorkMissedForm::Execute(text, BC->WorkBalanceTime)) return;

  // The modal wait let list changes in: everything is found again.
  definition = BC->GetSecurityDefinitionDList()->FindElem(securityId);
  const auto [trader, account] = traderAndAccount();
  if (definition == nullptr || account == nullptr) {
    Log("Work the balance not sent: the security, trader or account of trader " +
        std::to_string(traderId) + " has gone");
    return;
  }
  TOrderClientDList& orders = *BC->GetOrderDList();
  for (int i = 0; i < orders.Count(); ++i) {
    TOrder* order = orders.Item(i);
    if (order != nullptr && order->SecurityId == securityId && order->IsLive &&
        order->IsBid == isBid && order->OnBehalfOfAccountId == account->AccountId) {
      BC->CancelOrder(order);
      break;
    }
  }
  std::string error;
  BC->ActivateOrder(definition, isBid, false, account, trader, price, std::to_string(size), error,
                    true);
}
