// The panel under the curve matrix: the selected cell's group and board label, its security's
// stack and history, and the order entry (Bid, Offer, Off All, Resubmit), which for an
// indicative-only cell creates the market first and enters the order when its market view arrives.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTabBar>
#include <QTableView>
#include <QTimer>
#include <algorithm>

#include "broker/BrokerAppClient.h"
#include "desktop/MainServices.h"
#include "desktop/RecordEdits.h"
#include "desktop/ShownText.h"
#include "desktop/SlotGuards.h"
#include "framework/errors/Exceptions.h"
#include "framework/text/NumberText.h"
#include "framework/text/TextConvert.h"
#include "platform/MessageBox.h"
#include "platform/WinText.h"
#include "trader/matrix/CurveMatrixPanel.h"
#include "trader/matrix/MatrixEntryCheck.h"
#include "trader/orders/AssetHistoryFm.h"
#include "trader/orders/OffFm.h"
#include "trader/orders/ResubmitOrdersFm.h"
#include "trader/traderwindow/StackAndHistory.h"

// ---- Panel -------------------------------------------------------------------------------------

void TCurveMatrixPanel::sgClick() {
  // A market view is tried before an indicative, so a cell that has both shows its security. For
  // an indicative-only cell def stays null, and the fill calls and lblSecID below take that null
  // as "no security".
  TBrokerAppClient* const bc = MainClient();
  const QModelIndex current = sg->currentIndex();
  if (bc == nullptr || !current.isValid()) return;
  const TMatrixCell& cell = matrix_.At(current.column(), current.row());
  if (!cell.Info) return;
  const TSecurityDefinition* def = nullptr;
  const TInstrumentGroup* group = nullptr;
  if (const TSecurityMarketView* view = CellMarketView(*bc, *cell.Info)) {
    def = bc->GetSecurityDefinitionDList()->FindElem(view->SecurityId);
    if (def == nullptr) return;
    group = bc->GetInstrumentGroupDList()->FindElem(def->InstrumentGroupId);
    ShowOneLine(*Label2, FromCp1252(def->BoardLabel));
  } else if (const TIndicative* indicative = CellIndicative(*bc, *cell.Info)) {
    group = bc->GetInstrumentGroupDList()->FindElem(indicative->InstrumentGroupId);
    ShowOneLine(*Label2, FromCp1252(indicative->BoardLabel));
  }
  if (group == nullptr) return;
  ShowOneLine(*Label1, FromCp1252(group->Description));
  FillStackListBox(def);
  FillHistoryListBox(def);
  lblSecID->setText(def != nullptr ? QString::number(def->SecurityId) : QString());
  // The buttons depend on the selected cell as well as on the typed entry, so a new selection has
  // to run the entry check again.
  OnEntryChange();
}

// The old stack is cleared before anything can throw, so a price that stops the fill does not
// leave the previous security's orders standing under the new selection.
void TCurveMatrixPanel::FillStackListBox(const TSecurityDefinition* def) {
  LoggingToClient("FillStackListBox", [&] {
    TBrokerAppClient* const bc = MainClient();
    stackLists_->ClearStack();
    if (def == nullptr || bc == nullptr) {
      stackLists_->FillStack(std::nullopt);
      return;
    }
    // The stack sorts by price as a number: a price that is none stops the fill.
    TOrderClientDList& orders = *bc->GetOrderDList();
    for (int i = 0; i < orders.Count(); ++i) {
      const TOrder* order = orders.Item(i);
      // Only live orders of this security are tested; an unreadable price on a dead order or on
      // another security's order does not stop the fill.
      if (order != nullptr && order->IsLive && order->SecurityId == def->SecurityId &&
          !TryStrToFloat(order->OrderPrice)) {
        throw EConvertError("'" + order->OrderPrice + "' is not a valid floating point value");
      }
    }
    stackLists_->FillStack(def->SecurityId);
  });
}

