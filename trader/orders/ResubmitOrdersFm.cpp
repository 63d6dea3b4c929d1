/*
 * Lets the user pick earlier orders by account, trader, group, asset and time, and sends the
 * marked ones again as new orders. A change of the criteria ends in Timer1Timer, which filters
 * into rows_; the grid, the "Copy" page and the sending all work from rows_, so a grid row number
 * is also an index into it. History is requested from the server, and HistoryLoaded refilters the
 * open window when it has come. Execute runs the whole life of the window: build, Load, modal
 * loop, save position. While orders are being sent, gBusy holds off whatever would rebuild or
 * reorder the rows.
 */
#include "trader/orders/ResubmitOrdersFm.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyledItemDelegate>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>
#include <cmath>

#include "backoffice/DatePicker.h"
#include "broker/BrokerAppClient.h"
#include "desktop/CheckLists.h"
#include "desktop/DialogParts.h"
#include "desktop/MainServices.h"
#include "desktop/ShownText.h"
#include "desktop/SlotGuards.h"
#include "desktop/TraderServices.h"
#include "framework/client/Wait.h"
#include "framework/text/NumberText.h"
#include "framework/text/TextConvert.h"
#include "platform/MessageBox.h"
#include "platform/Registry.h"
#include "platform/WinText.h"

namespace {

// The window open now and the busy flag of "Submit": one window at a time is open (it is modal).
TResubmitOrdersForm* gOpenForm = nullptr;
// Sending pauses and lets events through, so clicks and timers can arrive in the middle of it.
// Handlers that would replace, reorder or mass-mark the rows test this flag and return.
bool gBusy = false;

constexpr int kFilterDelayMs = 500;
constexpr int kHistoryTimeoutMs = 60000;
// These are positions in kTimeChoices and so in cbTime. They must move with that table:
// cbTimeChange treats index 9 and above as a period with dates, and anything below as a short span
// without them.
constexpr int kTimeChoiceDefault = 0;  // "30 Seconds"
constexpr int kTimeChoiceWeek = 9;     // "1 Week"
constexpr int kTimeChoiceTwoWeeks = 10;
constexpr int kTimeChoiceMonth = 11;
constexpr int kTimeChoiceRange = 12;
// The mark picture: its top-left corner this far left of and above the cell's centre.
constexpr int kMarkOffset = 6;
constexpr int kMarkSize = 12;
constexpr int kHistoryTextIndent = 5;

constexpr const char* kSettingsName = "ResubmitOrdersForm";
// Titles and widths are indexed by column number, so their order must agree with the kCol
// constants and with what SideOfColumn, MarkColumn, PriceColumn and AmountColumn return.
constexpr const char* kColumnTitles[kResubmitColumns] = {
    "Account",    "Asset", "Bid",       "Bid Amt",    "Bid Time",
    "Bid Submit", "Offer", "Offer Amt", "Offer Time", "Offer Submit"};
constexpr int kColumnWidths[kResubmitColumns] = {75, 105, 55, 55, 85, 65, 55, 55, 85, 65};

// A TDateTime counts days, with the time of day as the fraction, so rounding down leaves midnight:
// 45000.75 becomes 45000.
TDateTime Today() { return std::floor(Now()); }

// The entry starts unticked and carries its key, by which the rest of the window finds it again
// with CheckKey.
void AddOrderEntry(QListWidget& list, const std::string& text, uint32_t key) {
  AddCheckItem(list, FromCp1252(text), false, key);
}

// Paints through one of the window's draw handlers.
template <class TDraw>
class TDrawDelegate : public QStyledItemDelegate {
 public:
  TDrawDelegate(TDraw draw, QObject* parent) : QStyledItemDelegate(parent), draw_(draw) {}
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    // The draw handlers change pen and clip freely; saving and restoring the painter keeps that
    // from leaking into the next cell.
    painter->save();
    draw_(*painter, option, index);
    painter->restore();
  }
  // This fixes the height of the rows in the historical list. The grid uses the same delegate
  // class but takes its row height from its vertical header.
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    size.setHeight(TResubmitOrdersForm::kHistoryRowHeight);
    return size;
  }

 private:
  TDraw draw_;
};
template <class TDraw>
TDrawDelegate<TDraw>* MakeDrawDelegate(TDraw draw, QObject* parent) {
  // A function is needed so that the type of a lambda can be deduced. The parent owns the
  // delegate, because setItemDelegate does not take ownership.
  return new TDrawDelegate<TDraw>(draw, parent);
}

}  // namespace

