#include "trader/traderwindow/TraderClientFm.h"

// How a trader acts in the grid: clicks, typed prices, keys and speed keys, and the orders they
// send.
//
// Every question (Confirm, ConfirmPercent) runs a nested event loop, in which a list message may
// free any record: what a question asks about is copied first, and after it everything is found
// again by key; what is sent is what was asked, and nothing is sent when it has gone.

#include <QApplication>
#include <QComboBox>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTableView>
#include <array>
#include <cmath>

#include "backoffice/instruments/InstrumentEditorFm.h"
#include "broker/BrokerAppClient.h"
#include "desktop/MainServices.h"
#include "desktop/ShownText.h"
#include "desktop/SlotGuards.h"
#include "desktop/TraderServices.h"
#include "framework/text/NumberText.h"
#include "framework/text/TextConvert.h"
#include "platform/WinText.h"
#include "trader/orders/OffFm.h"
#include "trader/traderwindow/MessageFm.h"
#include "trader/traderwindow/PriceInput.h"

namespace {

// The message window shows a carriage return as a line break.
constexpr char kCR = '\r';
constexpr const char* kMissingAccountOrTrader = "Missing Account or Trader";
constexpr const char* kInvalidInput = "Invalid Input";
// How far below the selected cell the message window opens, in pixels.
constexpr int kMessageBelowCell = 50;

constexpr std::array<std::string TSpeedKeys::*, 12> kSpeedKeyFields = {
    &TSpeedKeys::Key1, &TSpeedKeys::Key2,  &TSpeedKeys::Key3,  &TSpeedKeys::Key4,
    &TSpeedKeys::Key5, &TSpeedKeys::Key6,  &TSpeedKeys::Key7,  &TSpeedKeys::Key8,
    &TSpeedKeys::Key9, &TSpeedKeys::Key10, &TSpeedKeys::Key11, &TSpeedKeys::Key12};

// The letters that run speed keys, and the number of the key each runs.
struct TSpeedLetter {
  int Key;
  int Number;
};
constexpr TSpeedLetter kSpeedLetters[] = {{Qt::Key_A, 1},  {Qt::Key_C, 2},  {Qt::Key_F, 3},
                                          {Qt::Key_B, 4},  {Qt::Key_E, 5},  {Qt::Key_G, 6},
                                          {Qt::Key_I, 7},  {Qt::Key_S, 8},  {Qt::Key_U, 9},
                                          {Qt::Key_R, 10}, {Qt::Key_Y, 11}, {Qt::Key_V, 12}};

// A speed key's value as an integer; nothing for any other text.
std::optional<int64_t> SpeedKeyValue(const std::string& value) {
  return ReadInteger(Trim(value)).Whole();
}

bool IsOwnPriceKind(TGridCellKind kind) { return kind == ckBltBidPrc || kind == ckBltOfrPrc; }

bool IsBroker(TBrokerAppClient& bc) {
  const TUserInfo* user = bc.LocalUserInfo();
  return user != nullptr && user->IsBroker;
}

// Renews the text of the box's item holding data; false when no item holds it.
bool RenewItemText(QComboBox& box, uint32_t data, const std::string& text) {
  const int listed = box.findData(data);
  if (listed < 0) return false;
  box.setItemText(listed, ShortLine(FromCp1252(text)));
  return true;
}

// A caption shows "&" as itself, not as a mnemonic.
QString Caption(const std::string& text) { return CaptionLine(FromCp1252(text)); }

// The grid's cell editor. It is a child of the grid's viewport, so a key it left would travel up
// to the grid, whose key handling hands keys to the open editor: the two would pass the key back
// and forth until the stack overflows. A key the editor does not take (a modifier alone, a
// function key, the page keys) is dropped here, once.
class TGridEditor : public QLineEdit {
 public:
  using QLineEdit::QLineEdit;

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    QLineEdit::keyPressEvent(event);
    event->accept();
  }
  void keyReleaseEvent(QKeyEvent* event) override {
    QLineEdit::keyReleaseEvent(event);
    event->accept();
  }
};

}  // namespace

