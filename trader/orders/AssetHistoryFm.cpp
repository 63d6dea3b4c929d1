/*
 * Shows the trade events of one security in a modal list, one row per event under a heading row.
 * Load stores just each event's id in its row; painting, measuring, copying and the menu actions
 * look the event up again by that id, so they see the list's current record and cope with one that
 * has gone. RowTexts decides what a row says and Placed where each text stands, for drawing and
 * measuring alike. Whether the local user is a broker decides the menu and which columns are
 * filled; other users see account and trader only on events of their own account.
 */
#include "trader/orders/AssetHistoryFm.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPainter>
#include <QPen>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QVBoxLayout>
#include <array>
#include <utility>
#include <vector>

#include "broker/BrokerAppClient.h"
#include "desktop/DialogParts.h"
#include "desktop/ItemKeys.h"
#include "desktop/MainServices.h"
#include "desktop/RecordEdits.h"
#include "desktop/ShownText.h"
#include "desktop/SlotGuards.h"
#include "framework/text/DateTime.h"
#include "framework/text/ShownValue.h"
#include "platform/WinText.h"
#include "trader/orders/GetTextFm.h"

namespace {

// An event entry keeps its EventID (kItemKeyRole); the heading has none.
constexpr const char* kTimePicture = "dd-mmm-yy hh:nn:ss";
// Odd entries are striped pale cream (red 255, green 251, blue 240).
const QColor kStripe(255, 251, 240);
// How far the inputter starts after the account and trader, and the comment after the inputter.
constexpr int kAccountTraderWidth = 250;
constexpr int kInputterWidth = 75;

// Description split at its first "|": the text before it and the comment after it (no "|": all
// of it before, no comment).
std::pair<std::string, std::optional<std::string>> SplitComment(const std::string& description) {
  // Only the first bar splits: "a|b|c" gives "a" and "b|c". The bar itself is dropped and blanks
  // beside it stay with their part. "a|" gives an empty comment, which differs from none.
  const size_t bar = description.find('|');
  if (bar == std::string::npos) return {description, std::nullopt};
  return {description.substr(0, bar), description.substr(bar + 1)};
}

// Paints the list through the form's lbEventsDrawItem, framing the selected entry, and sizes
// each entry as wide as its texts reach.
class TEventListDelegate : public QStyledItemDelegate {
 public:
  TEventListDelegate(TAssetHistoryForm& form, QObject* parent)
      : QStyledItemDelegate(parent), form_(form) {}
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    // The row drawing sets its own font and pen, so the painter's state is saved around it;
    // otherwise an underline or strike-out would carry over into what is painted next.
    painter->save();
    LoggingToClient("lbEventsDrawItem",
                    [&] { form_.lbEventsDrawItem(*painter, option.rect, index.row()); });
    painter->restore();
    // The stripes stay; a dotted frame marks the entry the menu acts on.
    if (option.state.testFlag(QStyle::State_Selected)) {
      painter->save();
      painter->setPen(QPen(Qt::black, 1, Qt::DotLine));
      // A one-pixel pen draws the right and bottom edges of a rectangle one pixel beyond its size,
      // so the frame is shrunk by one to stay within the entry.
      painter->drawRect(option.rect.adjusted(0, 0, -1, -1));
      painter->restore();
    }
  }
  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override {
    // The width stays 0 for a row whose event is no longer in the list; the height is fixed, so
    // such a row still takes up its line.
    int width = 0;
    LoggingToClient("lbEventsMeasureItem", [&] { width = form_.RowWidth(index.row()); });
    return {width, TAssetHistoryForm::kRowHeight};
  }

 private:
  TAssetHistoryForm& form_;
};

}  // namespace

// The flags are tested in a fixed order and the first one set wins: an offer with both IsNew and
// IsUpdate reads "New Offer ". A bid or offer with no flag set gives the side alone, its
// surrounding blanks included. An event that is not a bid or offer knows just a start and a
// completion and is otherwise empty.
std::string EventActionText(const TTradeEvent& event) {
  if (event.BidOffer) {
    const std::string side = event.IsBid ? " Bid " : " Offer ";
    if (event.IsNew) return "New" + side;
    if (event.IsUpdate) return "Update" + side;
    if (event.IsActivated) return "Activated" + side;
    if (event.IsCancel) return "Cancel" + side;
    return side;
  }
  if (event.IsNew) return "Start";
  if (event.IsUpdate) return "Complete";
  return {};
}