// The widgets must exist before ConnectHandlers refers to them and before LoadControlSetting sets
// the check box and the sort button. The criteria lists connect their own signals while being
// built, which does no harm as they are still empty.
TResubmitOrdersForm::TResubmitOrdersForm(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
  setObjectName(QStringLiteral("ResubmitOrdersForm"));
  setWindowTitle(QStringLiteral("Resubmit Orders"));
  resize(1060, 600);

  auto* criteria = new QHBoxLayout;
  BuildCriteriaLists(*criteria);
  BuildTimeCriteria(*criteria);
  QLayout* left = BuildMarkPanel();
  BuildPages();
  QLayout* bottom = BuildButtonRow();

  auto* middle = new QHBoxLayout;
  middle->addLayout(left);
  middle->addWidget(pcOrders, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(criteria);
  layout->addLayout(middle, 1);
  layout->addLayout(bottom);

  BuildTimers();
  ConnectHandlers();

  gBusy = false;
  LoadControlSetting();
}

// The criteria: four check lists, each with "All" and "None".
void TResubmitOrdersForm::BuildCriteriaLists(QHBoxLayout& criteria) {
  // The pointers come in by reference so that the lambda can fill the members. The handlers below
  // capture the list by value, which copies the pointer itself, so they stay valid after this call
  // has returned.
  const auto checkList = [this, &criteria](const char* name, const char* title, QListWidget*& list,
                                           QPushButton*& all, QPushButton*& none,
                                           const char* allName, const char* noneName) {
    list = Named(new QListWidget(this), name);
    // Sorting means that an entry's position says nothing about the order in which it was added,
    // so entries are looked up by key and not by index.
    list->setSortingEnabled(true);
    list->setFixedHeight(110);
    all = NamedButton(allName, QStringLiteral("All"), this);
    none = NamedButton(noneName, QStringLiteral("None"), this);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(all);
    buttons->addWidget(none);
    auto* column = new QVBoxLayout;
    column->addWidget(new QLabel(QString::fromLatin1(title), this));
    column->addWidget(list);
    column->addLayout(buttons);
    criteria.addLayout(column, 1);
    connect(list, &QListWidget::itemChanged, this, [this, list] { CriteriaListChanged(list); });
    connect(all, &QPushButton::clicked, this, [this, list] { SetAllChecked(list, true); });
    connect(none, &QPushButton::clicked, this, [this, list] { SetAllChecked(list, false); });
  };
  checkList("clbAccount", "Account", clbAccount, btnAccountAll, btnAccountNone, "btnAccountAll",
            "btnAccountNone");
  checkList("clbTrader", "Trader", clbTrader, btnTraderAll, btnTraderNone, "btnTraderAll",
            "btnTraderNone");
  checkList("clbGroup", "Group", clbGroup, btnGroupAll, btnGroupNone, "btnGroupAll",
            "btnGroupNone");
  checkList("clbAsset", "Asset", clbAsset, btnAssetAll, btnAssetNone, "btnAssetAll",
            "btnAssetNone");
}

// The time choice with its two dates and "Get History", beside the check lists.
void TResubmitOrdersForm::BuildTimeCriteria(QHBoxLayout& criteria) {
  cbTime = new QComboBox(this);
  cbTime->setObjectName(QStringLiteral("cbTime"));
  // Filled in table order, because ChosenSeconds uses the index of the combo box directly as an
  // index into kTimeChoices.
  for (const TTimeChoice& choice : kTimeChoices) cbTime->addItem(QString::fromLatin1(choice.Text));
  lblStart = NamedLabel("lblStart", QStringLiteral("Start Date"), this);
  lblEnd = NamedLabel("lblEnd", QStringLiteral("End Date"), this);
  // English month names whatever the user's locale.
  dtStart = NamedDatePicker("dtStart", QStringLiteral("dd-MMM-yyyy"), this);
  dtEnd = NamedDatePicker("dtEnd", QStringLiteral("dd-MMM-yyyy"), this);
  btnHistory = NamedButton("btnHistory", QStringLiteral("Get History"), this);
  auto* timeColumn = new QVBoxLayout;
  timeColumn->addWidget(new QLabel(QStringLiteral("Time"), this));
  timeColumn->addWidget(cbTime);
  timeColumn->addWidget(lblStart);
  timeColumn->addWidget(dtStart);
  timeColumn->addWidget(lblEnd);
  timeColumn->addWidget(dtEnd);
  timeColumn->addWidget(btnHistory);
  timeColumn->addStretch(1);
  criteria.addLayout(timeColumn);
}

// The panel left of the pages: marks, "Show Last Order Only", "Sort".
QLayout* TResubmitOrdersForm::BuildMarkPanel() {
  btnAll = NamedButton("btnAll", QStringLiteral("All"), this);
  btnNone = NamedButton("btnNone", QStringLiteral("None"), this);
  btnAllBids = NamedButton("btnAllBids", QStringLiteral("All Bids"), this);
  btnAllOffers = NamedButton("btnAllOffers", QStringLiteral("All Offers"), this);
  btnNoBids = NamedButton("btnNoBids", QStringLiteral("No Bids"), this);
  btnNoOffers = NamedButton("btnNoOffers", QStringLiteral("No Offers"), this);
  cbLastOrderOnly = new QCheckBox(QStringLiteral("Show Last Order Only"), this);
  cbLastOrderOnly->setObjectName(QStringLiteral("cbLastOrderOnly"));
  cbLastOrderOnly->setChecked(true);
  rgSort = new QGroupBox(QStringLiteral("Sort"), this);
  rgSort->setObjectName(QStringLiteral("rgSort"));
  rgSortButtons = new QButtonGroup(rgSort);
  auto* sortLayout = new QVBoxLayout(rgSort);
  int sortIndex = 0;
  for (const char* text : {"By Acct/Asset", "By Asset/Acct", "None"}) {
    auto* button = new QRadioButton(QString::fromLatin1(text), rgSort);
    // The ids run 0, 1, 2 in the order of the texts and are cast straight to TResubmitSort, so the
    // texts, the ids and the enumeration must stay in the same order.
    rgSortButtons->addButton(button, sortIndex++);
    sortLayout->addWidget(button);
  }
  rgSortButtons->button(static_cast<int>(TResubmitSort::None))->setChecked(true);
  auto* left = new QVBoxLayout;
  for (QWidget* w :
       std::initializer_list<QWidget*>{btnAll, btnNone, btnAllBids, btnAllOffers, btnNoBids,
                                       btnNoOffers, cbLastOrderOnly, rgSort}) {
    left->addWidget(w);
  }
  left->addStretch(1);
  return left;
}

// The pages: the grid, its "Copy" text and the historical orders.
void TResubmitOrdersForm::BuildPages() {
  pcOrders = new QTabWidget(this);
  pcOrders->setObjectName(QStringLiteral("pcOrders"));
  BuildOrderGrid();
  txtOrders = new QPlainTextEdit(this);
  txtOrders->setObjectName(QStringLiteral("txtOrders"));
  txtOrders->setReadOnly(true);
  txtOrders->setLineWrapMode(QPlainTextEdit::NoWrap);
  QFont fixed(QStringLiteral("Monospace"));
  fixed.setStyleHint(QFont::TypeWriter);
  txtOrders->setFont(fixed);
  lbHistoricalOrders = new QListWidget(this);
  lbHistoricalOrders->setObjectName(QStringLiteral("lbHistoricalOrders"));
  lbHistoricalOrders->setUniformItemSizes(true);
  // The text of a list item is just a number that refers to an order. The delegate hands the row
  // to lbHistoricalOrdersDrawItem, which looks the order up and paints its details instead of the
  // number.
  lbHistoricalOrders->setItemDelegate(MakeDrawDelegate(
      [this](QPainter& painter, const QStyleOptionViewItem& option, const QModelIndex& index) {
        lbHistoricalOrdersDrawItem(painter, index.row(), option.rect);
      },
      lbHistoricalOrders));
  pcOrders->addTab(sgOrders, QStringLiteral("Grid"));
  pcOrders->addTab(txtOrders, QStringLiteral("Copy"));
  pcOrders->addTab(lbHistoricalOrders, QStringLiteral("Historical Orders"));
}

// The grid of rows: one row high, titled columns at their designed widths, cells drawn by
// sgOrdersDrawCell; its keys pass through eventFilter.
void TResubmitOrdersForm::BuildOrderGrid() {
  sgOrders = new QTableWidget(1, kResubmitColumns, this);
  sgOrders->setObjectName(QStringLiteral("sgOrders"));
  sgOrders->verticalHeader()->hide();
  sgOrders->verticalHeader()->setMinimumSectionSize(kRowHeight);
  sgOrders->verticalHeader()->setDefaultSectionSize(kRowHeight);
  sgOrders->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  sgOrders->horizontalHeader()->setSectionsClickable(true);
  sgOrders->setSelectionMode(QAbstractItemView::SingleSelection);
  sgOrders->setEditTriggers(QAbstractItemView::AnyKeyPressed | QAbstractItemView::EditKeyPressed |
                            QAbstractItemView::DoubleClicked);
  sgOrders->setWordWrap(false);
  for (int column = 0; column < kResubmitColumns; ++column) {
    sgOrders->setHorizontalHeaderItem(
        column, new QTableWidgetItem(QString::fromLatin1(kColumnTitles[column])));
    // The designed widths, or what the title and a time need in this font when it is larger.
    const QFontMetrics metrics = sgOrders->fontMetrics();
    // If a title measures 70 pixels, it needs 82 with its margin, so a column designed for 75
    // grows to 82 while one designed for 105 stays as it is.
    int width =
        std::max(kColumnWidths[column],
                 metrics.horizontalAdvance(QString::fromLatin1(kColumnTitles[column])) + 12);
    if (column == kColBidTime || column == kColOfferTime) {
      width = std::max(width, metrics.horizontalAdvance(QStringLiteral("00-Mmm-00 00:00")) + 8);
    }
    sgOrders->setColumnWidth(column, width);
  }
  sgOrders->setItemDelegate(MakeDrawDelegate(
      [this](QPainter& painter, const QStyleOptionViewItem& option, const QModelIndex& index) {
        // The delegate replaces Qt's own painting completely, selection included, so the highlight
        // is drawn here before the handler adds the cell's text or mark.
        if (option.state.testFlag(QStyle::State_Selected)) {
          painter.fillRect(option.rect, option.palette.highlight());
          painter.setPen(option.palette.color(QPalette::HighlightedText));
        }
        sgOrdersDrawCell(painter, option.rect, index.row(), index.column());
      },
      sgOrders));
  // The filter sees a key before the table does, so the space bar can switch a mark without the
  // table handling it as well.
  sgOrders->installEventFilter(this);
}

// The row under the pages: "No Data Found", "Save Criteria", "Submit" and "Close".
QLayout* TResubmitOrdersForm::BuildButtonRow() {
  btnSubmit = NamedButton("btnSubmit", QStringLiteral("Submit"), this);
  Button1 = NamedButton("Button1", QStringLiteral("Close"), this);
  btnSaveCriteria = NamedButton("btnSaveCriteria", QStringLiteral("Save Criteria"), this);
  lblNoDataFound = NamedLabel("lblNoDataFound", QStringLiteral("No Data Found"), this);
  QFont bold = lblNoDataFound->font();
  bold.setBold(true);
  lblNoDataFound->setFont(bold);
  lblNoDataFound->setStyleSheet(QStringLiteral("color: red"));
  lblNoDataFound->hide();
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(lblNoDataFound);
  bottom->addStretch(1);
  bottom->addWidget(btnSaveCriteria);
  bottom->addWidget(btnSubmit);
  bottom->addWidget(Button1);
  return bottom;
}

// Timer1 refilters a moment after the last change of the criteria; Timer2 gives up waiting for
// the history.
void TResubmitOrdersForm::BuildTimers() {
  // Neither timer is single-shot: both go on firing until stopped, which is why Timer1Timer and
  // Timer2Timer each stop their own timer.
  Timer1 = new QTimer(this);
  Timer1->setObjectName(QStringLiteral("Timer1"));
  Timer1->setInterval(kFilterDelayMs);
  Timer2 = new QTimer(this);
  Timer2->setObjectName(QStringLiteral("Timer2"));
  Timer2->setInterval(kHistoryTimeoutMs);
}

void TResubmitOrdersForm::ConnectHandlers() {
  // Qt does not support exceptions that leave a slot, so handlers that reach the client, the
  // registry or the filter are run through ShowingErrors.
  const auto guarded = [](auto handler) { return [handler] { ShowingErrors(handler); }; };
  connect(Timer1, &QTimer::timeout, this, guarded([this] { Timer1Timer(); }));
  connect(Timer2, &QTimer::timeout, this, guarded([this] { Timer2Timer(); }));
  // The activated signal comes from a choice by the user and not from setCurrentIndex. Code that
  // sets the index must therefore call cbTimeChange itself, as Load, RestoreCriteria and
  // StartHistoryMode do.
  connect(cbTime, &QComboBox::activated, this, guarded([this] { cbTimeChange(); }));
  connect(dtStart, &QDateEdit::dateChanged, this, guarded([this] { OnDateChange(); }));
  connect(btnHistory, &QPushButton::clicked, this, guarded([this] { btnHistoryClick(); }));
  connect(btnSubmit, &QPushButton::clicked, this, guarded([this] { btnSubmitClick(); }));
  connect(Button1, &QPushButton::clicked, this, &TResubmitOrdersForm::reject);
  connect(btnSaveCriteria, &QPushButton::clicked, this,
          guarded([this] { btnSaveCriteriaClick(); }));
  connect(btnAll, &QPushButton::clicked, this, [this] { btnAllClick(); });
  connect(btnNone, &QPushButton::clicked, this, [this] { btnNoneClick(); });
  connect(btnAllBids, &QPushButton::clicked, this, [this] { SetSideMarks(kSideBid, true); });
  connect(btnAllOffers, &QPushButton::clicked, this, [this] { SetSideMarks(kSideOffer, true); });
  connect(btnNoBids, &QPushButton::clicked, this, [this] { SetSideMarks(kSideBid, false); });
  connect(btnNoOffers, &QPushButton::clicked, this, [this] { SetSideMarks(kSideOffer, false); });
  // Like activated above, clicked is not raised by setChecked, so restoring a setting does not
  // start a filter run.
  connect(cbLastOrderOnly, &QCheckBox::clicked, this, guarded([this] { cbLastOrderOnlyClick(); }));
  connect(rgSortButtons, &QButtonGroup::idClicked, this, guarded([this] { rgSortClick(); }));
  connect(sgOrders, &QTableWidget::cellClicked, this,
          [this](int row, int column) { sgOrdersClick(row, column); });
  connect(sgOrders->horizontalHeader(), &QHeaderView::sectionClicked, this,
          [this](int column) { sgOrdersTitleClick(column); });
  // Carries a price or amount typed by the user back into rows_, from which cells are painted and
  // orders sent. The filling_ flag shuts out changes made by the code itself, and the row test
  // covers the empty row that is shown when rows_ is empty.
  connect(sgOrders, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
    if (filling_ || item->row() >= static_cast<int>(rows_.size())) return;
    rows_[item->row()].Cells[item->column()] = ToCp1252(item->text());
  });
}

