/*
 * Shows the selected security under the grid and runs the clock that withdraws the user's live
 * orders when its period ends. Choosing a cell stores its security in TabSettings->SelectedSecID,
 * from which labels, stack and history are filled; the trades list follows its tab and the id held
 * in that tab's data instead. The lists hold ids, and records are looked up again when a line is
 * drawn, copied or opened. CreateDetailArea must run before the other methods, which use its
 * widgets unchecked. The period's end is the client's ClockExpiry, and ClockWarned and
 * ClockWithdrawn keep its warning and withdrawal to one each.
 */
#include <QClipboard>
#include <QComboBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTabBar>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "backoffice/deals/DealBlotterFm.h"
#include "broker/BrokerAppClient.h"
#include "desktop/CoalescedCall.h"
#include "desktop/ItemKeys.h"
#include "desktop/MainServices.h"
#include "desktop/NamedColours.h"
#include "desktop/ShownText.h"
#include "desktop/SlotGuards.h"
#include "framework/errors/Exceptions.h"
#include "framework/text/FormatFloat.h"
#include "framework/text/NumberText.h"
#include "framework/text/ShownValue.h"
#include "framework/text/TextConvert.h"
#include "platform/MessageBox.h"
#include "platform/WinText.h"
#include "trader/orders/AssetHistoryFm.h"
#include "trader/traderwindow/DrawnList.h"
#include "trader/traderwindow/SecurityDetail.h"
#include "trader/traderwindow/StackAndHistory.h"
#include "trader/traderwindow/TraderClientFm.h"

// The detail area under the grid (the selected security's labels, its stack of live orders, its
// history and the day's trades) and the trading clock above it.

namespace {

using namespace NamedColour;

constexpr int kTradeItemHeight = 16;
// Trades tabs: everyone's, the chosen account's, the chosen trader's.
constexpr int kAllTab = 0;
// The tab indices must match the order in which CreateDetailArea adds the captions.
constexpr int kAccountTab = 1;
constexpr int kTraderTab = 2;
// 86,400,000, which fits an int. Times are counted in days, so a difference times this gives
// milliseconds.
constexpr int kMillisecondsPerDay = 24 * 60 * 60 * 1000;
// The longest clock period: 99 hours, what the clock's two hour digits show.
constexpr uint32_t kMaxClockMinutes = 99 * 60;
// A line of the trades list: its texts 2 pixels inside the item, the amount right-aligned in the
// room of the sample at least, 4 pixels after the time and description. The list is never
// narrower than a line with the start shown of a description.
constexpr int kTradeTextIndent = 2;
constexpr int kTradeTextGap = 4;
constexpr const char* kTradeAmountSample = " 10 @ 999.9 H";
constexpr const char* kTradeLineStart = "00:00:00  CDX IG 5Y";

// A part of the detail panel: PreferredWidth wide while there is room, narrower in a narrow
// window; the trades list takes what is left.
template <class TBase>
class TFitted : public TBase {
 public:
  template <class... TArgs>
  TFitted(int preferredWidth, TArgs&&... args)
      : TBase(std::forward<TArgs>(args)...), preferredWidth_(preferredWidth) {
    // Lets the layout shrink the part below its preferred width, down to 60: a part of 240 may
    // narrow to 60, while one that prefers 40 stays at 40.
    this->setMinimumWidth(std::min(preferredWidth, 60));
  }
  QSize sizeHint() const override { return {preferredWidth_, TBase::sizeHint().height()}; }