// Degrades step by step: "ABC: Trader" with both records, "Trader" without the account, and an
// empty text without the user, even when an account is given.
std::string AccountTraderText(const TUserInfo* user, const TTradingAccount* account) {
  if (user == nullptr) return {};
  if (account == nullptr) return user->UserName;
  return account->ShortName + ": " + user->UserName;
}

TAssetHistoryForm::TAssetHistoryForm(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint) {
  setObjectName(QStringLiteral("AssetHistoryForm"));
  setWindowTitle(QStringLiteral("History of "));
  setSizeGripEnabled(true);
  resize(1160, 320);

  lbEvents = new QListWidget(this);
  lbEvents->setObjectName(QStringLiteral("lbEvents"));
  // The list does not take ownership of a delegate set on it, so the delegate is made its child
  // and goes with it. It keeps a reference to this form and calls back into it for each paint and
  // measure.
  lbEvents->setItemDelegate(new TEventListDelegate(*this, lbEvents));
  lbEvents->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  // With this policy the custom menu signal connected below is not emitted. Load switches the
  // policy for a broker, which is what makes the pop-up reachable.
  lbEvents->setContextMenuPolicy(Qt::NoContextMenu);

  PopupMenu1 = new QMenu(this);
  PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
  Delete1 = PopupMenu1->addAction(QStringLiteral("Delete"));
  Delete1->setObjectName(QStringLiteral("Delete1"));
  ChangeDescription1 = PopupMenu1->addAction(QStringLiteral("Change Description"));
  ChangeDescription1->setObjectName(QStringLiteral("ChangeDescription1"));

  btnCopy = NamedButton("btnCopy", QStringLiteral("Copy"), this);
  btnClose = NamedButton("btnClose", QStringLiteral("Close"), this);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(lbEvents, 1);
  layout->addLayout(ButtonRow({btnCopy, btnClose}));

  connect(lbEvents, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { PopupMenu1->popup(lbEvents->viewport()->mapToGlobal(at)); });
  // Runs before the menu becomes visible, so the Delete entry already has the wording for the
  // selected event when it appears.
  connect(PopupMenu1, &QMenu::aboutToShow, this, [this] { PopupMenu1Popup(); });
  connect(Delete1, &QAction::triggered, this, [this] { Delete1Click(); });
  connect(ChangeDescription1, &QAction::triggered, this, [this] { ChangeDescription1Click(); });
  connect(btnCopy, &QPushButton::clicked, this, [this] { btnCopyClick(); });
  connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
}

TAssetHistoryForm::~TAssetHistoryForm() = default;

void TAssetHistoryForm::Execute(uint32_t securityId, QWidget* parent) {
  TMainServices* services = MainServices();
  // The caller's parent wins; without one the main window is taken, and without services the form
  // has no parent. The form lives on the stack, so it is destroyed when this call returns.
  TAssetHistoryForm form(parent != nullptr || services == nullptr ? parent
                                                                  : services->MainWindow());
  // Load comes before the position is restored and the form is run: without a client or the
  // security's definition nothing is shown, and no error is raised here.
  if (!form.Load(securityId)) return;
  if (services != nullptr) services->SetFormPos(form);
  form.exec();
  // Looked up again: the main window may have gone while the form was open.
  if (TMainServices* after = MainServices()) after->SaveFormPos(form);
}

bool TAssetHistoryForm::Load(uint32_t securityId) {
  TBrokerAppClient* client = MainClient();
  if (client == nullptr) return false;
  const TSecurityDefinition* definition =
      client->GetSecurityDefinitionDList()->FindElem(securityId);
  if (definition == nullptr) return false;
  securityId_ = securityId;
  SetTitleLine(*this, FromCp1252("History of " + definition->Description));
  lbEvents->setContextMenuPolicy(IsBroker() ? Qt::CustomContextMenu : Qt::NoContextMenu);
  lbEvents->clear();
  // The heading is an entry without a key, and that missing key is how RowEvent and its callers
  // recognise it. It must be added first to stand at row 0.
  lbEvents->addItem(QString());
  TTradeEventClientDList& events = *client->GetTradeEventDList();
  events_ = events.CreateView();
  // Rows hold ids and not texts, so a repaint is enough to show an edited event, or to blank the
  // row of one that has left the list. The view is kept in a member so that it lives on after
  // Load.
  const auto redraw = [this](TDListView*, TSerializable*) { lbEvents->viewport()->update(); };
  events_->OnElemUpdated = redraw;
  events_->OnElemDeleted = redraw;
  // Walks the list from its end, so the event stored last stands directly under the heading.
  // Events of other securities are skipped.
  for (int i = events.Count() - 1; i >= 0; --i) {
    const TTradeEvent* event = events.Item(i);
    if (event == nullptr || event->SecurityId != securityId) continue;
    auto* item = new QListWidgetItem(lbEvents);
    item->setData(kItemKeyRole, static_cast<qulonglong>(event->EventID));
  }
  return true;
}