// Saving reads the check box and the sort buttons. That works here because Qt deletes child
// widgets in the base class destructor, which runs after this body.
TResubmitOrdersForm::~TResubmitOrdersForm() {
  wait_.reset();
  SaveControlSetting();
  if (gOpenForm == this) gOpenForm = nullptr;
}

TResubmitOrdersForm* TResubmitOrdersForm::OpenForm() { return gOpenForm; }
bool TResubmitOrdersForm::Busy() { return gBusy; }

// The form lives on the stack and exec returns when it is closed. HistoricalOrders must be set
// before Load, since Load may go straight into history mode, where btnHistoryClick already uses it
// to build the query.
void TResubmitOrdersForm::Execute(int64_t securityId, QWidget* parent) {
  TMainServices* services = MainServices();
  TResubmitOrdersForm form(parent != nullptr || services == nullptr ? parent
                                                                    : services->MainWindow());
  if (TTraderServices* trader = TraderServices()) form.HistoricalOrders = &trader->OrderHistory();
  if (services != nullptr) services->SetFormPos(form);
  form.Load(securityId);
  form.exec();
  // Cleared before the position is saved, so that from here on HistoryLoaded finds no window and
  // does nothing.
  gOpenForm = nullptr;
  // Looked up again: the main window may have gone while the form was open.
  if (TMainServices* after = MainServices()) after->SaveFormPos(form);
}

// Does nothing when no window is open, so it may be called whenever history arrives. Timer1Timer
// shows the new orders and closes the wait message; stopping Timer2 then keeps the timeout from
// reporting "No Data Found" over a finished load.
void TResubmitOrdersForm::HistoryLoaded() {
  TResubmitOrdersForm* form = gOpenForm;
  if (form == nullptr) return;
  form->Timer1Timer();
  form->Timer2->stop();
}