 private:
  int preferredWidth_;
};

QFont DetailFont() {
  QFont font("Sans Serif");
  font.setStyleHint(QFont::SansSerif);
  // A size in pixels, so that the text keeps its proportion to the list rows, whose height is
  // fixed at 16 pixels.
  font.setPixelSize(12);
  return font;
}

// A price, or the yield where the price is blank.
std::string PriceOrYield(const std::string& price, const std::string& yield) {
  // A price of spaces counts as blank: "  " with a yield of "4.25" shows the yield.
  return ShownNumberText(Trim(price).empty() ? yield : price);
}

// ---- Stack levels ----------------------------------------------------------------------------

QColor NextLevelColour(const QColor& colour) {
  // PlanOrderStack starts a side at yellow, so its levels run yellow, lime, aqua, fuchsia, grey,
  // and stay grey from the fifth on. Red goes to blue and then to grey.
  if (colour == kRed) return kBlue;
  if (colour == kLime) return kAqua;
  if (colour == kYellow) return kLime;
  if (colour == kAqua) return kFuchsia;
  return kGrey;
}

// ---- Trades ----------------------------------------------------------------------------------

// What a trade line needs, looked up now; nullptr where a record is missing.
struct TTradeParties {
  // These point into the client's lists, so they are used at once and looked up again the next
  // time.
  const TTradeEvent* Event = nullptr;
  const TSecurityDefinition* Security = nullptr;
  const TUserInfo* Buyer = nullptr;
  const TUserInfo* Seller = nullptr;
  const TTradingAccount* BuyerAccount = nullptr;
  const TTradingAccount* SellerAccount = nullptr;
};

// Follows the ids from the event to its security and users, and from the users to their default
// accounts. A missing link leaves what hangs on it nullptr, and without the event everything stays
// nullptr.
TTradeParties PartiesOf(TBrokerAppClient& bc, uint32_t eventId) {
  TTradeParties p;
  p.Event = bc.GetTradeEventDList()->FindElem(eventId);
  if (p.Event == nullptr) return p;
  p.Security = bc.GetSecurityDefinitionDList()->FindElem(p.Event->SecurityId);
  p.Buyer = bc.GetUserInfoDList()->FindElem(p.Event->BuyerTraderDLSUserId);
  p.Seller = bc.GetUserInfoDList()->FindElem(p.Event->SellerTraderDLSUserId);
  TTradingAccountClientDList& accounts = *bc.GetTradingAccountDList();
  if (p.Buyer != nullptr) p.BuyerAccount = accounts.FindElem(p.Buyer->DefaultAccountId);
  if (p.Seller != nullptr) p.SellerAccount = accounts.FindElem(p.Seller->DefaultAccountId);
  return p;
}

// "Buy" against the seller's account when the active account bought, else "Sell" against the
// buyer's; nullptr as the account when that party's account is unknown.
std::pair<std::string, const TTradingAccount*> SideAndCounterparty(const TTradeParties& p,
                                                                   uint32_t activeAccount) {
  // With active account 7, buyer's account 7 and seller's account 9 the result is "Buy" and
  // account 9; with active account 9 it is "Sell" and account 7. Without the buyer's account the
  // side cannot be told, so both are empty.
  if (p.BuyerAccount == nullptr) return {"", nullptr};
  if (activeAccount != p.BuyerAccount->AccountId) return {"Sell", p.BuyerAccount};
  return {"Buy", p.SellerAccount};
}

// Used both for filling the trades list and for deciding whether an event touches it, so that the
// two agree.
bool IsFinishedTrade(const TTradeEvent& event) { return event.BuySell && !event.IsNew; }

}  // namespace

// ---- Building ----------------------------------------------------------------------------------

