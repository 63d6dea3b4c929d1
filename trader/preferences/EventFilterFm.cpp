#include "trader/preferences/EventFilterFm.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>

#include "broker/BrokerAppClient.h"
#include "desktop/DialogParts.h"
#include "desktop/ItemKeys.h"
#include "desktop/KeptValues.h"
#include "desktop/MainServices.h"
#include "desktop/RecordEdits.h"
#include "desktop/SlotGuards.h"
#include "framework/text/DateTime.h"
#include "platform/MessageBox.h"
#include "platform/WinText.h"
#include "trader/preferences/EditEventFilterFm.h"

namespace {

// An entry keeps its filter's EventFilterID (kItemKeyRole).

// The client when a filter can be sent; otherwise nullptr, and the user is told. A request made
// without a connection would be dropped with only a line in the log.
TBrokerAppClient* SendingClient() {
  TBrokerAppClient* client = MainClient();
  if (client != nullptr && client->IsLoggedOn) return client;
  ShowErrorBox("Not connected: the event filter cannot be saved.");
  return nullptr;
}

// Whether filter is one of the user's own that the dialog lists.
bool Listed(const TEventFilter& filter, const TBrokerAppClient& client) {
  return !filter.IsDeleted && filter.DLSUserId == client.DLSUserId;
}

}  // namespace

TEventFilterForm::TEventFilterForm(std::vector<std::string> tabNames, QWidget* parent)
    : QDialog(parent), tabNames_(std::move(tabNames)) {
  setObjectName(QStringLiteral("EventFilterForm"));
  setWindowTitle(QStringLiteral("Event Filters"));
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);

  lb = new QListWidget(this);
  lb->setObjectName(QStringLiteral("lb"));
  lb->setMinimumSize(220, 260);
  btnAdd = NamedButton("btnAdd", QStringLiteral("Add"), this);
  btnEdit = NamedButton("btnEdit", QStringLiteral("Edit"), this);
  btnDelete = NamedButton("btnDelete", QStringLiteral("Delete"), this);
  btnClose = NamedButton("btnClose", QStringLiteral("Close"), this);
  // Default and cancel button: Enter and Escape both close.
  btnClose->setDefault(true);
  for (QPushButton* button : {btnAdd, btnEdit, btnDelete}) button->setAutoDefault(false);

  connect(btnAdd, &QPushButton::clicked, this,
          [this] { ShowingErrors([this] { btnAddClick(); }); });
  connect(btnEdit, &QPushButton::clicked, this,
          [this] { ShowingErrors([this] { btnEditClick(); }); });
  connect(btnDelete, &QPushButton::clicked, this,
          [this] { ShowingErrors([this] { btnDeleteClick(); }); });
  connect(lb, &QListWidget::itemDoubleClicked, this,
          [this] { ShowingErrors([this] { btnEditClick(); }); });
  connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);

  auto* buttons = new QVBoxLayout;
  for (QPushButton* button : {btnAdd, btnEdit, btnDelete}) buttons->addWidget(button);
  buttons->addStretch();
  buttons->addWidget(btnClose);
  auto* layout = new QHBoxLayout(this);
  layout->addWidget(lb, 1);
  layout->addLayout(buttons);

  if (TBrokerAppClient* client = MainClient()) {
    view_ = client->GetEventFilterDList()->CreateView();
    view_->OnElemAdded = [this](TDListView*, TSerializable* elem) { OnFilterChange(*elem, false); };
    view_->OnElemUpdated = [this](TDListView*, TSerializable* elem) {
      OnFilterChange(*elem, false);
    };
    view_->OnElemDeleted = [this](TDListView*, TSerializable* elem) {
      OnFilterChange(*elem, true);
    };
    view_->OnListFreed = [this](TDListView*) {
      lb->clear();
      view_.reset();
    };
  }
  FillList();
}

TEventFilterForm::~TEventFilterForm() = default;