// Brings the window to its starting state before it is shown: defaults first, then the lists, then
// either the saved criteria of a broker or history mode for one security. It registers the window
// first, so that HistoryLoaded can find it as soon as a request is under way.
void TResubmitOrdersForm::Load(int64_t securityId) {
  gOpenForm = this;
  opened_ = Now();
  TBrokerAppClient* client = MainClient();
  btnSubmit->setEnabled(client != nullptr && client->MarketState == 1);
  const QDate today = ToQDate(Today());
  for (QDateEdit* picker : {dtStart, dtEnd}) {
    picker->setMaximumDate(today);
    picker->setDate(today);
  }
  cbTime->setCurrentIndex(kTimeChoiceDefault);
  cbTimeChange();
  // cbTimeChange has just started the timer, but the lists are not filled yet. Restoring a saved
  // period or entering history mode calls cbTimeChange again and so restarts it.
  Timer1->stop();
  FillLists();
  pcOrders->setCurrentWidget(sgOrders);
  if (client == nullptr) return;
  // kResubmitMode is a special value in place of a security id. Any other value is taken as the
  // security whose history is wanted.
  if (securityId == kResubmitMode) {
    const TUserInfo* user = client->LocalUserInfo();
    if (user != nullptr && user->IsBroker) RestoreCriteria(*client);
  } else {
    StartHistoryMode(securityId);
  }
}

// Fills accounts and groups first, because traders depend on the ticked accounts and assets on the
// ticked groups. A broker starts with nothing ticked and so with empty trader and asset lists.
// Other users get their own account, their own trader entry, and all groups and assets ticked.
// Without a client the account and group lists are left empty.
void TResubmitOrdersForm::FillLists() {
  TBrokerAppClient* client = MainClient();
  {
    // Without the blockers each added entry would raise itemChanged, and CriteriaListChanged would
    // refill the dependent list and restart the timer every time.
    const QSignalBlocker accounts(clbAccount);
    const QSignalBlocker groups(clbGroup);
    clbAccount->clear();
    clbGroup->clear();
    if (client == nullptr) return;
    TTradingAccountClientDList& accountList = *client->GetTradingAccountDList();
    for (int i = 0; i < accountList.Count(); ++i) {
      const TTradingAccount* account = accountList.Item(i);
      if (account != nullptr && !account->IsDeleted) {
        AddOrderEntry(*clbAccount, account->Description, account->AccountId);
      }
    }
    TInstrumentGroupClientDList& groupList = *client->GetInstrumentGroupDList();
    for (int i = 0; i < groupList.Count(); ++i) {
      const TInstrumentGroup* group = groupList.Item(i);
      if (group != nullptr && !group->IsDeleted) {
        AddOrderEntry(*clbGroup, group->Description, group->GroupId);
      }
    }
    const TUserInfo* user = client->LocalUserInfo();
    if (user != nullptr && !user->IsBroker) {
      // Anyone but a broker resubmits for the own default account only.
      for (int i = clbAccount->count() - 1; i >= 0; --i) {
        // The loop runs from the end because removing an entry shifts the ones after it. takeItem
        // hands the item over to the caller, so it has to be deleted here.
        if (CheckKey(*clbAccount->item(i)) != user->DefaultAccountId)
          delete clbAccount->takeItem(i);
      }
      TickAll(*clbAccount, true);
    }
  }
  RefillTraders();
  RefillAssets();
  const TUserInfo* user = client->LocalUserInfo();
  if (user == nullptr || user->IsBroker) return;
  {
    const QSignalBlocker traders(clbTrader);
    for (int i = 0; i < clbTrader->count(); ++i) {
      if (CheckKey(*clbTrader->item(i)) == client->DLSUserId) {
        SetTicked(*clbTrader->item(i), true);
        break;
      }
    }
  }
  // The order matters: RefillAssets reads the ticked groups and adds the assets unticked, so the
  // assets can be ticked only after the refill.
  TickAll(*clbGroup, true);
  RefillAssets();
  TickAll(*clbAsset, true);
}

// Rebuilds the list with the users whose default account is ticked. With accounts 5 and 7 ticked,
// a user with default account 5 is listed and one with 9 is not; with none ticked the list is
// empty. The entries come back unticked, so earlier trader ticks are lost.
void TResubmitOrdersForm::RefillTraders() {
  const QSignalBlocker blocker(clbTrader);
  clbTrader->clear();
  TBrokerAppClient* client = MainClient();
  if (client == nullptr) return;
  const std::unordered_set<uint32_t> accounts = TickedKeys(clbAccount);
  TUserInfoClientDList& users = *client->GetUserInfoDList();
  for (int i = 0; i < users.Count(); ++i) {
    const TUserInfo* user = users.Item(i);
    if (user != nullptr && accounts.contains(user->DefaultAccountId)) {
      AddOrderEntry(*clbTrader, user->UserName, user->DLSUserId);
    }
  }
}

// Does for groups and assets what RefillTraders does for accounts and traders: the list is rebuilt
// from the ticked groups, and earlier asset ticks are gone afterwards.
void TResubmitOrdersForm::RefillAssets() {
  const QSignalBlocker blocker(clbAsset);
  clbAsset->clear();
  TBrokerAppClient* client = MainClient();
  if (client == nullptr) return;
  const std::unordered_set<uint32_t> groups = TickedKeys(clbGroup);
  TSecurityDefinitionClientDList& definitions = *client->GetSecurityDefinitionDList();
  for (int i = 0; i < definitions.Count(); ++i) {
    const TSecurityDefinition* definition = definitions.Item(i);
    if (definition != nullptr && groups.contains(definition->InstrumentGroupId)) {
      AddOrderEntry(*clbAsset, definition->BoardLabel, definition->SecurityId);
    }
  }
}

std::unordered_set<uint32_t> TResubmitOrdersForm::TickedKeys(const QListWidget* list) const {
  std::unordered_set<uint32_t> keys;
  for (int i = 0; i < list->count(); ++i) {
    if (Ticked(*list->item(i))) keys.insert(CheckKey(*list->item(i)));
  }
  return keys;
}

// The filter itself reads only the trader and asset ticks, so a change of accounts or groups takes
// effect through the list refilled here.
void TResubmitOrdersForm::CriteriaListChanged(QListWidget* list) {
  if (gBusy) return;
  if (list == clbAccount) RefillTraders();
  if (list == clbGroup) RefillAssets();
  // Starting a running QTimer restarts it, so quick ticks are gathered into one filter run:
  // changes at 0, 300 and 600 ms lead to a single run at about 1100 ms.
  Timer1->start();
}

// Changes the whole list first and then asks for the refill once, so the dependent list is built
// from the final ticks.
void TResubmitOrdersForm::SetAllChecked(QListWidget* list, bool checked) {
  if (gBusy) return;
  TickAll(*list, checked);
  CriteriaListChanged(list);
}

// Blank text leaves the list as it is. Otherwise every entry is set, so one that the text does not
// tick loses its tick. The dependent list is rebuilt at the end, unticked, and must therefore be
// restored by a later call.
void TResubmitOrdersForm::ApplyCriteria(QListWidget* list, const std::string& text) {
  if (Trim(text).empty()) return;
  {
    const QSignalBlocker blocker(list);
    for (int i = 0; i < list->count(); ++i) {
      QListWidgetItem& item = *list->item(i);
      SetTicked(item, CriteriaTicks(text, CheckKey(item)));
    }
  }
  if (list == clbAccount) RefillTraders();
  if (list == clbGroup) RefillAssets();
}