void TTraderClientForm::CreateDetailArea() {
  // DetailPanel, TopPanel, the two combo boxes and btnMacro must exist by now. The call object
  // comes first because RequestDetailRefresh uses it without a test.
  detailRefresh_ = new TCoalescedCall([this] { RefreshDetailArea(); }, this);
  const QFont font = DetailFont();
  const auto label = [&](const char* name, QWidget* parent) {
    auto* l = new QLabel(parent);
    l->setObjectName(name);
    l->setFont(font);
    return l;
  };

  LabelPanel = new TFitted<QWidget>(240, DetailPanel);
  LabelPanel->setObjectName("LabelPanel");
  auto* labels = new QGridLayout(LabelPanel);
  labels->setContentsMargins(2, 0, 2, 0);
  labels->setVerticalSpacing(1);
  lblInstName = label("lblInstName", LabelPanel);
  QFont bold = font;
  bold.setBold(true);
  lblInstName->setFont(bold);
  lblRefOb = label("lblRefOb", LabelPanel);
  lblRefEnt = label("lblRefEnt", LabelPanel);
  lblISIN = label("lblISIN", LabelPanel);
  lblLastBid = label("lblLastBid", LabelPanel);
  lblLastOffer = label("lblLastOffer", LabelPanel);
  lblLastTrade = label("lblLastTrade", LabelPanel);
  int row = 0;
  // Each of these spans both columns. They take rows 0 to 3, and row runs on, so the captions with
  // their values take rows 4 to 6.
  for (QLabel* l : {lblInstName, lblRefOb, lblRefEnt, lblISIN})
    labels->addWidget(l, row++, 0, 1, 2);
  const std::pair<const char*, QLabel*> lasts[] = {
      {"Last Bid", lblLastBid}, {"Last Offer", lblLastOffer}, {"Last Trade", lblLastTrade}};
  for (const auto& [caption, value] : lasts) {
    QLabel* c = label("", LabelPanel);
    c->setText(caption);
    labels->addWidget(c, row, 0);
    labels->addWidget(value, row++, 1);
  }
  labels->setColumnStretch(1, 1);
  // row is 7 here, an empty row that takes the spare height and so keeps the lines together at the
  // top.
  labels->setRowStretch(row, 1);

  TStackAndHistory::TRules rules;
  rules.Window = TStackWindow::TraderWindow;
  rules.NextColour = NextLevelColour;
  rules.HonoursInvertedPrices = true;
  rules.NameIndent = 1;
  rules.StackWidth = 250;
  rules.HistoryWidth = 260;
  // Asked at each draw or press rather than copied, so the lists follow a change of account
  // without being built again.
  rules.ActiveAccount = [this] { return GetActiveAccountID(); };
  rules.ConfirmCancel = [this](bool ask, const std::string& text) { return Confirm(ask, text); };
  rules.OnHistoryDoubleClick = [this] { lbHistoryDblClick(); };
  stackLists_ = new TStackAndHistory(DetailPanel, std::move(rules));
  lbStack = stackLists_->Stack;
  lbHistory = stackLists_->History;
  // Set on the lists themselves, because the drawing handlers take the font from there.
  for (QListWidget* l : {lbStack, lbHistory}) l->setFont(font);
  lbStack->setSelectionMode(QAbstractItemView::NoSelection);

  auto* trades = new QWidget(DetailPanel);
  trades->setObjectName("TradesPanel");
  auto* tradesLayout = new QVBoxLayout(trades);
  tradesLayout->setContentsMargins(0, 0, 0, 0);
  tradesLayout->setSpacing(0);
  TradesTab = new QTabBar(trades);
  TradesTab->setObjectName("TradesTab");
  TradesTab->setExpanding(false);
  TradesTab->setDrawBase(false);
  TradesTab->setFont(font);
  for (const char* caption : {"All", "Account", "Mine"}) TradesTab->addTab(caption);
  // 0 means no account or trader yet: FillTradeListBox does not fill such a tab until
  // SetTradesTabs has given it an id.
  for (int i = 0; i < TradesTab->count(); ++i) TradesTab->setTabData(i, 0u);
  auto* tradesList =
      new TDrawnList(trades, kTradeItemHeight,
                     [this](QPainter& p, int i, const QRect& r) { TradesLBDrawItem(p, i, r); });
  tradesList->OnDoubleClick = [this] { TradesLBDblClick(); };
  TradesLB = tradesList;
  TradesLB->setObjectName("TradesLB");
  TradesLB->setFont(font);
  // In a narrow window the other parts give way before the trades: every tab shows, and a line
  // has room for its time, the start of its description and its amount.
  TradesTab->setUsesScrollButtons(false);
  const QFontMetrics metrics(font);
  // The indents, scroll bar and frame are added so that both sample texts still fit inside the
  // viewport when the scroll bar shows.
  TradesLB->setMinimumWidth(
      metrics.horizontalAdvance(QString::fromLatin1(kTradeLineStart)) + kTradeTextGap +
      metrics.horizontalAdvance(QString::fromLatin1(kTradeAmountSample)) + 2 * kTradeTextIndent +
      TradesLB->verticalScrollBar()->sizeHint().width() + 2 * TradesLB->frameWidth());
  // With this policy Qt emits customContextMenuRequested, which is connected below to open the
  // menu.
  TradesLB->setContextMenuPolicy(Qt::CustomContextMenu);
  tradesLayout->addWidget(TradesTab);
  tradesLayout->addWidget(TradesLB, 1);
  TradesPopupMenu = new QMenu(this);
  TradesPopupMenu->setObjectName("TradesPopupMenu");
  Copy2 = TradesPopupMenu->addAction("Copy");
  Copy2->setObjectName("Copy2");

  auto* boxes = new TFitted<QWidget>(160, DetailPanel);
  boxes->setObjectName("AccountPanel");
  auto* boxesLayout = new QVBoxLayout(boxes);
  boxesLayout->setContentsMargins(0, 0, 0, 0);
  // The boxes were made elsewhere; here they change parent and get their place in the column.
  for (QComboBox* box : {cmbAccounts, cmbTrader}) {
    box->setParent(boxes);
    boxesLayout->addWidget(box);
  }
  boxesLayout->addStretch(1);
  btnMacro->setParent(boxes);
  boxesLayout->addWidget(btnMacro);
  btnMacro->hide();

  auto* detail = new QHBoxLayout(DetailPanel);
  detail->setContentsMargins(2, 2, 2, 2);
  detail->setSpacing(4);
  detail->addWidget(LabelPanel);
  detail->addWidget(lbStack);
  detail->addWidget(lbHistory);
  // The stretch gives the spare width to the trades, while the other parts keep to their size
  // hints.
  detail->addWidget(trades, 1);
  detail->addWidget(boxes);

  lblTimer = new QLabel("0:00:00", TopPanel);
  lblTimer->setObjectName("lblTimer");
  QFont clockFont = lblTimer->font();
  clockFont.setBold(true);
  clockFont.setPixelSize(19);
  lblTimer->setFont(clockFont);
  btnReset = new QPushButton("Reset", TopPanel);
  btnReset->setObjectName("btnReset");
  // The button gives way first in a narrow window; the clock keeps the room of its widest text
  // ("00:00:00" in its bold font), so that nothing is drawn over it.
  lblTimer->setMinimumWidth(QFontMetrics(clockFont).horizontalAdvance(QStringLiteral("00:00:00")) +
                            2 * lblTimer->margin() + 2);
  btnReset->setMinimumWidth(24);
  // Both go in front of what the panel holds already. Without a box layout there they stay
  // unplaced.
  if (auto* top = qobject_cast<QBoxLayout*>(TopPanel->layout())) {
    top->insertWidget(0, lblTimer);
    top->insertWidget(1, btnReset);
  }

  Timer1 = new QTimer(this);
  Timer1->setObjectName("Timer1");
  Timer1->setInterval(1000);

  // Connected after the tabs were added, because QTabBar emits currentChanged for its first tab,
  // at a time when the trades list does not exist yet.
  connect(TradesTab, &QTabBar::currentChanged, this, [this] { TradesTabChange(); });
  connect(TradesLB, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    // A scroll area reports the position relative to its viewport, so the viewport has to map it
    // to the screen.
    TradesPopupMenu->popup(TradesLB->viewport()->mapToGlobal(at));
  });
  connect(Copy2, &QAction::triggered, this, [this] { Copy2Click(); });
  connect(btnReset, &QPushButton::clicked, this, [this] { btnResetClick(); });
  connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
  // The first tick comes a second later and starts the first period, as ClockExpiry is still 0
  // then.
  Timer1->start();
}