// Three outcomes: a row without a key gives the heading's texts, a row whose event is found gives
// that event's texts, and a row whose event has gone gives nullopt, which the drawing leaves
// blank.
std::optional<TAssetHistoryForm::TRowTexts> TAssetHistoryForm::RowTexts(int row) {
  const std::optional<uint32_t> eventId = RowEvent(row);
  if (!eventId) {
    return TRowTexts{"Date / Time",      "Action",   "Asset",      "Amount @ Rate",
                     "Account : Trader", "Inputter", "Description"};
  }
  const TTradeEvent* event = FindEvent(*eventId);
  if (event == nullptr) return std::nullopt;
  // Not checked for null: FindEvent has just found the event through the same client.
  TBrokerAppClient* client = MainClient();
  const TSecurityDefinition* definition =
      client->GetSecurityDefinitionDList()->FindElem(securityId_);
  TRowTexts texts;
  texts.Time = FormatDateTimeOr(kTimePicture, event->EventTime, kUnshown);
  texts.Action = EventActionText(*event);
  texts.Asset = definition != nullptr ? definition->BoardLabel : std::string();
  // Amount "5", Price "99.5" and Yield "4.2" read "5M @ 99.5  4.2". The fields are joined as
  // texts, with no conversion to numbers.
  texts.AmountRate = event->Amount + "M @ " + event->Price + "  " + event->Yield;
  const bool broker = IsBroker();
  texts.AccountTrader = ShownAccountTrader(*event).value_or("");
  // The inputter and the comment are filled for a broker only; for others they stay empty, and
  // Placed then draws nothing in their columns.
  if (broker) {
    texts.Inputter = UserText(event->BrokerDLSUserId);
    texts.Comment = SplitComment(event->Description).second.value_or("");
  }
  return texts;
}

bool TAssetHistoryForm::RowDeleted(int row) {
  const std::optional<uint32_t> eventId = RowEvent(row);
  const TTradeEvent* event = eventId ? FindEvent(*eventId) : nullptr;
  return event != nullptr && event->IsDeleted;
}

// A row outside the list, such as the current row -1 when nothing is selected, yields no item and
// so the same nullopt as the heading. Callers that act on an event therefore need just this one
// check.
std::optional<uint32_t> TAssetHistoryForm::RowEvent(int row) const {
  const QListWidgetItem* item = lbEvents->item(row);
  const QVariant key = item != nullptr ? item->data(kItemKeyRole) : QVariant();
  if (!key.isValid()) return std::nullopt;
  return key.toUInt();
}

int TAssetHistoryForm::lbEventsDrawItem(QPainter& painter, const QRect& rect, int row) {
  // The background is filled before the texts are looked up, so a row whose event has gone still
  // covers what was painted there. Odd rows get the stripe; the heading, row 0, is white.
  painter.fillRect(rect, row % 2 == 1 ? kStripe : QColor(Qt::white));
  const std::optional<TRowTexts> texts = RowTexts(row);
  if (!texts) return rect.left();
  QFont font = lbEvents->font();
  // No key means the heading, which is underlined; an event marked as deleted is struck out but
  // keeps its place in the list.
  font.setUnderline(!RowEvent(row).has_value());
  font.setStrikeOut(RowDeleted(row));
  painter.setFont(font);
  painter.setPen(Qt::black);
  int right = rect.left();
  for (const TPlacedText& placed : Placed(*texts)) {
    painter.drawText(QRect(rect.left() + placed.Left, rect.top(), placed.Width + 1, kRowHeight),
                     Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, placed.Text);
    right = rect.left() + placed.Left + placed.Width;
  }
  return right;
}

int TAssetHistoryForm::RowWidth(int row) {
  const std::optional<TRowTexts> texts = RowTexts(row);
  if (!texts) return 0;
  const std::vector<TPlacedText> placed = Placed(*texts);
  // Measured to the end of the last placed text, the same point the drawing returns as its right
  // edge, here counted from 0 instead of from the left of the rectangle.
  return placed.empty() ? 0 : placed.back().Left + placed.back().Width;
}