// Reads back what btnSaveCriteriaClick wrote. A missing or unusable date, period or list text
// leaves the default that Load and FillLists have set.
void TResubmitOrdersForm::RestoreCriteria(TBrokerAppClient& client) {
  TRegistry& registry = client.GetRegistry();
  const std::string lastOnly = registry.ReadString("Criteria-ShowLastOnly");
  cbLastOrderOnly->setChecked(lastOnly.empty() || lastOnly == "T");
  for (const auto& [name, picker] :
       {std::pair{"Criteria-StartDate", dtStart}, std::pair{"Criteria-EndDate", dtEnd}}) {
    const std::string text = registry.ReadString(name);
    const TIntegerRead day = ReadInteger(Trim(text));
    // A day outside the calendar is no valid date, which the picker ignores: today stays.
    if (const std::optional<int64_t> whole = day.Whole()) {
      picker->setDate(ToQDate(static_cast<TDateTime>(*whole)));
    }
  }
  const std::string period = registry.ReadString("Criteria-LastTimePeriod");
  if (!Trim(period).empty()) {
    // The period is stored by its text, not its index. A text that is no longer among the choices
    // gives -1 and the default stays.
    const int index = cbTime->findText(FromCp1252(period), Qt::MatchExactly);
    if (index >= 0) {
      // The period comes after the dates on purpose: for the three fixed periods cbTimeChange
      // computes both dates anew, while for a free range it keeps the ones just read.
      cbTime->setCurrentIndex(index);
      cbTimeChange();
    }
  }
  // Accounts must come before traders and groups before assets, because the first of each pair
  // rebuilds the list of the second without ticks.
  ApplyCriteria(clbAccount, registry.ReadString("Criteria-Accounts"));
  ApplyCriteria(clbTrader, registry.ReadString("Criteria-Traders"));
  ApplyCriteria(clbGroup, registry.ReadString("Criteria-Groups"));
  ApplyCriteria(clbAsset, registry.ReadString("Criteria-Assets"));
}

// Shows the past orders of one security: all accounts and traders, one week, every order and not
// just the last, with the download started at once. If the security is not found, the group and
// asset ticks stay as FillLists left them.
void TResubmitOrdersForm::StartHistoryMode(int64_t securityId) {
  TickAll(*clbAccount, true);
  RefillTraders();
  TickAll(*clbTrader, true);
  TBrokerAppClient* client = MainClient();
  const TSecurityDefinition* definition =
      client != nullptr && securityId >= 0 && securityId <= UINT32_MAX
          ? client->GetSecurityDefinitionDList()->FindElem(static_cast<uint32_t>(securityId))
          : nullptr;
  if (definition != nullptr) {
    const uint32_t group = definition->InstrumentGroupId;
    const uint32_t security = definition->SecurityId;
    {
      const QSignalBlocker blocker(clbGroup);
      for (int i = 0; i < clbGroup->count(); ++i) {
        QListWidgetItem& item = *clbGroup->item(i);
        SetTicked(item, CheckKey(item) == group);
      }
    }
    // The assets of the chosen group have to be listed before the one wanted can be ticked.
    RefillAssets();
    const QSignalBlocker blocker(clbAsset);
    for (int i = 0; i < clbAsset->count(); ++i) {
      QListWidgetItem& item = *clbAsset->item(i);
      SetTicked(item, CheckKey(item) == security);
    }
  }
  pcOrders->setCurrentWidget(lbHistoricalOrders);
  cbLastOrderOnly->setChecked(false);
  cbTime->setCurrentIndex(kTimeChoiceWeek);
  // This sets the start and end dates, which btnHistoryClick reads for its query, so the two calls
  // cannot change places.
  cbTimeChange();
  btnHistoryClick();
}

// No selection (index -1) gives 0 seconds. The time the window was opened is passed along, so the
// result does not drift while the window stays open.
int TResubmitOrdersForm::ChosenSeconds() const {
  const int index = cbTime->currentIndex();
  if (index < 0 || index >= static_cast<int>(std::size(kTimeChoices))) return 0;
  return TimeChoiceSeconds(kTimeChoices[index], opened_);
}

TDateTime TResubmitOrdersForm::StartDate() const { return FromQDate(dtStart->date()); }
TDateTime TResubmitOrdersForm::EndDate() const { return FromQDate(dtEnd->date()); }

// Brings the date controls into line with the chosen time and schedules a refilter. With today at
// 45000, one week gives a start of 44993 and two weeks 44986. A free range sets no dates and
// leaves both pickers open to the user.
void TResubmitOrdersForm::cbTimeChange() {
  const int index = cbTime->currentIndex();
  const bool period = index >= kTimeChoiceWeek;
  for (QWidget* w : std::initializer_list<QWidget*>{lblStart, lblEnd, dtStart, dtEnd, btnHistory}) {
    w->setVisible(period);
  }
  if (period) {
    const TDateTime today = Today();
    dtStart->setEnabled(index == kTimeChoiceRange);
    dtEnd->setEnabled(index == kTimeChoiceRange);
    std::optional<TDateTime> start;
    if (index == kTimeChoiceWeek) start = today - 7;
    if (index == kTimeChoiceTwoWeeks) start = today - 14;
    if (index == kTimeChoiceMonth) start = MonthBefore(today);
    if (start) {
      // Keeps the computed start date from running OnDateChange, since the visibility of the
      // button has already been settled above.
      const QSignalBlocker blocker(dtStart);
      dtStart->setDate(ToQDate(*start));
      dtEnd->setDate(ToQDate(today));
    }
  }
  // During sending no run is scheduled, because the end of "Submit" refilters anyway.
  if (!gBusy) Timer1->start();
}

// The visibility of the start picker tells whether a period with dates is chosen. It is also false
// until the dialog itself is on screen, so while loading this hides the button and the next
// cbTimeChange decides again.
void TResubmitOrdersForm::OnDateChange() {
  // A date alone does not refilter: "Get History" or another criterion does.
  btnHistory->setVisible(dtStart->isVisible() && StartDate() <= Today());
}

// At most one message is held: if one is already up, its text is changed. wait_ owns it, and
// resetting wait_ takes it away.
void TResubmitOrdersForm::ShowWait(const char* text) {
  if (wait_) {
    (*wait_)->SetMessage(text);
  } else {
    wait_.emplace(TMsgDisplayFm::Show(text));
  }
}

void TResubmitOrdersForm::CloseWait() { wait_.reset(); }

// The single place where rows are made, reached from the timer, the "Show Last Order Only" box,
// the arrival of history and the end of "Submit". The rows are replaced outright, so marks and
// typed prices in the old ones are dropped.
void TResubmitOrdersForm::Timer1Timer() {
  // While "Submit" runs its rows stay; it refilters when it ends.
  if (gBusy) return;
  ShowWait(kFilteringText);
  Timer1->stop();
  rows_.clear();
  TBrokerAppClient* client = MainClient();
  TResubmitRows found;
  if (client != nullptr) {
    TResubmitCriteria criteria;
    criteria.Seconds = ChosenSeconds();
    criteria.Start = StartDate();
    criteria.End = EndDate();
    criteria.ServerTime = client->ServerTime;
    criteria.Assets = TickedKeys(clbAsset);
    criteria.Traders = TickedKeys(clbTrader);
    criteria.LastOrderOnly = cbLastOrderOnly->isChecked();
    found = FilterResubmitOrders(*client, HistoricalOrders, criteria);
  }
  rows_ = std::move(found.Rows);
  lbHistoricalOrders->clear();
  for (const std::string& entry : found.HistoryEntries) {
    lbHistoricalOrders->addItem(QString::fromStdString(entry));
  }
  // Sorting must come before FillGrid, because clicks, edits and marks use the grid row as the
  // index into rows_.
  SortResubmitRows(rows_, static_cast<TResubmitSort>(rgSortButtons->checkedId()));
  FillGrid();
  FillCopyPage();
  lblNoDataFound->setVisible(found.Orders == 0);
  CloseWait();
}