// ---- Labels ------------------------------------------------------------------------------------

void TTraderClientForm::ShowDetailLabels(uint32_t securityId) {
  TBrokerAppClient* bc = Client();
  // Security 0, an unknown one and a missing client all end in blank labels.
  const TSecurityDefinition* def = bc != nullptr && securityId != 0
                                       ? bc->GetSecurityDefinitionDList()->FindElem(securityId)
                                       : nullptr;
  // One line each, elided to the panel: a record's text never sizes the window.
  const auto show = [](QLabel* l, const std::string& text) {
    ShowOneLineInRoom(*l, FromCp1252(text));
  };
  if (def == nullptr) {
    for (QLabel* l :
         {lblInstName, lblRefOb, lblRefEnt, lblISIN, lblLastBid, lblLastOffer, lblLastTrade}) {
      ShowOneLineInRoom(*l, QString());
    }
    return;
  }
  show(lblInstName, def->Description);
  show(lblRefOb, def->RefObligation);
  show(lblRefEnt, def->RefEntity);
  show(lblISIN, def->ISIN);
  if (const TSecurityMarketView* view = bc->GetSecurityMarketViewDList()->FindElem(securityId)) {
    show(lblLastBid,
         ShownNumberText(view->LastBidPrice) + "  " + ShownNumberText(view->LastBidYield));
    show(lblLastOffer,
         ShownNumberText(view->LastOfrPrice) + "  " + ShownNumberText(view->LastOfrYield));
    show(lblLastTrade,
         ShownNumberText(view->LastTradePrice) + "  " + ShownNumberText(view->LastTradeYield));
  } else {
    // Without a market view the labels are cleared, or they would go on showing the prices of the
    // security selected before.
    lblLastBid->clear();
    lblLastOffer->clear();
    lblLastTrade->clear();
  }
}

void TTraderClientForm::SetDetailArea(int col, int row) {
  LoggingToClient("SetDetailArea", [&] {
    if (TabSettings == nullptr) return;
    TBrokerAppClient* bc = Client();
    const TGridCellDescriptor d = Descriptor(col, row);
    const bool security = bc != nullptr && d.SecurityId != 0 &&
                          bc->GetSecurityDefinitionDList()->FindElem(d.SecurityId) != nullptr;
    // A cell without a known security selects 0, which blanks the labels and the history. The
    // trades list is left alone here, as it does not depend on the selection.
    TabSettings->SelectedSecID = security ? d.SecurityId : 0;
    ShowDetailLabels(TabSettings->SelectedSecID);
    FillStackListBox();
    FillHistoryListBox();
  });
}

// The refresh runs later, not inside the caller, so it can be asked for while a record is still in
// its list.
void TTraderClientForm::RequestDetailRefresh() { detailRefresh_->Request(); }