std::vector<TAssetHistoryForm::TPlacedText> TAssetHistoryForm::Placed(
    const TRowTexts& texts) const {
  // Each column starts where the widest text of the one before would end.
  const QFontMetrics metrics(lbEvents->font());
  const auto width = [&](const std::string& text) {
    return metrics.horizontalAdvance(FromCp1252(text));
  };
  // Each number is the distance from the start of the previous column, not from the left edge.
  // With the account column at 600, the inputter starts at 600 + 250 = 850 and the comment at 850
  // + 75 = 925. The sample texts are measured in the list's font, so those columns move with it.
  // The pointers refer into the caller's texts and are used only during this call.
  const std::array<std::pair<int, const std::string*>, 7> columns = {{
      {0, &texts.Time},
      {width(FormatDateTime(kTimePicture, Now()) + "   "), &texts.Action},
      {width("ACTION ACTION"), &texts.Asset},
      {width("Board LBL lbl lbl lbl lbl lbl lbl lbl"), &texts.AmountRate},
      {width("100 @ 9999.999    99.9999   "), &texts.AccountTrader},
      {kAccountTraderWidth, &texts.Inputter},
      {kInputterWidth, &texts.Comment},
  }};
  std::vector<TPlacedText> placed;
  int left = 0;
  for (const auto& [offset, text] : columns) {
    // The offset is added before the test for an empty text, so an empty column still takes its
    // space and those after it stay aligned with the heading.
    left += offset;
    if (text->empty()) continue;
    const QString shown = FromCp1252(*text);
    placed.push_back({left, metrics.horizontalAdvance(shown), shown});
  }
  return placed;
}

// Builds one record per event, fields parted by tabs and each record ended by a carriage return.
// The heading and events that have gone are left out. Unlike the list, the amount has no "M" and
// the yield is a field of its own.
std::string TAssetHistoryForm::CopyText() {
  std::string text;
  TBrokerAppClient* client = MainClient();
  if (client == nullptr) return text;
  const TSecurityDefinition* definition =
      client->GetSecurityDefinitionDList()->FindElem(securityId_);
  const std::string board = definition != nullptr ? definition->BoardLabel : std::string();
  const bool broker = IsBroker();
  for (int row = 0; row < lbEvents->count(); ++row) {
    const std::optional<uint32_t> eventId = RowEvent(row);
    const TTradeEvent* event = eventId ? FindEvent(*eventId) : nullptr;
    if (event == nullptr) continue;
    text += FormatDateTimeOr(kTimePicture, event->EventTime, kUnshown) + "\t" +
            EventActionText(*event) + "\t" + board + "\t" + event->Amount + " @ " + event->Price +
            "\t" + event->Yield + "\t";
    // For a user who is not a broker this is the last field, so leaving it out for another
    // account's event shifts nothing after it. A broker gets it in every record.
    if (const std::optional<std::string> who = ShownAccountTrader(*event)) text += *who + "\t";
    if (broker) {
      // The operator stands here where the list shows the inputter.
      text += UserText(event->OperatorDLSUserId) + "\t" +
              SplitComment(event->Description).second.value_or("");
    }
    text += "\r";
  }
  return text;
}

void TAssetHistoryForm::btnCopyClick() {
  ShowingErrors([&] {
    // The text is built before the clipboard is touched, so a failure while building it leaves the
    // earlier contents in place.
    const std::string text = CopyText();
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(FromCp1252(text));
  });
}

void TAssetHistoryForm::PopupMenu1Popup() {
  const TTradeEvent* event = SelectedEvent();
  // With the heading or nothing selected the entry is a blank; Delete1Click does nothing in that
  // case.
  Delete1->setText(event == nullptr   ? QStringLiteral(" ")
                   : event->IsDeleted ? QStringLiteral("Undelete")
                                      : QStringLiteral("Delete"));
}

void TAssetHistoryForm::Delete1Click() {
  ShowingErrors([&] {
    const TTradeEvent* event = SelectedEvent();
    // The broker test is repeated here although Load offers the menu to brokers only. It also
    // ensures there is a client for the send below, since IsBroker is false without one.
    if (event == nullptr || !IsBroker()) return;
    // The change is made on a copy and handed to SendEdit, so this handler leaves the list's own
    // record alone. The flag is flipped, so the same action deletes and undeletes.
    const std::unique_ptr<TTradeEvent> marked = EditCopy(*event);
    marked->IsDeleted = !marked->IsDeleted;
    SendEdit(*MainClient()->GetTradeEventDList(), *marked,
             "trade event " + std::to_string(marked->EventID));
  });
}