// Takes the grid's keys before the view acts on them (its edit triggers are off, and its
// keyboard search would move the cursor by typed letters), the viewport's presses, and the
// editor's keys and focus loss.
class TTraderClientForm::TGridInput : public QObject {
 public:
  explicit TGridInput(TTraderClientForm& form) : form_(form) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == form_.sg && event->type() == QEvent::KeyPress) {
      return GridKey(static_cast<QKeyEvent&>(*event));
    }
    if (watched == form_.sg->viewport()) {
      if (event->type() == QEvent::MouseButtonPress) {
        GridPress(static_cast<QMouseEvent&>(*event));
      } else if (event->type() == QEvent::MouseButtonDblClick) {
        LoggingToClient("sgDblClick", [&] {
          if (!OpenInstrumentEditor()) form_.ShowEditor(form_.sgGetEditTextAtCursor(), false);
        });
      }
      return false;
    }
    if (watched == form_.sgEditor) {
      if (event->type() == QEvent::KeyPress) return EditorKey(static_cast<QKeyEvent&>(*event));
      if (event->type() == QEvent::FocusOut) EditorFocusOut(static_cast<QFocusEvent&>(*event));
    }
    return false;
  }

 private:
  // A broker administrator's double click on a security's name opens the instrument editor on
  // it; false for any other cell or user.
  bool OpenInstrumentEditor() {
    TBrokerAppClient* bc = form_.Client();
    const TUserInfo* user = bc != nullptr ? bc->LocalUserInfo() : nullptr;
    if (user == nullptr || !user->IsBroker || !user->CanPerformAdminFunctions) return false;
    const TGridCellPos at = form_.CurrentCell();
    const TGridCellDescriptor cell = form_.Descriptor(at.Col, at.Row);
    if (cell.RowKind != rkSecurity || cell.CellKind != ckName) return false;
    const TSecurityDefinition* security =
        bc->GetSecurityDefinitionDList()->FindElem(cell.SecurityId);
    if (security == nullptr) return false;
    TInstrumentEditorForm::Execute(security);
    return true;
  }

  bool GridKey(QKeyEvent& key) {
    // Keys meant for the open editor (a test, or a click that gave the grid the focus back). The
    // editor takes or drops every key, so none comes back here.
    if (form_.editTarget_) {
      QKeyEvent copy(key.type(), key.key(), key.modifiers(), key.text(), key.isAutoRepeat());
      QCoreApplication::sendEvent(form_.sgEditor, &copy);
      return true;
    }
    bool handled = false;
    LoggingToClient("sgKeyDown", [&] { handled = form_.sgKeyDown(key.key(), key.modifiers()); });
    if (handled) return true;
    if (key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter) {
      form_.sgExit();
      return true;
    }
    if (key.key() == Qt::Key_F2) {
      LoggingToClient("sgKeyPress",
                      [&] { form_.ShowEditor(form_.sgGetEditTextAtCursor(), false); });
      return true;
    }
    const QString text = key.text();
    if (key.modifiers() & (Qt::ControlModifier | Qt::AltModifier)) return false;
    if (text.size() != 1 || !text.at(0).isPrint()) return false;
    // "-" and "+" are keys, never typed; any other character starts an edit where one may be
    // made, and is dropped elsewhere.
    if (text != "-" && text != "+") {
      LoggingToClient("sgKeyPress", [&] { form_.ShowEditor(ToCp1252(text), true); });
    }
    return true;
  }

  bool EditorKey(QKeyEvent& key) {
    switch (key.key()) {
      case Qt::Key_Return:
      case Qt::Key_Enter:
        form_.sgExit();
        return true;
      case Qt::Key_Escape:
        form_.CancelEdit();
        return true;
      case Qt::Key_Left:
      case Qt::Key_Right:
      case Qt::Key_Up:
      case Qt::Key_Down:
        LoggingToClient("sgKeyDown", [&] { LeaveByArrow(key.key()); });
        return true;
      default:
        break;
    }
    return key.text() == "-" || key.text() == "+";
  }

  // An arrow in the editor submits and moves the cursor one cell, where there is one.
  void LeaveByArrow(int key) {
    const TGridCellPos from = form_.CurrentCell();
    if (std::optional<TPendingEdit> edit = form_.TakePendingEdit()) form_.SubmitOrder(*edit);
    if (!from.Valid()) return;
    TGridCellPos to = from;
    if (key == Qt::Key_Left) --to.Col;
    if (key == Qt::Key_Right) ++to.Col;
    if (key == Qt::Key_Up) --to.Row;
    if (key == Qt::Key_Down) ++to.Row;
    if (form_.layout_.Holds(to.Col, to.Row)) form_.SetCurrentCell(to);
  }

  // Focus moving to another widget of the window submits. Losing it to another window or to a
  // pop-up does not: the edit stays pending for the trader's return.
  void EditorFocusOut(const QFocusEvent& event) {
    const Qt::FocusReason reason = event.reason();
    if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason ||
        reason == Qt::MenuBarFocusReason || !form_.editTarget_) {
      return;
    }
    std::optional<TPendingEdit> edit = form_.TakePendingEdit();
    if (!edit) return;
    // Submitted once the focus change is over, so that no question opens inside it.
    QMetaObject::invokeMethod(
        &form_,
        [form = &form_, edit = *edit] {
          LoggingToClient("sgExit", [&] {
            form->SubmitOrder(edit);
            const TGridCellPos current = form->CurrentCell();
            form->SetDetailArea(current.Col, current.Row);
          });
        },
        Qt::QueuedConnection);
  }

  // A press acts after the view has selected the cell, as on the next pass of the event loop;
  // when a fill has changed the cell meanwhile, nothing happens.
  void GridPress(const QMouseEvent& event) {
    // Only the left button acts: the right one opens the grid's menu and must never trade.
    if (event.button() != Qt::LeftButton) return;
    const QPoint at = event.position().toPoint();
    const QModelIndex index = form_.sg->indexAt(at);
    if (!index.isValid()) return;
    const TGridCellPos cell{index.column(), index.row()};
    const TGridCellDescriptor pressed = form_.layout_.At(cell.Col, cell.Row);
    QMetaObject::invokeMethod(
        &form_,
        [form = &form_, cell, pressed, x = at.x()] {
          if (!(form->layout_.At(cell.Col, cell.Row) == pressed)) return;
          LoggingToClient("sgMouseDown", [&] { form->MouseDownAt(cell, x); });
        },
        Qt::QueuedConnection);
  }

  TTraderClientForm& form_;
};