// Id 0 stands for no security, as in TCellInfo, so an indicative-only cell asks for the history of
// nothing.
void TCurveMatrixPanel::FillHistoryListBox(const TSecurityDefinition* def) {
  LoggingToClient("FillHistoryListBox",
                  [&] { stackLists_->FillHistory(def != nullptr ? def->SecurityId : 0); });
}

// The security comes from the selected matrix cell, not from the history line that was clicked. A
// cell without a market view opens nothing.
void TCurveMatrixPanel::lbHistoryDblClick() {
  TBrokerAppClient* const bc = MainClient();
  LoggingToClient("lbHistoryDblClick", [&] {
    const QModelIndex current = sg->currentIndex();
    if (bc == nullptr || !current.isValid()) return;
    const TMatrixCell& cell = matrix_.At(current.column(), current.row());
    if (!cell.Info) return;
    if (const TSecurityMarketView* view = CellMarketView(*bc, *cell.Info)) {
      TAssetHistoryForm::Execute(view->SecurityId, window());
    }
  });
}

// Offers as traders the users whose DefaultAccountId is the chosen account, sorted by name, with
// the first one selected. Each item carries its DLSUserId as data, which OnBidOffer reads back to
// find the trader.
void TCurveMatrixPanel::cmbAcctsChange() {
  TBrokerAppClient* const bc = MainClient();
  {
    // Clearing, adding and selecting would each signal a change from a half-filled list. The
    // blocker ends with this block, and OnEntryChange then runs once on the finished list.
    const QSignalBlocker blocker(cmbTraders);
    cmbTraders->clear();
    // Without a chosen account the trader list stays empty and its index is -1, which keeps Bid
    // and Offer disabled.
    if (cmbAccts->currentIndex() >= 0 && bc != nullptr) {
      const uint32_t accountId = cmbAccts->currentData().toUInt();
      std::vector<const TUserInfo*> users;
      TUserInfoClientDList& list = *bc->GetUserInfoDList();
      for (int i = 0; i < list.Count(); ++i) {
        if (list.Item(i)->DefaultAccountId == accountId) users.push_back(list.Item(i));
      }
      SortByText(users, &TUserInfo::UserName);
      for (const TUserInfo* user : users) {
        AddItemLine(*cmbTraders, FromCp1252(user->UserName), user->DLSUserId);
      }
      if (cmbTraders->count() > 0) cmbTraders->setCurrentIndex(0);
    }
  }
  OnEntryChange();
}

// Works out from scratch whether Bid and Offer may be pressed: a cell whose record still exists,
// an account, a trader, an acceptable rate and amount, and a group that allows entry here.
void TCurveMatrixPanel::OnEntryChange() {
  TBrokerAppClient* const bc = MainClient();
  if (tcSubInsts->currentIndex() < 0 || bc == nullptr) return;
  if (edtAmt->text().isEmpty()) {
    const QSignalBlocker blocker(edtAmt);
    edtAmt->setText("1");
  }
  const QModelIndex current = sg->currentIndex();
  bool enabled = false;
  // matrix_ is not const here, so At is the writing form, for which a position outside the matrix
  // is an error. Holds has to come first, as the grid's current index may lie outside the matrix.
  if (current.isValid() && matrix_.Holds(current.column(), current.row())) {
    const TMatrixCell& cell = matrix_.At(current.column(), current.row());
    enabled = cell.Info &&
              (CellMarketView(*bc, *cell.Info) != nullptr ||
               CellIndicative(*bc, *cell.Info) != nullptr) &&
              cmbAccts->currentIndex() >= 0 && cmbTraders->currentIndex() >= 0;
  }
  // An empty rate is one not typed yet: the buttons wait without a word. Any other that cannot go
  // says why beside the buttons.
  const std::string rate = ToCp1252(edtRate->text());
  const std::string refusal =
      Trim(rate).empty() ? std::string() : MatrixEntryRefusal(rate, ToCp1252(edtAmt->text()));
  lblEntryRefusal->setText(FromCp1252(refusal));
  lblEntryRefusal->setToolTip(FromCp1252(refusal));
  // A blank rate gives an empty refusal too, so the refusal alone does not decide. With "  " as
  // rate the label stays empty, yet the buttons stay disabled.
  enabled = enabled && !Trim(rate).empty() && refusal.empty();
  const TInstrumentGroup* group = ShownGroup();
  if (group != nullptr) {
    const std::string description = UpperCase(group->Description);
    // The test finds the letters anywhere in the Description and in any case: "Swaption Vols EUR"
    // contains VOL and is barred. It does not look at ExcelRange, which is what IsFixingGroup
    // reads.
    if (description.find("FIX") != std::string::npos ||
        description.find("VOL") != std::string::npos) {
      enabled = false;
    }
  }
  btnBid->setEnabled(enabled);
  btnOfr->setEnabled(enabled);
}