void TAssetHistoryForm::ChangeDescription1Click() {
  ShowingErrors([&] {
    const std::optional<uint32_t> eventId = RowEvent(lbEvents->currentRow());
    const TTradeEvent* asked = eventId ? FindEvent(*eventId) : nullptr;
    if (asked == nullptr || !IsBroker()) return;
    std::string comment = SplitComment(asked->Description).second.value_or("");
    if (!TGetTextForm::Execute("Comment", comment)) return;
    // Found again: the prompt ran the event loop, and the list may have let the event go.
    const TTradeEvent* event = FindEvent(*eventId);
    if (event == nullptr) return;
    const std::unique_ptr<TTradeEvent> described = EditCopy(*event);
    // The part before the bar comes from the event as it is now, not as it was before the prompt,
    // so a change that arrived meanwhile is kept. A description "Bought" with the comment "late"
    // becomes "Bought | late".
    described->Description = SplitComment(event->Description).first + " | " + comment;
    SendEdit(*MainClient()->GetTradeEventDList(), *described,
             "trade event " + std::to_string(described->EventID));
  });
}

TTradeEvent* TAssetHistoryForm::SelectedEvent() {
  const std::optional<uint32_t> eventId = RowEvent(lbEvents->currentRow());
  return eventId ? FindEvent(*eventId) : nullptr;
}

// The record belongs to the client's list. Callers keep the id and ask again after anything that
// runs the event loop, rather than hold on to the pointer.
TTradeEvent* TAssetHistoryForm::FindEvent(uint32_t eventId) {
  TBrokerAppClient* client = MainClient();
  return client != nullptr ? client->GetTradeEventDList()->FindElem(eventId) : nullptr;
}

std::string TAssetHistoryForm::UserText(uint32_t userId) {
  TBrokerAppClient* client = MainClient();
  // Id 0 stands for no user and gives an empty text, as does an id without a record. A user whose
  // default account is 0 or unknown is shown by name alone.
  if (client == nullptr || userId == 0) return {};
  const TUserInfo* user = client->GetUserInfoDList()->FindElem(userId);
  const TTradingAccount* account =
      user != nullptr && user->DefaultAccountId != 0
          ? client->GetTradingAccountDList()->FindElem(user->DefaultAccountId)
          : nullptr;
  return AccountTraderText(user, account);
}

// Nullopt means the user may not see the names, whereas an empty text means they may but no user
// was found. A trade names both sides, buyer first, and keeps the " / " even when one side is
// empty.
std::optional<std::string> TAssetHistoryForm::ShownAccountTrader(const TTradeEvent& event) {
  if (!IsBroker() && !OwnAccountEvent(event)) return std::nullopt;
  if (event.BidOffer) return UserText(event.TraderDLSUserId);
  return UserText(event.BuyerTraderDLSUserId) + " / " + UserText(event.SellerTraderDLSUserId);
}

bool TAssetHistoryForm::OwnAccountEvent(const TTradeEvent& event) {
  TBrokerAppClient* client = MainClient();
  const TUserInfo* own = client != nullptr ? client->LocalUserInfo() : nullptr;
  // A user without an account of its own owns no event, however many users lack one too.
  if (own == nullptr || own->DefaultAccountId == 0) return false;
  const uint32_t account = own->DefaultAccountId;
  // Unknown users and users without an account both map to 0, which cannot equal the own account
  // because 0 was ruled out above. The match is by account, so events of other users with the same
  // default account count as own. For a trade, either side is enough.
  const auto accountOf = [&](uint32_t userId) -> uint32_t {
    const TUserInfo* user = userId != 0 ? client->GetUserInfoDList()->FindElem(userId) : nullptr;
    return user != nullptr ? user->DefaultAccountId : 0;
  };
  if (event.BidOffer) return accountOf(event.TraderDLSUserId) == account;
  return accountOf(event.BuyerTraderDLSUserId) == account ||
         accountOf(event.SellerTraderDLSUserId) == account;
}

// Answers false while there is no client or no own user record, so the broker-only columns and
// actions stay closed until the rights are known.
bool TAssetHistoryForm::IsBroker() {
  TBrokerAppClient* client = MainClient();
  const TUserInfo* user = client != nullptr ? client->LocalUserInfo() : nullptr;
  return user != nullptr && user->IsBroker;
}