// Runs when no history has come within 60 seconds of the request. The request itself is not
// cancelled: if the answer arrives later while the window is open, HistoryLoaded still refilters
// and sets the label anew.
void TResubmitOrdersForm::Timer2Timer() {
  Timer2->stop();
  CloseWait();
  lblNoDataFound->show();
}

// Rebuilds all cells from rows_. The filling_ flag and the signal blocker both keep the new items
// from being taken for edits by the user.
void TResubmitOrdersForm::FillGrid() {
  filling_ = true;
  const QSignalBlocker blocker(sgOrders);
  sgOrders->clearContents();
  // One empty data row stays when there are none.
  sgOrders->setRowCount(std::max<int>(1, static_cast<int>(rows_.size())));
  for (int row = 0; row < static_cast<int>(rows_.size()); ++row) {
    for (int column = 0; column < kResubmitColumns; ++column) {
      // The table takes over each item with setItem and deletes it at the next clearContents.
      auto* item = new QTableWidgetItem(FromCp1252(rows_[row].Cells[column]));
      Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
      if (CellEditable(row, column)) flags |= Qt::ItemIsEditable;
      item->setFlags(flags);
      sgOrders->setItem(row, column, item);
    }
  }
  for (int column = 0; column < kResubmitColumns; ++column) {
    // This happens when there are no rows. Qt treats a cell without an item as editable, so the
    // empty row gets plain items that cannot be edited.
    if (sgOrders->item(0, column) == nullptr) {
      auto* item = new QTableWidgetItem;
      item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
      sgOrders->setItem(0, column, item);
    }
  }
  filling_ = false;
}

void TResubmitOrdersForm::FillCopyPage() {
  QString text;
  for (const std::string& line : CopyLines(rows_)) text += FromCp1252(line) + QLatin1Char('\n');
  txtOrders->setPlainText(text);
}

// Only the price and amount of a side that holds an order can be changed. Account and asset
// columns belong to no side, for which SideOfColumn gives a negative number.
bool TResubmitOrdersForm::CellEditable(int row, int column) const {
  if (row < 0 || row >= static_cast<int>(rows_.size())) return false;
  const int side = SideOfColumn(column);
  if (side < 0 || rows_[row].Orders[side] == nullptr) return false;
  return column == PriceColumn(side) || column == AmountColumn(side);
}

// Changes the mark in rows_, which painting and sending read, and keeps the table item in step.
// The callers must pass a valid row, as it is not tested here. The flag stops the itemChanged
// handler from writing the text back.
void TResubmitOrdersForm::SetMark(int row, int side, bool marked) {
  TResubmitRow& r = rows_[row];
  r.Cells[MarkColumn(side)] = marked ? kMarked : "";
  filling_ = true;
  if (QTableWidgetItem* item = sgOrders->item(row, MarkColumn(side))) {
    item->setText(marked ? QString::fromLatin1(kMarked) : QString());
  }
  filling_ = false;
}

void TResubmitOrdersForm::SetSideMarks(int side, bool marked) {
  if (gBusy) return;
  for (int row = 0; row < static_cast<int>(rows_.size()); ++row) {
    // Setting skips rows that have no price on this side; clearing goes through all rows.
    if (!marked || !rows_[row].Cells[PriceColumn(side)].empty()) SetMark(row, side, marked);
  }
}

void TResubmitOrdersForm::btnAllClick() {
  SetSideMarks(kSideBid, true);
  SetSideMarks(kSideOffer, true);
}

void TResubmitOrdersForm::btnNoneClick() {
  SetSideMarks(kSideBid, false);
  SetSideMarks(kSideOffer, false);
}

// A click on a mark switches it, provided the side has a price. Clicks in other columns, or on the
// empty row, do nothing.
void TResubmitOrdersForm::sgOrdersClick(int row, int column) {
  const int side = SideOfColumn(column);
  if (side < 0 || column != MarkColumn(side) || row < 0 || row >= static_cast<int>(rows_.size())) {
    return;
  }
  if (!rows_[row].Cells[PriceColumn(side)].empty()) SetMark(row, side, !rows_[row].Marked(side));
}

// A click on "Bid" or "Offer" in the header marks that whole side. It does not toggle; clearing is
// left to the "No" and "None" buttons.
void TResubmitOrdersForm::sgOrdersTitleClick(int column) {
  const int side = SideOfColumn(column);
  if (side >= 0 && column == MarkColumn(side)) SetSideMarks(side, true);
}

// Unlike a click, the space bar clears a mark whatever the price cell holds, and sets one where
// the side has an order.
void TResubmitOrdersForm::sgOrdersSpace(int row, int column) {
  const int side = SideOfColumn(column);
  if (side < 0 || column != MarkColumn(side) || row < 0 || row >= static_cast<int>(rows_.size())) {
    return;
  }
  if (rows_[row].Marked(side)) {
    SetMark(row, side, false);
  } else if (rows_[row].Orders[side] != nullptr) {
    SetMark(row, side, true);
  }
}

// Paints from rows_ and not from the table items. A mark column shows its box even in the empty
// row, always unticked there; the other columns of that row stay blank.
void TResubmitOrdersForm::sgOrdersDrawCell(QPainter& painter, const QRect& rect, int row,
                                           int column) const {
  const int side = SideOfColumn(column);
  const bool dataRow = row >= 0 && row < static_cast<int>(rows_.size());
  if (side >= 0 && column == MarkColumn(side)) {
    QStyleOptionButton box;
    // Centres the box in the cell: with the centre at x = 100 it starts at 94 and is 12 wide.
    box.rect = QRect(rect.center().x() - kMarkOffset, rect.center().y() - kMarkOffset, kMarkSize,
                     kMarkSize);
    box.state = QStyle::State_Enabled |
                (dataRow && rows_[row].Marked(side) ? QStyle::State_On : QStyle::State_Off);
    box.palette = sgOrders->palette();
    sgOrders->style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, &painter, sgOrders);
    return;
  }
  if (!dataRow) return;
  painter.drawText(rect.adjusted(2, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   FromCp1252(rows_[row].Cells[column]));
}