void TTraderClientForm::RefreshDetailArea() {
  LoggingToClient("SetDetailArea", [&] {
    // Without tab settings the labels keep their text, while the stack and history are emptied.
    // Unlike SetDetailArea, this fills the trades as well.
    if (TabSettings != nullptr) ShowDetailLabels(TabSettings->SelectedSecID);
    FillStackListBox();
    FillHistoryListBox();
    FillTradeListBox();
  });
}

// ---- Stack -------------------------------------------------------------------------------------

void TTraderClientForm::FillStackListBox() {
  LoggingToClient("FillStackListBox", [&] {
    if (Client() == nullptr || TabSettings == nullptr) {
      // Takes the header away too, whereas a fill without live orders leaves it standing.
      stackLists_->ClearStack();
      return;
    }
    stackLists_->FillStack(TabSettings->SelectedSecID);
  });
}

const std::vector<TStackLevel>& TTraderClientForm::StackRows() const { return stackLists_->Rows(); }

// ---- History -----------------------------------------------------------------------------------

void TTraderClientForm::FillHistoryListBox() {
  LoggingToClient("FillHistoryListBox", [&] {
    stackLists_->FillHistory(TabSettings != nullptr ? TabSettings->SelectedSecID : 0);
  });
}

std::optional<THistoryLine> TTraderClientForm::HistoryLine(int index) {
  return stackLists_->HistoryLine(index);
}

void TTraderClientForm::lbHistoryDblClick() {
  LoggingToClient("lbHistoryDblClick", [&] {
    // The selected security decides what opens, not the event under the mouse.
    if (TabSettings != nullptr && TabSettings->SelectedSecID != 0) {
      TAssetHistoryForm::Execute(TabSettings->SelectedSecID, this);
    }
  });
}

void TTraderClientForm::OnNewTradeEvent(const TTradeEvent* event, bool deleted) {
  LoggingToClient("OnNewTradeEvent", [&] {
    if (event == nullptr) return;
    const bool selected = TabSettings != nullptr && TabSettings->SelectedSecID != 0 &&
                          event->SecurityId == TabSettings->SelectedSecID;
    if (deleted) {
      // Still in its list: the lists are rebuilt once it has gone.
      if (selected || IsFinishedTrade(*event)) RequestDetailRefresh();
      return;
    }
    if (selected) FillHistoryListBox();
    // A trade that is begun but not done leaves the trades list as it is. Passing the EventID
    // spares the rebuild when the current tab would not show the trade.
    if (IsFinishedTrade(*event)) FillTradeListBox(event->EventID);
  });
}

// ---- Trades ------------------------------------------------------------------------------------

bool TTraderClientForm::TradeMatchesTab(const TTradeEvent& event) {
  TBrokerAppClient* bc = Client();
  if (bc == nullptr) return false;
  TUserInfoClientDList& users = *bc->GetUserInfoDList();
  const TUserInfo* buyer = users.FindElem(event.BuyerTraderDLSUserId);
  const TUserInfo* seller = users.FindElem(event.SellerTraderDLSUserId);
  // A trade with an unknown buyer or seller matches no tab, the one for everyone's trades
  // included.
  if (buyer == nullptr || seller == nullptr) return false;
  const int tab = TradesTab->currentIndex();
  // An account id on the account tab and a user id on the trader tab, as SetTradesTabs stored
  // them. One matching side is enough, so a trade is listed whether the account or trader bought
  // or sold.
  const uint32_t held = TradesTab->tabData(tab).toUInt();
  if (tab == kAccountTab)
    return buyer->DefaultAccountId == held || seller->DefaultAccountId == held;
  if (tab == kTraderTab) return buyer->DLSUserId == held || seller->DLSUserId == held;
  return true;
}

void TTraderClientForm::FillTradeListBox(uint32_t tradeEventId) {
  LoggingToClient("FillTradeListBox", [&] {
    TBrokerAppClient* bc = Client();
    if (bc == nullptr) return;
    const int tab = TradesTab->currentIndex();
    if (tab != kAllTab && TradesTab->tabData(tab).toUInt() == 0) return;
    TTradeEventClientDList& events = *bc->GetTradeEventDList();
    // An id other than 0 asks for a rebuild only if that trade belongs on the current tab;
    // otherwise the list stays untouched. A match rebuilds the whole list rather than adding one
    // line, and id 0 rebuilds it without this test.
    if (tradeEventId != 0) {
      const TTradeEvent* event = events.FindElem(tradeEventId);
      if (event == nullptr || !TradeMatchesTab(*event)) return;
    }
    TradesLB->clear();
    // The whole part of a time is its day, so this is last midnight: at 45000.6 it is 45000, and
    // an event at 45000.1 is listed while one at 44999.9 is not.
    const TDateTime today = std::floor(Now());
    // Runs from the end, so the last event of the client's list becomes the top line.
    for (int i = events.Count() - 1; i >= 0; --i) {
      const TTradeEvent* e = events.Item(i);
      // The negated comparison also leaves out a time that is not a number, which "<" would let
      // through.
      if (e == nullptr || e->IsDeleted || !(e->EventTime >= today) || !IsFinishedTrade(*e)) {
        continue;
      }
      if (!TradeMatchesTab(*e)) continue;
      auto* item = new QListWidgetItem(
          QString::fromLatin1(FormatDateTimeOr("hh:nn:ss", e->EventTime, kUnshown)));
      // The drawn line comes from this key through TradeLine, not from the item's text.
      item->setData(kItemKeyRole, e->EventID);
      TradesLB->addItem(item);
    }
  });
}