// ---- Creation and observers --------------------------------------------------------------------

void TTraderClientForm::CreateEntryControls() {
  ExecuteOff = [](uint32_t accountId, int32_t groupId, QWidget* parent) {
    TOffForm::Execute(accountId, groupId, parent);
  };
  sgEditor = new TGridEditor(sg->viewport());
  sgEditor->setObjectName("sgEditor");
  sgEditor->setFrame(false);
  sgEditor->hide();
  QPushButton** buttons[] = {&btnSK1, &btnSK2, &btnSK3, &btnSK4, &btnSK5, &btnSK6};
  for (int i = 0; i < 6; ++i) {
    auto* button = new QPushButton(DetailPanel);
    button->setObjectName(QString("btnSK%1").arg(i + 1));
    button->hide();
    if (QLayout* layout = DetailPanel->layout()) layout->addWidget(button);
    connect(button, &QPushButton::clicked, this, [this, i] { btnSKClick(i + 1); });
    *buttons[i] = button;
  }
  gridInput_ = std::make_unique<TGridInput>(*this);
  sg->installEventFilter(gridInput_.get());
  sg->viewport()->installEventFilter(gridInput_.get());
  sgEditor->installEventFilter(gridInput_.get());
  LoggingToClient("FormCreate", [&] {
    TBrokerAppClient* bc = Client();
    if (bc != nullptr && IsBroker(*bc)) SetUpSpeedKeys();
  });
}

void TTraderClientForm::AttachEntryObservers() {
  TBrokerAppClient* bc = Client();
  if (bc == nullptr) return;
  std::unique_ptr<TDListView> users = bc->GetUserInfoDList()->CreateView();
  users->OnElemAdded = users->OnElemUpdated = [this](TDListView*, TSerializable* elem) {
    OnUserDListChange(dynamic_cast<TUserInfo*>(elem));
  };
  views_.push_back(std::move(users));
  std::unique_ptr<TDListView> accounts = bc->GetTradingAccountDList()->CreateView();
  accounts->OnElemAdded = accounts->OnElemUpdated = [this](TDListView*, TSerializable* elem) {
    OnAcctDListChange(dynamic_cast<TTradingAccount*>(elem));
  };
  views_.push_back(std::move(accounts));
  std::unique_ptr<TDListView> keys = bc->GetSpeedKeysDList()->CreateView();
  keys->OnElemAdded = keys->OnElemUpdated = [this](TDListView*, TSerializable* elem) {
    OnSKChange(dynamic_cast<TSpeedKeys*>(elem));
  };
  views_.push_back(std::move(keys));
}

// ---- Questions and notes -----------------------------------------------------------------------

QPoint TTraderClientForm::MessagePlace() {
  const QModelIndex current = sg->currentIndex();
  const QRect cell = current.isValid() ? sg->visualRect(current) : QRect(0, 0, 0, 0);
  const QPoint below = sg->viewport()->mapToGlobal(QPoint(cell.x(), cell.y() + cell.height()));
  return {below.x(), below.y() + kMessageBelowCell};
}

bool TTraderClientForm::Confirm(bool ask, const std::string& text) {
  if (!ask) return true;
  bool yes = false;
  LoggingToClient("Confirm", [&] {
    const QPoint at = MessagePlace();
    yes = TMessageForm::Execute(text, at.y(), at.x(), false);
  });
  return yes;
}

void TTraderClientForm::ShowError(const std::string& text) {
  LoggingToClient("ShowError", [&] {
    if (Trim(text).empty()) return;
    const QPoint at = MessagePlace();
    TMessageForm::Execute(text, at.y(), at.x(), true);
  });
}

