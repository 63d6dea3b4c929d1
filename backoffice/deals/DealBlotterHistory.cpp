// The deal blotter's "History": the versions of the clicked deal, of its CDS confirmation and of
// its overrides, asked for one after the other, turned into entries (backoffice/deals/DealAudit.h)
// and shown in one box: a table the server could not read says why there and in the client's log,
// and a deal without any version says "No history of this deal". Each query points the client's
// query hook at its own answer only for its send (the client remembers the hook per query), so the
// main window's order history keeps the hook, and an answer reaches the step of the query it
// answers.
#include <QPointer>
#include <QTimer>

#include "backoffice/BackOfficeClient.h"
#include "backoffice/deals/DealAudit.h"
#include "backoffice/deals/DealBlotterFm.h"
#include "backoffice/deals/ConfirmationPaths.h"
#include "broker/BrokerAppClient.h"
#include "desktop/MainServices.h"
#include "desktop/SlotGuards.h"
#include "platform/MessageBox.h"

void TDealBlotterForm::SendAuditQuery(std::unique_ptr<TQueryDB> query,
                                      void (TDealBlotterForm::*handler)(TQueryResultsFromDB&)) {
  TBrokerAppClient& bc = Client();
  // The window may be gone when the answer comes.
  QPointer<TDealBlotterForm> self(this);
  TDListClient::TQueryResultsEvent previous = std::move(bc.OnQueryResults);
  bc.OnQueryResults = [self, handler](TQueryResultsFromDB& results) {
    if (self) ShowingErrors([&] { (self->*handler)(results); });
  };
  try {
    bc.SendQueryDB(*query);
  } catch (...) {
    bc.OnQueryResults = std::move(previous);
    throw;
  }
  bc.OnQueryResults = std::move(previous);
}

void TDealBlotterForm::btnHistoryClick() {
  const TMatchedDealRecord* deal = CurrentDeal();
  if (deal == nullptr) return;
  historyDeal_ = deal->DealRecordId;
  btnHistory->setEnabled(false);
  if (!history_) history_ = std::make_unique<TDealAuditHistory>(*inspector_);
  history_->Clear();
  ContinueHistory(&DealAuditQuery, &TDealBlotterForm::OnDealAuditAnswer);
}

void TDealBlotterForm::EndHistory() {
  historyDeal_ = 0;
  btnHistory->setEnabled(true);
}

void TDealBlotterForm::ContinueHistory(TAuditQuery next,
                                       void (TDealBlotterForm::*handler)(TQueryResultsFromDB&)) {
  // The chain goes on while a deal is selected, always for the deal that was clicked.
  if (CurrentDeal() == nullptr) {
    EndHistory();
    return;
  }
  try {
    SendAuditQuery(next(historyDeal_, Client().SessionId), handler);
  } catch (...) {
    EndHistory();
    throw;
  }
}

void TDealBlotterForm::LogAuditFailure(const TQueryResultsFromDB& results) {
  if (results.StatusCode == 0 || history_->Failures().empty()) return;
  LogToClient("History of deal " + std::to_string(historyDeal_) + ": " +
              history_->Failures().back());
}

void TDealBlotterForm::OnDealAuditAnswer(TQueryResultsFromDB& results) {
  if (historyDeal_ == 0 || !history_) return;
  history_->AddDealAnswer(results);
  LogAuditFailure(results);
  // The next query would wait as long: the box says what is known now.
  if (results.StatusCode == kQueryUnansweredStatus) return ShowHistory();
  ContinueHistory(&CDSAuditQuery, &TDealBlotterForm::OnCDSAuditAnswer);
}

void TDealBlotterForm::OnCDSAuditAnswer(TQueryResultsFromDB& results) {
  if (historyDeal_ == 0 || !history_) return;
  history_->AddCDSAnswer(results);
  LogAuditFailure(results);
  if (results.StatusCode == kQueryUnansweredStatus) return ShowHistory();
  ContinueHistory(&OverrideAuditQuery, &TDealBlotterForm::OnOverrideAuditAnswer);
}

void TDealBlotterForm::OnOverrideAuditAnswer(TQueryResultsFromDB& results) {
  if (historyDeal_ == 0 || !history_) return;
  history_->AddOverrideAnswer(results);
  LogAuditFailure(results);
  ShowHistory();
}

void TDealBlotterForm::ShowHistory() {
  TMessageBoxRequest box;
  // A part that could not be read is an error, said with the error's icon.
  box.Kind = history_->Failures().empty() ? TMessageBoxKind::Notice : TMessageBoxKind::Error;
  box.Caption = "History";
  box.Text = history_->Text();
  box.Buttons = TMessageBoxButtons::Ok;
  // The answer is being dispatched: the box opens once that is done, and the button comes back
  // when it has been closed.
  QPointer<TDealBlotterForm> self(this);
  QTimer::singleShot(0, this, [self, box] {
    ShowingErrors([&] { ShowMessageBox(box); });
    if (self) self->EndHistory();
  });
}