void TTraderClientForm::SetTradesTabs() {
  LoggingToClient("SetTradesTabs", [&] {
    if (const TTradingAccount* account = GetActiveAccount()) {
      SetTabLine(*TradesTab, kAccountTab, FromCp1252(account->ShortName));
      // This id, not the caption, is what TradeMatchesTab compares. Without an active account the
      // tab keeps its former caption and id, and the trader's tab below works the same way.
      TradesTab->setTabData(kAccountTab, account->AccountId);
    }
    if (const TUserInfo* trader = GetActiveTrader()) {
      SetTabLine(*TradesTab, kTraderTab, FromCp1252(trader->UserName));
      TradesTab->setTabData(kTraderTab, trader->DLSUserId);
    }
    // Comes last, so that the list is filtered by the ids just stored.
    FillTradeListBox();
  });
}

void TTraderClientForm::TradesTabChange() { FillTradeListBox(); }

void TTraderClientForm::TradesLBDblClick() {
  LoggingToClient("TradesLBDblClick", [&] {
    TBrokerAppClient* bc = Client();
    const QListWidgetItem* item = TradesLB->currentItem();
    if (bc == nullptr || item == nullptr) return;
    const TTradeEvent* event =
        bc->GetTradeEventDList()->FindElem(item->data(kItemKeyRole).toUInt());
    // The event may have left the client's list since its line was added.
    if (event == nullptr) return;
    TDealBlotterForm::Create(this, event->DealRecordId);
  });
}

std::optional<TTraderClientForm::TTradeLine> TTraderClientForm::TradeLine(int index) {
  TBrokerAppClient* bc = Client();
  const QListWidgetItem* item = TradesLB->item(index);
  if (bc == nullptr || item == nullptr) return std::nullopt;
  const TTradeParties p = PartiesOf(*bc, item->data(kItemKeyRole).toUInt());
  // Without a line TradesLBDrawItem leaves just the row's stripe.
  if (p.Event == nullptr || p.Security == nullptr) return std::nullopt;
  const TTradeEvent& e = *p.Event;
  TTradeLine line;
  const std::string time = FormatDateTimeOr("hh:nn:ss", e.EventTime, kUnshown);
  // An amount shown as 10 at a price shown as 99.5 gives " 10M @ 99.5", and the first tab adds "
  // H" or " T" to it.
  line.Amount = " " + ShownNumberText(e.Amount) + "M @ " + PriceOrYield(e.Price, e.Yield);
  if (TradesTab->currentIndex() == kAllTab) {
    line.Left = time + "  " + p.Security->Description;
    line.Amount += e.IsBid ? " H" : " T";
    return line;
  }
  const auto [side, party] = SideAndCounterparty(p, GetActiveAccountID());
  // The other tabs name the counterparty, so a trade whose counterparty has no known account gives
  // no line.
  if (party == nullptr) return std::nullopt;
  line.Left = time + "  " + side + " " + p.Security->Description;
  line.Party = party->ShortName;
  return line;
}