bool TTraderClientForm::ConfirmPercent(const TSecurityMarketView* view, bool isBid,
                                       const std::string& price) {
  bool result = false;
  LoggingToClient("ConfirmPercent", [&] {
    if (view == nullptr) {
      LogToClient("ConfirmPercent called with mkt = nil");
      return;
    }
    TBrokerAppClient* bc = Client();
    const TUserInfo* user = bc != nullptr ? bc->LocalUserInfo() : nullptr;
    result = true;
    if (user == nullptr || !user->WarnDifference) return;
    const std::string& best = isBid ? view->BidPriceStr : view->OfrPriceStr;
    const std::string& last = isBid ? view->LastBidPrice : view->LastOfrPrice;
    const std::string reference = best.empty() ? last : best;
    if (Trim(reference).empty()) return;
    const std::optional<double> ref = TryStrToFloat(reference);
    const std::optional<double> value = TryStrToFloat(price);
    if (!ref || !value) return;
    const uint32_t percent = user->WarnDifferencePcnt;
    // A reference of 0 gives no ratio: the trader is asked. Measured from the reference's size,
    // so that a negative reference warns as well.
    if (*ref == 0 || std::fabs(*ref - *value) / std::fabs(*ref) > percent / 100.0) {
      result = Confirm(true, std::string("The ") + (isBid ? "Bid" : "Offer") +
                                 " rate is greater than " + std::to_string(percent) +
                                 "% from the rate of reference." + kCR + "Continue?");
    }
  });
  return result;
}

std::optional<TTraderClientForm::TOrderParties> TTraderClientForm::OrderParties() {
  const TTradingAccount* account = GetActiveAccount();
  const TUserInfo* trader = GetActiveTrader();
  if (account == nullptr || trader == nullptr) {
    ShowError(kMissingAccountOrTrader);
    return std::nullopt;
  }
  return TOrderParties{account->AccountId, trader->DLSUserId};
}

// ---- Clicks ------------------------------------------------------------------------------------

void TTraderClientForm::sgMouseDown(Qt::MouseButton button, int x, int y) {
  LoggingToClient("sgMouseDown", [&] {
    if (button != Qt::LeftButton) return;
    const QModelIndex index = sg->indexAt(QPoint(x, y));
    if (index.isValid()) MouseDownAt({index.column(), index.row()}, x);
  });
}

void TTraderClientForm::MouseDownAt(TGridCellPos cell, int x) {
  TBrokerAppClient* bc = Client();
  const TGridCellDescriptor d = layout_.At(cell.Col, cell.Row);
  if (d.Empty() || bc == nullptr) return;
  if (d.IsOffCell) {
    if (ExecuteOff) ExecuteOff(GetActiveAccountID(), static_cast<int32_t>(d.GroupId), this);
    return;
  }
  if (bc->MarketState == 2) return;
  const QRect rect = sg->visualRect(sg->model()->index(cell.Row, cell.Col));
  if (d.RowKind == rkGroup && d.CellKind == ckName) {
    if (x < rect.x() + QFontMetrics(sg->font()).horizontalAdvance("-  ")) ToggleGroup(d);
    return;
  }
  if (d.RowKind != rkSecurity) return;
  const TSecurityMarketView* view = bc->GetSecurityMarketViewDList()->FindElem(d.SecurityId);
  if (view == nullptr) return;
  // The squares are as wide as the row is high.
  const int square = rect.height();
  const bool leftSquare = x < rect.x() + square;
  const bool rightSquare = x > rect.x() + rect.width() - square;
  switch (d.CellKind) {
    case ckMktBidPrc:
      if (leftSquare && bc->AllowTrading && !Trim(view->BidSizeStr).empty()) {
        HitOrLift(d.SecurityId, false);
      }
      break;
    case ckMktOfrPrc:
      if (rightSquare && bc->AllowTrading && !Trim(view->OfrSizeStr).empty()) {
        HitOrLift(d.SecurityId, true);
      }
      break;
    case ckBltBidCancel:
      if (leftSquare) CancelOwnOrder(d.SecurityId, true);
      break;
    case ckBltOfrCancel:
      if (rightSquare) CancelOwnOrder(d.SecurityId, false);
      break;
    default:
      break;
  }
}

void TTraderClientForm::ToggleGroup(const TGridCellDescriptor& d) {
  if (TabSettings == nullptr) return;
  std::string list;
  bool toggled = false;
  for (const int32_t entry : GroupIdEntries(TabSettings->GroupIDString)) {
    std::string text = std::to_string(entry);
    if (!toggled && static_cast<uint64_t>(std::llabs(static_cast<int64_t>(entry))) == d.GroupId) {
      toggled = true;
      text = (d.Expanded ? "" : "-") + std::to_string(d.GroupId);
    }
    list += (list.empty() ? "" : ",") + text;
  }
  TabSettings->GroupIDString = list;
  FillGrid(true);
}