void TEventFilterForm::Execute(QWidget* parent, const std::vector<std::string>& tabNames) {
  if (MainClient() == nullptr) return;
  // Freed with its parent should that go while the dialog runs.
  QPointer<TEventFilterForm> form = new TEventFilterForm(tabNames, parent);
  form->exec();
  delete form.data();
}

void TEventFilterForm::FillList(const TSerializable* leaving) {
  lb->clear();
  TBrokerAppClient* client = MainClient();
  if (client == nullptr || view_ == nullptr) return;
  TEventFilterClientDList& filters = *client->GetEventFilterDList();
  for (int i = 0; i < filters.Count(); ++i) {
    const TEventFilter* filter = filters.Item(i);
    if (filter == nullptr || filter == leaving || !Listed(*filter, *client)) continue;
    auto* item = new QListWidgetItem(FromCp1252(filter->Name), lb);
    item->setData(kItemKeyRole, filter->EventFilterID);
  }
}

void TEventFilterForm::OnFilterChange(const TSerializable& elem, bool leaving) {
  TBrokerAppClient* client = MainClient();
  const auto* filter = dynamic_cast<const TEventFilter*>(&elem);
  if (client == nullptr || filter == nullptr || filter->DLSUserId != client->DLSUserId) return;
  if (pending_ && *pending_ != filter->EventFilterID) return;
  FillList(leaving ? &elem : nullptr);
  pending_.reset();
}

std::optional<uint32_t> TEventFilterForm::SelectedKey() const {
  const QListWidgetItem* item = lb->currentItem();
  if (item == nullptr || !item->isSelected()) return std::nullopt;
  return item->data(kItemKeyRole).toUInt();
}

void TEventFilterForm::btnAddClick() {
  TEventFilter filter;
  filter.Any = true;
  filter.BidOffer = true;
  filter.Bettered = true;
  filter.Trade = true;
  QStringList kept;
  if (!TEditEventFilterForm::Execute("Add Event Filter", filter, tabNames_, kept, this)) return;
  // The editor ran the event loop: the client is looked up again.
  TBrokerAppClient* client = SendingClient();
  if (client == nullptr) return;
  filter.DLSUserId = client->DLSUserId;
  pending_.reset();
  SendAdd(*client->GetEventFilterDList(), filter, "event filter " + filter.Name);
  TellKeptFields(kept);
}

void TEventFilterForm::btnEditClick() { EditSelected("Edit Event Filter", false); }

void TEventFilterForm::btnDeleteClick() { EditSelected("Delete Event Filter", true); }

void TEventFilterForm::EditSelected(const std::string& caption, bool markDeleted) {
  const std::optional<uint32_t> key = SelectedKey();
  TBrokerAppClient* client = MainClient();
  if (!key || client == nullptr) return;
  const TEventFilter* own = client->GetEventFilterDList()->FindElem(*key);
  if (own == nullptr) return;
  // A copy: a list message while the editor runs may change or free the list's own element.
  TEventFilter filter;
  filter.AssignFrom(*own);
  QStringList kept;
  if (!TEditEventFilterForm::Execute(caption, filter, tabNames_, kept, this)) return;

  client = SendingClient();
  if (client == nullptr) return;
  TEventFilterClientDList& filters = *client->GetEventFilterDList();
  own = filters.FindElem(*key);
  if (own == nullptr || !Listed(*own, *client)) {
    // Sent, the copy would bring a deleted filter back to life.
    SayDeletedNotSaved(kFilterDeleted);
    return;
  }
  if (markDeleted) {
    filter.IsDeleted = true;
    filter.DeletedDateTime = Now();
  }
  pending_ = *key;
  // The list's own element changes with the server's notice.
  SendEdit(filters, filter, "event filter " + filter.Name);
  // Only once the filter has gone: the notice speaks of a save made.
  TellKeptFields(kept);
}