void TTraderClientForm::TradesLBDrawItem(QPainter& painter, int Index, const QRect& Rect) {
  LoggingToClient("TradesLBDrawItem", [&] {
    // Painted before the line is looked up, so that a row without one is still covered.
    painter.fillRect(Rect, Index % 2 == 1 ? kCream : kWhite);
    painter.setPen(Qt::black);
    const std::optional<TTradeLine> line = TradeLine(Index);
    if (!line) return;
    const QFont& font = TradesLB->font();
    painter.setFont(font);
    const QFontMetrics metrics(font);
    // The baseline that centres the text in the row: for a row of 16 at y 0, a font height of 14
    // and an ascent of 11 it is 0 + 1 + 11 = 12.
    const int y = Rect.y() + (Rect.height() - metrics.height()) / 2 + metrics.ascent();
    const int right = Rect.x() + Rect.width() - kTradeTextIndent;
    const auto advance = [&](const std::string& text) {
      return metrics.horizontalAdvance(FromCp1252(text));
    };
    // Each text keeps to its space; a long description is cut short with an ellipsis.
    const auto drawIn = [&](int x, int end, const std::string& text) {
      painter.drawText(x, y, ElidedLine(FromCp1252(text), metrics, std::max(end - x, 0)));
    };
    const int left = Rect.x() + kTradeTextIndent;
    if (TradesTab->currentIndex() == kAllTab) {
      // The amount keeps to the row, elided at its end rather than cut at its start.
      const QString shownAmount =
          ElidedLine(FromCp1252(line->Amount), metrics, std::max(right - left, 0));
      const int amountWidth = metrics.horizontalAdvance(shownAmount);
      // Where the amount's room starts. The sample's width is the least it takes, so that
      // descriptions end at the same place in rows with short amounts. With right at 300, a sample
      // of 90 and an amount of 70, the room starts at 210, the description ends by 206 and the
      // amount is drawn at 230.
      const int amount = right - std::max(amountWidth, advance(kTradeAmountSample));
      drawIn(left, amount - kTradeTextGap, line->Left);
      painter.drawText(right - amountWidth, y, shownAmount);
      return;
    }
    const int middle = Rect.x() + Rect.width() / 2;
    // The counterparty's column is as wide as eight X. The left text ends 4 pixels before the
    // middle, and the amount starts at the middle and ends 4 before this column.
    const int party = right - advance("XXXXXXXX");
    drawIn(left, middle - 4, line->Left);
    drawIn(middle, party - 4, line->Amount);
    // A short name is right-aligned and a long one starts at the column's edge and is cut: with
    // right at 300 and party at 228, a name 40 wide starts at 260 and one 100 wide at 228.
    drawIn(std::max(party, right - advance(line->Party)), right, line->Party);
  });
}

void TTraderClientForm::Copy2Click() {
  LoggingToClient("Copy2Click", [&] {
    TBrokerAppClient* bc = Client();
    if (bc == nullptr) return;
    const int tab = TradesTab->currentIndex();
    // The text opens with the tab's caption; each trade follows as one line of fields with tabs
    // between them, and "\r" ends a line.
    std::string text = ToCp1252(TradesTab->tabText(tab)) + "\r";
    const uint32_t active = GetActiveAccountID();
    for (int i = 0; i < TradesLB->count(); ++i) {
      const TTradeParties p = PartiesOf(*bc, TradesLB->item(i)->data(kItemKeyRole).toUInt());
      // A trade whose event or security has gone is left out, and the copy goes on with the next.
      if (p.Event == nullptr || p.Security == nullptr) continue;
      // A trade of an unknown party ends the copy; the clipboard keeps what it had.
      if (p.Buyer == nullptr || p.Seller == nullptr || p.BuyerAccount == nullptr ||
          p.SellerAccount == nullptr) {
        return;
      }
      const TTradeEvent& e = *p.Event;
      const std::string time = FormatDateTimeOr("hh:nn:ss", e.EventTime, kUnshown);
      std::vector<std::string> items;
      if (tab == kAllTab) {
        items = {time, p.Security->Description, ShownNumberText(e.Amount), ShownNumberText(e.Price),
                 e.IsBid ? "H" : "T"};
      } else {
        // party is not nullptr here, since both accounts were tested above.
        const auto [side, party] = SideAndCounterparty(p, active);
        items = {time,
                 side,
                 p.Security->Description,
                 ShownNumberText(e.Amount) + "M",
                 ShownNumberText(e.Price),
                 party->ShortName};
      }
      for (size_t k = 0; k < items.size(); ++k) text += (k > 0 ? "\t" : "") + items[k];
      text += "\r";
    }
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(FromCp1252(text));
  });
}

// ---- Clock -------------------------------------------------------------------------------------