void TTraderClientForm::HitOrLift(uint32_t securityId, bool isBuy) {
  TBrokerAppClient* bc = Client();
  const TSecurityMarketView* view = bc->GetSecurityMarketViewDList()->FindElem(securityId);
  const TSecurityDefinition* def = bc->GetSecurityDefinitionDList()->FindElem(securityId);
  if (view == nullptr || def == nullptr) return;
  // No trading with the own best price.
  if (GetActiveAccountID() == (isBuy ? view->OfrAcctID : view->BidAcctID)) return;
  const std::optional<TOrderParties> parties = OrderParties();
  if (!parties) return;
  // The amount sent is the one asked about; the record keeps its empty DefaultAmount.
  const std::string amount = EffectiveDefaultAmount(*def);
  const std::string price = isBuy ? view->OfrPriceStr : view->BidPriceStr;
  // A market whose price cannot be read is refused before the trader is asked about it.
  if (const std::string unreadable = TBrokerAppClient::UnreadablePrice(price);
      !unreadable.empty()) {
    ShowError(unreadable);
    return;
  }
  const TUserInfo* user = bc->LocalUserInfo();
  const bool ask = user != nullptr && user->ConfirmBuySell;
  if (!Confirm(ask, std::string(isBuy ? "Buy " : "Sell ") + kCR + def->BoardLabel + kCR + amount +
                        " @ " + price)) {
    return;
  }
  def = bc->GetSecurityDefinitionDList()->FindElem(securityId);
  const TTradingAccount* account = bc->GetTradingAccountDList()->FindElem(parties->AccountId);
  const TUserInfo* trader = bc->GetUserInfoDList()->FindElem(parties->TraderId);
  if (def == nullptr || account == nullptr || trader == nullptr) return;
  std::string error;
  bc->CreateNewOrder(def, isBuy, true, true, account, trader, price, amount, error, false);
  ShowError(error);
}

void TTraderClientForm::CancelOwnOrder(uint32_t securityId, bool isBid) {
  TBrokerAppClient* bc = Client();
  const TOrder* order = FindMyOrder(securityId, isBid, GetActiveAccountID());
  const TSecurityDefinition* def = bc->GetSecurityDefinitionDList()->FindElem(securityId);
  if (order == nullptr || !order->IsLive) return;
  const uint32_t orderId = order->OrderId;
  const TUserInfo* user = bc->LocalUserInfo();
  const bool ask = user != nullptr && user->ConfirmBidOffer;
  if (!Confirm(ask, std::string("Cancel") + kCR + (def != nullptr ? def->BoardLabel : "") + kCR +
                        order->OrderCurrentAmount + " @ " + order->OrderPrice)) {
    return;
  }
  TOrder* again = bc->GetOrderDList()->FindElem(orderId);
  if (again == nullptr || !again->IsLive) return;
  bc->CancelOrder(again);
  UpdateCell(securityId, false, isBid);
}

// ---- Editing -----------------------------------------------------------------------------------

bool TTraderClientForm::CanEditCell(const TGridCellDescriptor& d) {
  TBrokerAppClient* bc = Client();
  const TUserInfo* user = bc != nullptr ? bc->LocalUserInfo() : nullptr;
  return d.RowKind == rkSecurity && IsOwnPriceKind(d.CellKind) && user != nullptr &&
         user->CanExecuteTrades && bc->MarketState != 2;
}

std::string TTraderClientForm::sgGetEditText(int col, int row) {
  std::string text;
  LoggingToClient("sgGetEditText", [&] {
    const TGridCellDescriptor d = layout_.At(col, row);
    if (d.RowKind != rkSecurity || !IsOwnPriceKind(d.CellKind)) return;
    if (const TOrder* order =
            FindMyOrder(d.SecurityId, d.CellKind == ckBltBidPrc, GetActiveAccountID())) {
      text = order->OrderPrice;
    }
  });
  return text;
}

std::string TTraderClientForm::sgGetEditTextAtCursor() {
  const TGridCellPos current = CurrentCell();
  return sgGetEditText(current.Col, current.Row);
}

bool TTraderClientForm::ShowEditor(const std::string& text, bool pending) {
  const TGridCellPos current = CurrentCell();
  const TGridCellDescriptor d = layout_.At(current.Col, current.Row);
  if (!current.Valid() || !CanEditCell(d)) return false;
  editTarget_ = TEditTarget{d.SecurityId, d.CellKind == ckBltBidPrc};
  sgEditor->setText(FromCp1252(text));
  sgEditor->setGeometry(sg->visualRect(sg->model()->index(current.Row, current.Col)));
  sgEditor->show();
  sgEditor->setFocus(Qt::OtherFocusReason);
  EditPending = pending;
  return true;
}