// The sign of the entry tells where the order is. "-120" means key 120 in the client's list of
// historical orders, "7" means record 7 of the HistoricalOrders data set. Text that is no number
// counts as 0, and then only the row's background is painted.
void TResubmitOrdersForm::lbHistoricalOrdersDrawItem(QPainter& painter, int index,
                                                     const QRect& rect) const {
  painter.fillRect(rect, index % 2 == 1 ? QColor(255, 251, 240) : QColor(Qt::white));
  painter.setPen(Qt::black);
  const QListWidgetItem* item = lbHistoricalOrders->item(index);
  TBrokerAppClient* client = MainClient();
  if (item == nullptr || client == nullptr) return;
  const int64_t entry = ReadInteger(ToCp1252(item->text())).Whole().value_or(0);
  std::unique_ptr<TOrder> order;
  if (entry < 0) {
    // Only keys the filter wrote come here; anything else finds nothing.
    const THistoricalOrder* h =
        entry >= -static_cast<int64_t>(UINT32_MAX)
            ? client->GetHistoricalOrderDList()->FindElem(static_cast<uint32_t>(-entry))
            : nullptr;
    if (h == nullptr) return;
    order = OrderFromHistorical(*h);
  } else {
    TDataSet* dataSet = HistoricalOrders;
    if (dataSet == nullptr || entry == 0 || dataSet->RecordCount() < entry) return;
    // Painting moves the data set to another record, so the current one is remembered and put back
    // for other users of the data set. A position of 0 or less is no record to return to.
    const int back = dataSet->RecNo();
    if (dataSet->SetRecNo(static_cast<int>(entry))) order = OrderFromHistoryRow(*dataSet);
    if (back > 0) dataSet->SetRecNo(back);
    if (!order) return;
  }
  const QFontMetrics metrics = painter.fontMetrics();
  int x = rect.left() + kHistoryTextIndent;
  const int top = rect.top() + rect.height() / 2 - metrics.height() / 2;
  // Draws one piece of text, shortened to the space left, and then moves x by the width of a fixed
  // sample and not of the text itself, so the columns line up from row to row. An empty sample
  // leaves x where it is.
  const auto part = [&](const std::string& text, const QString& advance) {
    // QRect::right() is the last pixel inside, hence the + 1: in a row from 0 with width 200 and x
    // at 5, 199 - 5 + 1 leaves 195 pixels. Past the right edge the width is held at 0.
    const QRect clip(x, rect.top(), std::max(0, rect.right() - x + 1), rect.height());
    painter.save();
    painter.setClipRect(clip);
    painter.drawText(QPoint(x, top + metrics.ascent()),
                     ElidedLine(FromCp1252(text), metrics, clip.width()));
    painter.restore();
    if (!advance.isEmpty()) x += metrics.horizontalAdvance(advance);
  };
  const TTradingAccount* account =
      client->GetTradingAccountDList()->FindElem(order->OnBehalfOfAccountId);
  if (account != nullptr &&
      OrderUser(*client, order->TraderDLSUserId, order->OperatorDLSUserId) != nullptr)
    part(account->ShortName, QString(10, QLatin1Char('W')));
  if (const TSecurityDefinition* definition =
          client->GetSecurityDefinitionDList()->FindElem(order->SecurityId)) {
    part(definition->BoardLabel, {});
  }
  // The asset's space is added here and not in its own call, so that the side, price, amount and
  // time keep their places even when the security is not found.
  x += metrics.horizontalAdvance(QString(15, QLatin1Char('W')));
  part(order->IsBid ? "Bid" : "Ofr", QString(5, QLatin1Char('W')));
  part(order->OrderPrice, QString(10, QLatin1Char('9')));
  part(order->OrderInitialAmount, QString(10, QLatin1Char('9')));
  part(ResubmitTimeText(order->SubmitTime), {});
}

void TResubmitOrdersForm::cbLastOrderOnlyClick() { Timer1Timer(); }

void TResubmitOrdersForm::rgSortClick() {
  if (gBusy) return;
  const auto sort = static_cast<TResubmitSort>(rgSortButtons->checkedId());
  // Choosing "None" leaves the present order on screen; the next filter run brings back the order
  // in which the filter delivers the rows.
  if (sort == TResubmitSort::None) return;
  // Marks and typed prices are kept in the cells of each row, so they move with it.
  SortResubmitRows(rows_, sort);
  FillGrid();
  FillCopyPage();
}

// Sends the request and returns with the wait message still up. HistoryLoaded ends the wait when
// the data is in, otherwise Timer2 does.
void TResubmitOrdersForm::btnHistoryClick() {
  TBrokerAppClient* client = MainClient();
  if (client == nullptr) return;
  ShowWait(kDownloadingText);
  const TDateTime start = StartDate();
  const TDateTime end = EndDate();
  TQueryDB query;
  // The days already held are worked out from the data set and handed to the query builder
  // together with the wanted range.
  query.QuerySQL = HistorySql(start, end, HeldHistoryDays(HistoricalOrders, start, end, Today()));
  query.TableName = "[historicalorder]";
  query.OriginatingSessionID = client->SessionId;
  query.LocalClassName = "THistoricalOrder";
  query.LocalClassID = THistoricalOrder::kClassId;
  // The answer goes to the main window, which keeps it for the run; the deal audit may have
  // pointed the hook elsewhere since the start-up.
  if (TraderServices() != nullptr) {
    // The lambda captures nothing and looks the services up when the answer comes, so it stays
    // usable after this window is gone.
    client->OnQueryResults = [](TQueryResultsFromDB& results) {
      if (TTraderServices* trader = TraderServices()) trader->OnQueryResults(results);
    };
  }
  client->SendQueryDB(query);
  Timer2->start();
}

// Writes the entries that RestoreCriteria reads, so names and formats must match on both sides.
// Dates are written as whole day numbers, such as "45000".
void TResubmitOrdersForm::btnSaveCriteriaClick() {
  TBrokerAppClient* client = MainClient();
  if (client == nullptr) return;
  TRegistry& registry = client->GetRegistry();
  registry.WriteString("Criteria-LastTimePeriod", ToCp1252(cbTime->currentText()));
  registry.WriteString("Criteria-StartDate", std::to_string(static_cast<int64_t>(StartDate())));
  registry.WriteString("Criteria-EndDate", std::to_string(static_cast<int64_t>(EndDate())));
  registry.WriteString("Criteria-ShowLastOnly", cbLastOrderOnly->isChecked() ? "T" : "F");
  for (const auto& [name, list] :
       {std::pair{"Criteria-Accounts", clbAccount}, std::pair{"Criteria-Traders", clbTrader},
        std::pair{"Criteria-Groups", clbGroup}, std::pair{"Criteria-Assets", clbAsset}}) {
    std::vector<std::pair<uint32_t, bool>> keys;
    for (int i = 0; i < list->count(); ++i) {
      // Unticked entries are passed on as well as ticked ones; CriteriaText makes the stored text
      // from both, and CriteriaTicks reads it back in ApplyCriteria.
      keys.emplace_back(CheckKey(*list->item(i)), Ticked(*list->item(i)));
    }
    registry.WriteString(name, CriteriaText(keys));
  }
}

// Sets gBusy for the whole run, message boxes and pauses included. Duplicates are cleared first,
// so that SendMarked meets at most one marked order for each security, account and side.
void TResubmitOrdersForm::btnSubmitClick() {
  if (gBusy) return;
  gBusy = true;
  btnSubmit->setEnabled(false);
  // However the sending ends, the window comes back usable and refilters.
  struct TEndSubmit {
    TResubmitOrdersForm& form;
    ~TEndSubmit() {
      form.sgOrders->viewport()->update();
      form.btnSubmit->setEnabled(true);
      // The flag must fall before the refilter, since Timer1Timer returns at once while it is set.
      gBusy = false;
      // An exception leaving a destructor would end the program, so the refilter runs through
      // ShowingErrors.
      ShowingErrors([this] { form.Timer1Timer(); });
    }
  } end{*this};
  ClearDuplicateMarks();
  SendMarked();
}