void TTraderClientForm::Timer1Timer() {
  LoggingToClient("Timer1Timer", [&] {
    TBrokerAppClient* bc = Client();
    if (bc == nullptr) return;
    const TDateTime now = Now();
    // ClockExpiry starts at 0, so the first tick comes in here as well.
    if (now > bc->ClockExpiry) {
      // A period that ran out between two ticks still withdraws its orders, once; the run's
      // first tick (no period yet) only starts one.
      if (bc->ClockExpiry != 0 && !ClockWithdrawn) {
        // Set before the orders are withdrawn, so that a tick arriving meanwhile does not withdraw
        // them again.
        ClockWithdrawn = true;
        RemoveAllMyOrders();
      }
      // Comes after the withdrawal, because it clears ClockWithdrawn for the new period. When the
      // user has no valid duration it returns early; the expiry then stays in the past and later
      // ticks come here again, but the flag is still set and stops a second withdrawal.
      btnResetClick();
      return;
    }
    // Whole seconds left, 64-bit: a period may last longer than 18 hours.
    const int64_t left = std::llround((bc->ClockExpiry - now) * kMillisecondsPerDay) / 1000;
    lblTimer->setText(
        QString::fromStdString(FormatFloat("00", static_cast<double>(left / 3600)) + ":" +
                               FormatFloat("00", static_cast<double>(left / 60 % 60)) + ":" +
                               FormatFloat("00", static_cast<double>(left % 60))));
    QPalette palette = lblTimer->palette();
    // Red for the last 29 seconds, yellow from 30 to 299, black from 300 on.
    palette.setColor(QPalette::WindowText,
                     left <= 29 ? QColor(Qt::red) : (left > 299 ? QColor(Qt::black) : kYellow));
    lblTimer->setPalette(palette);

    const TUserInfo* user = bc->LocalUserInfo();
    // With 2 warning minutes the first tick showing 119 seconds or less gets here.
    if (user != nullptr && user->WarnExpiration && !ClockWarned &&
        left < static_cast<int64_t>(user->WarnExpirationMinutes) * 60) {
      // Set even if the user turns out to have no live order, so the orders are searched once in a
      // period and not at each later tick.
      ClockWarned = true;
      const uint32_t own = bc->DLSUserId;
      TOrderClientDList& orders = *bc->GetOrderDList();
      bool live = false;
      for (int i = orders.Count() - 1; i >= 0 && !live; --i) {
        const TOrder* order = orders.Item(i);
        live = order != nullptr && order->IsLive && order->OperatorDLSUserId == own;
      }
      // Posted: every window's clock keeps ticking while the box is open.
      if (live) {
        TMessageBoxRequest box;
        box.Kind = TMessageBoxKind::Warning;
        box.Caption = "Warning";
        box.Text = "Clock will expire soon";
        PostMessageBox(std::move(box));
      }
    }
    // Reached in the last second before the expiry. If no tick falls in that second, the branch
    // for a past expiry withdraws the orders instead.
    if (left == 0 && !ClockWithdrawn) {
      ClockWithdrawn = true;
      RemoveAllMyOrders();
    }
  });
}

void TTraderClientForm::btnResetClick() {
  LoggingToClient("btnResetClick", [&] {
    TBrokerAppClient* bc = Client();
    const TUserInfo* user = bc != nullptr ? bc->LocalUserInfo() : nullptr;
    // A duration of 0 leaves the clock off: ClockExpiry is not touched.
    if (user == nullptr || user->ClockDurationMinutes == 0) return;
    if (user->ClockDurationMinutes > kMaxClockMinutes) {
      // The default, no clock, rather than a period that no label shows and that warns at once.
      LogOnce("ClockDurationMinutes " + std::to_string(user->ClockDurationMinutes) +
              " is out of range (at most " + std::to_string(kMaxClockMinutes) +
              "): the clock stays off");
      return;
    }
    // Minutes turned into the days that times are counted in: 90 minutes are 90 / 1440 = 0.0625.
    bc->ClockExpiry = Now() + static_cast<double>(user->ClockDurationMinutes) / (24 * 60);
    // Cleared before the tick, which may give the new period's warning at once.
    ClockWarned = false;
    ClockWithdrawn = false;
    // Shows the new time at once rather than at the next tick. The expiry now lies at least a
    // minute ahead, so this call does not come back here.
    Timer1Timer();
  });
}

void TTraderClientForm::RemoveAllMyOrders() {
  LoggingToClient("RemoveAllMyOrders", [&] {
    TBrokerAppClient* bc = Client();
    if (bc == nullptr) return;
    const uint32_t own = bc->DLSUserId;
    TOrderClientDList& orders = *bc->GetOrderDList();
    // Keys first: a key search reorders the list.
    std::vector<uint32_t> ids;
    for (int i = orders.Count() - 1; i >= 0; --i) {
      const TOrder* order = orders.Item(i);
      // Own orders are those whose operator is the client's user, whatever account they belong to.
      if (order != nullptr && order->IsLive && order->OperatorDLSUserId == own) {
        ids.push_back(order->OrderId);
      }
    }
    for (uint32_t id : ids) {
      TOrder* order = orders.FindElem(id);
      // Looked up and tested again for each id, since the order may have gone or ended since the
      // ids were collected.
      if (order != nullptr && order->IsLive) bc->CancelOrder(order);
    }
  });
}