std::optional<TTraderClientForm::TPendingEdit> TTraderClientForm::TakePendingEdit() {
  if (!editTarget_) return std::nullopt;
  std::optional<TPendingEdit> edit;
  if (EditPending) {
    edit = TPendingEdit{editTarget_->SecurityId, editTarget_->IsBid, ToCp1252(sgEditor->text())};
  }
  CancelEdit();
  return edit;
}

void TTraderClientForm::CancelEdit() {
  // Cleared first: the focus leaving the editor below must find nothing to submit.
  EditPending = false;
  editTarget_.reset();
  if (sgEditor->hasFocus()) sg->setFocus(Qt::OtherFocusReason);
  sgEditor->hide();
  sgEditor->clear();
}

void TTraderClientForm::PlaceEditor() {
  if (!editTarget_) return;
  const TGridCellPos cell = layout_.FindSecurityCell(
      editTarget_->SecurityId, editTarget_->IsBid ? ckBltBidPrc : ckBltOfrPrc);
  if (!cell.Valid()) {
    LogToClient("Edit dropped: security " + std::to_string(editTarget_->SecurityId) + " " +
                (editTarget_->IsBid ? "bid" : "offer") + " \"" + ToCp1252(sgEditor->text()) +
                "\" left the grid");
    CancelEdit();
    return;
  }
  sgEditor->setGeometry(sg->visualRect(sg->model()->index(cell.Row, cell.Col)));
}

void TTraderClientForm::sgSelectCell(int col, int row) {
  LoggingToClient("sgSelectCell", [&] {
    // A fill moves the cursor too; only the user's own moves submit.
    if (!refilling_) {
      if (std::optional<TPendingEdit> edit = TakePendingEdit()) SubmitOrder(*edit);
    }
    SetDetailArea(col, row);
  });
}

void TTraderClientForm::sgExit() {
  LoggingToClient("sgExit", [&] {
    if (std::optional<TPendingEdit> edit = TakePendingEdit()) SubmitOrder(*edit);
    const TGridCellPos current = CurrentCell();
    SetDetailArea(current.Col, current.Row);
  });
}

void TTraderClientForm::SubmitOrder(const TPendingEdit& edit) {
  LoggingToClient("SubmitOrder", [&] {
    TBrokerAppClient* bc = Client();
    if (bc == nullptr) return;
    const std::optional<TOrderParties> parties = OrderParties();
    if (!parties) return;
    const TSecurityDefinition* def = bc->GetSecurityDefinitionDList()->FindElem(edit.SecurityId);
    if (def == nullptr) return;
    const std::optional<TPriceInput> entry =
        ParsePriceInput(def->DefaultAmount, edit.Text, bc->UserSpecifiedAmount);
    if (!entry) {
      ShowError(kInvalidInput);
      return;
    }
    // A price of 0 or below is dropped without a word.
    if (!(TryStrToFloat(entry->Price).value_or(0) > 0)) return;
    if (!ConfirmPercent(bc->GetSecurityMarketViewDList()->FindElem(edit.SecurityId), edit.IsBid,
                        entry->Price)) {
      return;
    }
    def = bc->GetSecurityDefinitionDList()->FindElem(edit.SecurityId);
    if (def == nullptr) return;
    const TOrder* order = FindMyOrder(edit.SecurityId, edit.IsBid, parties->AccountId);
    const uint32_t orderId = order != nullptr ? order->OrderId : 0;
    const std::string side = edit.IsBid ? "Bid" : "Offer";
    const TUserInfo* user = bc->LocalUserInfo();
    const bool ask = user != nullptr && user->ConfirmBidOffer;
    if (!Confirm(ask, (order != nullptr ? "Update " + side : side) + kCR + def->BoardLabel + kCR +
                          entry->Amount + " @ " + entry->Price)) {
      return;
    }
    const TUserInfo* trader = bc->GetUserInfoDList()->FindElem(parties->TraderId);
    if (trader == nullptr) return;
    std::string error;
    if (orderId != 0) {
      TOrder* again = bc->GetOrderDList()->FindElem(orderId);
      if (again == nullptr || !again->IsLive) return;
      bc->UpdateOrder(again, entry->Price, entry->Amount, trader, error, false);
    } else {
      def = bc->GetSecurityDefinitionDList()->FindElem(edit.SecurityId);
      const TTradingAccount* account = bc->GetTradingAccountDList()->FindElem(parties->AccountId);
      if (def == nullptr || account == nullptr) return;
      bc->CreateNewOrder(def, edit.IsBid, true, false, account, trader, entry->Price, entry->Amount,
                         error, false);
    }
    ShowError(error);
  });
}

// ---- Keys --------------------------------------------------------------------------------------