// Two marked rows clash when the same side has the same security and account. If rows 2, 5 and 8
// clash, row 2 finds the clash, one message appears and all three marks are cleared, so rows 5 and
// 8 are passed over later. None of the three is sent.
void TResubmitOrdersForm::ClearDuplicateMarks() {
  TBrokerAppClient* client = MainClient();
  const auto sameOrder = [](const TOrder* a, const TOrder* b) {
    return a != nullptr && b != nullptr && a->SecurityId == b->SecurityId &&
           a->OnBehalfOfAccountId == b->OnBehalfOfAccountId;
  };
  for (int row = 0; row < static_cast<int>(rows_.size()); ++row) {
    for (const int side : {kSideBid, kSideOffer}) {
      const TOrder* order = rows_[row].Orders[side].get();
      if (!rows_[row].Marked(side) || order == nullptr) continue;
      bool duplicate = false;
      for (int other = 0; other < static_cast<int>(rows_.size()) && !duplicate; ++other) {
        duplicate = other != row && rows_[other].Marked(side) &&
                    sameOrder(order, rows_[other].Orders[side].get());
      }
      if (!duplicate) continue;
      std::string text =
          std::string("You have selected more than one ") + (side == kSideBid ? "bid" : "offer");
      if (client != nullptr) {
        if (const TSecurityDefinition* definition =
                client->GetSecurityDefinitionDList()->FindElem(order->SecurityId)) {
          text += "\r for " + definition->BoardLabel;
        }
        if (const TTradingAccount* account =
                client->GetTradingAccountDList()->FindElem(order->OnBehalfOfAccountId)) {
          text += "\r for " + account->Description;
        }
      }
      TMessageBoxRequest box;
      box.Kind = TMessageBoxKind::Error;
      box.Caption = "Duplicate Error";
      box.Text = text;
      // Events go on while the box is open. The order pointer stays good because gBusy keeps rows_
      // from being rebuilt or sorted meanwhile.
      ShowMessageBox(box);
      for (int r = 0; r < static_cast<int>(rows_.size()); ++r) {
        // The row being examined matches itself, so its own mark goes too.
        if (sameOrder(order, rows_[r].Orders[side].get())) SetMark(r, side, false);
      }
    }
  }
}

// Works down the rows, bid before offer, and pauses after each attempt. A side that is skipped or
// fails keeps its mark; one that went through loses it, so the grid shows the progress.
void TResubmitOrdersForm::SendMarked() {
  for (int row = 0; row < static_cast<int>(rows_.size()); ++row) {
    for (const int side : {kSideBid, kSideOffer}) {
      // Looked up for each side: the client and its lists may change during the pauses.
      TBrokerAppClient* client = MainClient();
      if (client == nullptr) return;
      const TOrder* order = rows_[row].Orders[side].get();
      if (!rows_[row].Marked(side) || order == nullptr) continue;
      // An order for the same security, side and account already exists with the client, so a
      // second one is not created.
      if (client->FindOrder(order->SecurityId, order->IsBid, order->OnBehalfOfAccountId) !=
          nullptr) {
        continue;
      }
      // Taken from the cells and not from the old order, so that changes typed into the grid are
      // what gets sent.
      const std::string price = rows_[row].Cells[PriceColumn(side)];
      const std::string amount = rows_[row].Cells[AmountColumn(side)];
      const std::optional<double> priceValue = TryStrToFloat(price);
      const std::optional<double> amountValue = TryStrToFloat(amount);
      // A price or amount of 0 or below skips the side without a pause. Text that is no number,
      // such as "abc", counts as a failed attempt instead: nothing is created, but the pause still
      // follows.
      if ((priceValue && *priceValue <= 0) || (amountValue && *amountValue <= 0)) continue;
      bool failed = !priceValue || !amountValue;
      if (!failed) {
        std::string errorText;
        try {
          client->CreateNewOrder(
              client->GetSecurityDefinitionDList()->FindElem(order->SecurityId), order->IsBid,
              false, false, client->GetTradingAccountDList()->FindElem(order->OnBehalfOfAccountId),
              client->GetUserInfoDList()->FindElem(order->TraderDLSUserId), price, amount,
              errorText, true);
        } catch (const std::exception& e) {
          ShowErrorBox(e.what());
          failed = true;
        }
        // CreateNewOrder can report a failure in two ways, by an exception or by filling
        // errorText; either one keeps the mark.
        failed = failed || !errorText.empty();
      }
      if (!failed) SetMark(row, side, false);
      sgOrders->viewport()->update();
      // A false answer ends the sending at once, and TEndSubmit in btnSubmitClick restores the
      // window.
      if (!PauseForEvents(std::chrono::milliseconds(SubmitPauseMs))) return;
    }
    // Rows with nothing to send have no pause, so events are let through here to keep the window
    // responsive in a long list.
    QCoreApplication::processEvents();
  }
}

// Both the "Close" button and the Escape key come here, so testing gBusy in this one place stops
// either from closing the window during sending.
void TResubmitOrdersForm::reject() {
  if (gBusy) return;
  QDialog::reject();
}

void TResubmitOrdersForm::closeEvent(QCloseEvent* event) {
  // Busy, it stays open, except while the program ends: then every window must close, or the
  // application refuses to quit.
  if (gBusy && !ProgramTerminating()) {
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}

// Returning true swallows the space bar on a mark column. Everything else goes on to the table,
// where typing opens the editor of a price or amount cell.
bool TResubmitOrdersForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == sgOrders && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    const QModelIndex current = sgOrders->currentIndex();
    if (key->key() == Qt::Key_Space && current.isValid() && SideOfColumn(current.column()) >= 0 &&
        current.column() == MarkColumn(SideOfColumn(current.column()))) {
      sgOrdersSpace(current.row(), current.column());
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

// Restores the check box and sort choice from the last window. It runs in the constructor, so Load
// comes later and may set the check box again from the saved criteria or for history mode.
void TResubmitOrdersForm::LoadControlSetting() {
  try {
    TBrokerAppClient* client = MainClient();
    if (client == nullptr) return;
    TRegistry& registry = client->GetRegistry();
    const std::string lastOnly = std::string(kSettingsName) + "-cbLastOrderOnly";
    const std::string sort = std::string(kSettingsName) + "-rgSort";
    if (registry.ValueExists(lastOnly)) {
      // Any text with a T in it, in either case, ticks the box: "TRUE" and "T" do, "FALSE" does
      // not.
      cbLastOrderOnly->setChecked(UpperCase(registry.ReadString(lastOnly)).find('T') !=
                                  std::string::npos);
    }
    if (registry.ValueExists(sort)) {
      const std::optional<int64_t> index = ReadInteger(registry.ReadString(sort)).Whole();
      // QButtonGroup returns null for an id it does not know, so a number outside 0 to None is
      // dropped before the button is used.
      if (index && *index >= 0 && *index <= static_cast<int>(TResubmitSort::None)) {
        rgSortButtons->button(static_cast<int>(*index))->setChecked(true);
      }
    }
  } catch (const std::exception&) {
    // Unreadable settings leave the defaults.
  }
}

// Called from the destructor, so no exception may get out of it.
void TResubmitOrdersForm::SaveControlSetting() {
  try {
    TBrokerAppClient* client = MainClient();
    if (client == nullptr) return;
    TRegistry& registry = client->GetRegistry();
    registry.WriteString(std::string(kSettingsName) + "-cbLastOrderOnly",
                         cbLastOrderOnly->isChecked() ? "TRUE" : "FALSE");
    registry.WriteString(std::string(kSettingsName) + "-rgSort",
                         std::to_string(rgSortButtons->checkedId()));
  } catch (const std::exception&) {
    // The settings are a convenience; the window closes all the same.
  }
}