// For an indicative-only cell this runs twice: first it sends the new security definition and
// returns, then CompletePendingCreation calls it again, when the cell has a market view and the
// order itself can go.
void TCurveMatrixPanel::OnBidOffer(QPushButton* button) {
  TBrokerAppClient* bc = MainClient();
  const QModelIndex current = sg->currentIndex();
  if (bc == nullptr || !current.isValid()) return;
  if (edtAmt->text().isEmpty()) edtAmt->setText("1");
  const TMatrixCell& cell = matrix_.At(current.column(), current.row());
  if (!cell.Info) return;
  const bool isBid = button == btnBid;
  // Checked before a market is created for it: the server would refuse the order.
  if (const std::string refusal =
          MatrixEntryRefusal(ToCp1252(edtRate->text()), ToCp1252(edtAmt->text()));
      !refusal.empty()) {
    ShowErrorBox(refusal);
    return;
  }
  const TSecurityMarketView* view = CellMarketView(*bc, *cell.Info);
  if (view == nullptr) {
    const TIndicative* indicative = CellIndicative(*bc, *cell.Info);
    if (indicative == nullptr) return;
    // Market creation: the security is made on the server, the order follows its market view.
    pendingCreation_ =
        TPendingCreation{indicative->InstrumentGroupId, indicative->BoardLabel, isBid};
    lblGrpID->setText(QString::number(indicative->InstrumentGroupId));
    ShowOneLine(*lblBoardLabel, FromCp1252(indicative->BoardLabel));
    lblIsBid->setText(isBid ? "T" : "F");
    TSecurityDefinition def;
    def.InstrumentGroupId = indicative->InstrumentGroupId;
    def.BoardLabel = indicative->BoardLabel;
    def.Description = indicative->BoardLabel;
    def.DefaultAmount = "1";
    // The new definition has no id yet, so pendingCreation_, set before this send, remembers group
    // and board label to recognise it by. Rate and amount are not kept there; they are read from
    // the edits again on the second run.
    SendAdd(*bc->GetSecurityDefinitionDList(), def, "the market " + def.BoardLabel);
    pnlWait->setGeometry(PanelTrading->rect());
    pnlWait->raise();
    pnlWait->show();
    creationTimer_->start(MarketCreationTimeoutMs);
    return;
  }
  // Ids and texts are copied before the confirmation box. While it is open, list messages may free
  // the records or the selection may move, and the order must still be the one the box names.
  const uint32_t securityId = view->SecurityId;
  if (cmbAccts->currentIndex() < 0 || cmbTraders->currentIndex() < 0) return;
  const uint32_t accountId = cmbAccts->currentData().toUInt();
  const uint32_t traderId = cmbTraders->currentData().toUInt();
  const std::string rate = ToCp1252(edtRate->text());
  const std::string amount = ToCp1252(edtAmt->text());
  const TUserInfo* user = bc->LocalUserInfo();
  if (user != nullptr && user->ConfirmBidOffer) {
    TMessageBoxRequest box;
    box.Kind = TMessageBoxKind::Confirm;
    box.Caption = "Confirm";
    box.Text = ToCp1252(button->text()) + " " + amount + " @ " + rate + " for " +
               ToCp1252(Label1->text()) + " " + ToCp1252(Label2->text()) + "?";
    box.Buttons = TMessageBoxButtons::YesNo;
    if (ShowMessageBox(box).Answer == TMessageBoxAnswer::No) return;
  }
  // Found again after the box.
  bc = MainClient();
  if (bc == nullptr) return;
  const TSecurityDefinition* def = bc->GetSecurityDefinitionDList()->FindElem(securityId);
  const TTradingAccount* account = bc->GetTradingAccountDList()->FindElem(accountId);
  const TUserInfo* trader = bc->GetUserInfoDList()->FindElem(traderId);
  if (def == nullptr) return;
  std::string error;
  bc->CreateNewOrder(def, isBid, false, false, account, trader, rate, amount, error, true);
  // OnEntryChange holds both buttons back on an empty rate, so the next order needs a newly typed
  // one.
  edtRate->clear();
}