bool TTraderClientForm::sgKeyDown(int key, Qt::KeyboardModifiers modifiers) {
  if (modifiers & Qt::KeypadModifier) {
    switch (key) {
      case Qt::Key_Slash:
        ClickCellOfKind(ckMktBidPrc);
        return true;
      case Qt::Key_Asterisk:
        ClickCellOfKind(ckMktOfrPrc);
        return true;
      case Qt::Key_Minus:
        SelectCellOfKind(ckBltBidPrc);
        return true;
      case Qt::Key_Plus:
        SelectCellOfKind(ckBltOfrPrc);
        return true;
      default:
        break;
    }
  }
  const bool command = (modifiers & (Qt::ControlModifier | Qt::AltModifier)) != 0;
  switch (key) {
    case Qt::Key_F8:
      ClickCellOfKind(ckBltBidCancel);
      return true;
    case Qt::Key_F9:
      ClickCellOfKind(ckBltOfrCancel);
      return true;
    case Qt::Key_F11:
      btnOffClick();
      return true;
    case Qt::Key_Delete: {
      const TGridCellPos current = CurrentCell();
      const TGridCellDescriptor d = layout_.At(current.Col, current.Row);
      if (d.RowKind == rkSecurity && IsOwnPriceKind(d.CellKind)) {
        CancelOwnOrder(d.SecurityId, d.CellKind == ckBltBidPrc);
      }
      return true;
    }
    case Qt::Key_Q:
      if (command || !cmbAccounts->isEnabled()) return false;
      cmbAccounts->setFocus(Qt::ShortcutFocusReason);
      cmbAccounts->showPopup();
      return true;
    default:
      break;
  }
  if (command) return false;
  for (const TSpeedLetter& letter : kSpeedLetters) {
    if (letter.Key != key) continue;
    // The main window's own record: it holds one just saved that the server has not echoed yet.
    TTraderServices* trader = TraderServices();
    const TSpeedKeys* keys = trader != nullptr ? trader->SpeedKeys() : OwnSpeedKeys();
    if (keys != nullptr) {
      RunSpeedKey(keys->*kSpeedKeyFields[static_cast<size_t>(letter.Number - 1)]);
    }
    return true;
  }
  return false;
}

TGridCellPos TTraderClientForm::FindCellOfKind(TGridCellKind kind) {
  const TGridCellPos current = CurrentCell();
  if (!current.Valid() || layout_.BlockWidth <= 0 || !layout_.Holds(current.Col, current.Row)) {
    return {};
  }
  const int start = current.Col - current.Col % layout_.BlockWidth;
  for (int col = start; col < start + layout_.BlockWidth && col < layout_.ColCount; ++col) {
    if (layout_.At(col, current.Row).CellKind == kind) return {col, current.Row};
  }
  return {};
}

void TTraderClientForm::ClickCellOfKind(TGridCellKind kind) {
  const TGridCellPos cell = FindCellOfKind(kind);
  if (!cell.Valid()) return;
  const QRect rect = sg->visualRect(sg->model()->index(cell.Row, cell.Col));
  MouseDownAt(cell, kind == ckMktOfrPrc ? rect.x() + rect.width() - 3 : rect.x() + 3);
}

void TTraderClientForm::SelectCellOfKind(TGridCellKind kind) {
  const TGridCellPos cell = FindCellOfKind(kind);
  if (cell.Valid()) SelectCell(cell);
}

void TTraderClientForm::SelectCell(TGridCellPos pos) {
  // A move of the current cell runs sgSelectCell through the view's signal.
  if (pos == CurrentCell()) {
    sgSelectCell(pos.Col, pos.Row);
  } else {
    SetCurrentCell(pos);
  }
}

void TTraderClientForm::btnOffClick() {
  LoggingToClient("btnOffClick", [&] {
    TBrokerAppClient* bc = Client();
    const TUserInfo* user = bc != nullptr ? bc->LocalUserInfo() : nullptr;
    if (user != nullptr && user->CanExecuteTrades && ExecuteOff) {
      ExecuteOff(GetActiveAccountID(), -1, this);
    }
  });
}

// ---- Speed keys --------------------------------------------------------------------------------

const TSpeedKeys* TTraderClientForm::OwnSpeedKeys() {
  TBrokerAppClient* bc = Client();
  return bc != nullptr ? bc->GetSpeedKeysDList()->FindElem(bc->DLSUserId) : nullptr;
}

void TTraderClientForm::RunSpeedKey(const std::string& value) {
  LoggingToClient("RunSpeedKey", [&] {
    TBrokerAppClient* bc = Client();
    const std::optional<int64_t> number = SpeedKeyValue(value);
    if (bc == nullptr || !number) return;
    if (*number > 0) {
      RunUserKey(static_cast<uint32_t>(*number));
      return;
    }
    const int64_t securityId = -*number;
    if (securityId > UINT32_MAX) return;
    if (bc->GetSecurityDefinitionDList()->FindElem(static_cast<uint32_t>(securityId)) == nullptr) {
      return;
    }
    const TGridCellPos name = layout_.FindSecurityRow(static_cast<uint32_t>(securityId));
    if (name.Valid()) SelectCell(name);
  });
}