// Finishes what OnBidOffer began for an indicative-only cell. Securities that do not match the
// awaited group and board label are ignored, and the wait goes on.
void TCurveMatrixPanel::CompletePendingCreation(uint32_t securityId) {
  TBrokerAppClient* const bc = MainClient();
  if (!pendingCreation_ || bc == nullptr) return;
  const TSecurityDefinition* def = bc->GetSecurityDefinitionDList()->FindElem(securityId);
  if (def == nullptr || def->InstrumentGroupId != pendingCreation_->GroupId ||
      def->BoardLabel != pendingCreation_->BoardLabel) {
    return;
  }
  const auto [col, row] = matrix_.FindSecurityCell(securityId);
  // A security without a cell gives {-1, -1}, and the test on col keeps At from being called with
  // it. Returning here leaves the creation pending, so a later call can still complete it.
  if (col < 0 || CellMarketView(*bc, *matrix_.At(col, row).Info) == nullptr) return;
  const bool isBid = pendingCreation_->IsBid;
  // Reset before OnBidOffer, which may open a box: a list message handled meanwhile then finds
  // nothing pending and cannot enter the order twice.
  pendingCreation_.reset();
  creationTimer_->stop();
  // The selection may have moved during the wait, and sgClick and OnBidOffer both work on the
  // current cell. The model takes row before column, the reverse of matrix_.At.
  sg->setCurrentIndex(sg->model()->index(row, col));
  sgClick();
  pnlWait->hide();
  OnBidOffer(isBid ? btnBid : btnOfr);
}

void TCurveMatrixPanel::CancelPendingCreation() {
  if (!pendingCreation_) return;
  LogToClient("Creating the market " + pendingCreation_->BoardLabel +
              " timed out; nothing was sent");
  // With nothing pending, a market view that arrives after this no longer enters an order.
  pendingCreation_.reset();
  pnlWait->hide();
}

void TCurveMatrixPanel::btnOffAllClick() {
  TBrokerAppClient* const bc = MainClient();
  LoggingToClient("btnOffClick", [&] {
    const TUserInfo* user = bc != nullptr ? bc->LocalUserInfo() : nullptr;
    // Without a client or a local user, user is null and counts as not permitted.
    if (user != nullptr && user->CanExecuteTrades) TOffForm::Execute(0, -1, window());
  });
}

void TCurveMatrixPanel::btnResubmitClick() {
  TBrokerAppClient* const bc = MainClient();
  LoggingToClient("btnResubmitClick", [&] {
    const TUserInfo* user = bc != nullptr ? bc->LocalUserInfo() : nullptr;
    if (user != nullptr && user->CanExecuteTrades) TResubmitOrdersForm::Execute(-1, window());
  });
}