void TTraderClientForm::RunUserKey(uint32_t userId) {
  TBrokerAppClient* bc = Client();
  const TUserInfo* user = bc != nullptr ? bc->GetUserInfoDList()->FindElem(userId) : nullptr;
  if (user == nullptr) return;
  const int account = cmbAccounts->findData(user->DefaultAccountId);
  if (account >= 0) {
    cmbAccounts->setCurrentIndex(account);
    cmbAccountsChange();
  }
  const int trader = cmbTrader->findData(userId);
  if (trader >= 0) cmbTrader->setCurrentIndex(trader);
}

void TTraderClientForm::SetUpSpeedKeys() {
  LoggingToClient("SetUpSpeedKeys", [&] {
    const TSpeedKeys* keys = OwnSpeedKeys();
    QPushButton* buttons[] = {btnSK1, btnSK2, btnSK3, btnSK4, btnSK5, btnSK6};
    for (size_t i = 0; i < std::size(buttons); ++i) {
      SetSpeedButton(*buttons[i], keys != nullptr ? keys->*kSpeedKeyFields[i] : std::string());
    }
  });
}

void TTraderClientForm::SetSpeedButton(QPushButton& button, const std::string& value) {
  TBrokerAppClient* bc = Client();
  const std::optional<int64_t> number = SpeedKeyValue(value);
  const TUserInfo* user = nullptr;
  const TTradingAccount* account = nullptr;
  // Security keys have no button.
  if (bc != nullptr && number && *number > 0 && *number <= UINT32_MAX) {
    user = bc->GetUserInfoDList()->FindElem(static_cast<uint32_t>(*number));
  }
  if (user != nullptr) account = bc->GetTradingAccountDList()->FindElem(user->DefaultAccountId);
  if (account == nullptr) {
    button.hide();
    return;
  }
  button.setText(Caption(account->ShortName));
  button.setToolTip(CutTextToolTip(FromCp1252(account->ShortName + ": " + user->UserName)));
  button.show();
}

void TTraderClientForm::btnSKClick(int number) {
  LoggingToClient("btnSKClick", [&] {
    const TSpeedKeys* keys = OwnSpeedKeys();
    if (keys == nullptr || number < 1 || number > 6) return;
    const std::optional<int64_t> value =
        SpeedKeyValue(keys->*kSpeedKeyFields[static_cast<size_t>(number - 1)]);
    if (value && *value > 0 && *value <= UINT32_MAX) RunUserKey(static_cast<uint32_t>(*value));
  });
}

void TTraderClientForm::OnSKChange(const TSpeedKeys* keys) {
  LoggingToClient("OnSKChange", [&] {
    TBrokerAppClient* bc = Client();
    if (keys != nullptr && bc != nullptr && keys->DLSUserID == bc->DLSUserId) SetUpSpeedKeys();
  });
}

// ---- Account and trader boxes ------------------------------------------------------------------

void TTraderClientForm::OnUserDListChange(const TUserInfo* user) {
  LoggingToClient("OnUserDListChange", [&] {
    TBrokerAppClient* bc = Client();
    const uint32_t account = GetActiveAccountID();
    if (bc == nullptr || user == nullptr || account == 0 || user->DefaultAccountId != account) {
      return;
    }
    // A trader's box holds himself alone: another user must never become his to trade as.
    if (RenewItemText(*cmbTrader, user->DLSUserId, user->UserName) || !IsBroker(*bc)) return;
    AddItemLine(*cmbTrader, FromCp1252(user->UserName), user->DLSUserId);
    if (cmbTrader->currentIndex() < 0) cmbTrader->setCurrentIndex(0);
  });
}

void TTraderClientForm::OnAcctDListChange(const TTradingAccount* account) {
  LoggingToClient("OnAcctDListChange", [&] {
    TBrokerAppClient* bc = Client();
    if (bc == nullptr || account == nullptr) return;
    // A trader's box holds his own account alone.
    if (RenewItemText(*cmbAccounts, account->AccountId, account->ShortName) || !IsBroker(*bc)) {
      return;
    }
    const bool noneChosen = cmbAccounts->currentIndex() < 0;
    const QString name = ShortLine(FromCp1252(account->ShortName));
    int at = 0;
    while (at < cmbAccounts->count() &&
           cmbAccounts->itemText(at).compare(name, Qt::CaseInsensitive) <= 0) {
      ++at;
    }
    cmbAccounts->insertItem(at, name, account->AccountId);
    if (noneChosen) {
      cmbAccounts->setCurrentIndex(0);
      // The trader box and the grid follow the account now shown.
      cmbAccountsChange();
    }
  });
}
