/*
 * Lets the user browse confirmation set-up records through five filters and add, edit or delete
 * one in a panel laid over the list. Setup fills the filters and then subscribes to the client's
 * confirmation list, whose notices rebuild the grid from scratch. The grid and the panel hold only
 * record keys, so a record is looked up again at the moment it is used. The panel's mode is
 * carried by the caption of btnOK together with record_: btnAddClick sets both, btnOKClick acts on
 * them, and btnCancelClick ends the panel after success as well as after Cancel. The constructor
 * only builds widgets, so Setup has to run before the window is of use.
 */
#include "backoffice/deals/ConfirmSetupFm.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <algorithm>

#include "backoffice/BackOfficeClient.h"
#include "backoffice/KeyedItems.h"
#include "broker/BrokerAppClient.h"
#include "desktop/DialogParts.h"
#include "desktop/ItemKeys.h"
#include "desktop/KeptValues.h"
#include "desktop/MainServices.h"
#include "desktop/RecordEdits.h"
#include "desktop/ShownText.h"
#include "desktop/SlotGuards.h"
#include "framework/errors/Exceptions.h"
#include "framework/text/TextConvert.h"
#include "platform/WinText.h"

namespace {

// One column beneath each of the five filters, and a last one for the record's joined data texts.
constexpr int kColumns = 6;
// Each data value's longest text.
constexpr int kDataLength = 100;
// The item of a filter that stands for any record.
const char* const kAny = " ";
// Shown both when the deletion arrives while the panel is open and when OK finds the record
// missing.
const char* const kSetupDeleted = "The confirmation set-up was deleted on the server";

// AdjustToContents makes the size hint follow the items, which FilterWidth takes as its starting
// width.
QComboBox* Filter(const char* name, QWidget* parent) {
  auto* box = Named(new QComboBox(parent), name);
  box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  return box;
}

// A record's Data1 to Data10, and a type's Label1 to Label10, in order.
template <class C>
auto DataOf(C& c) {
  // Returns pointers into c, valid only while c lives. A const record gives pointers to const
  // strings, for reading; a non-const one gives writable pointers, through which btnOKClick stores
  // the edited texts.
  return std::array{&c.Data1, &c.Data2, &c.Data3, &c.Data4, &c.Data5,
                    &c.Data6, &c.Data7, &c.Data8, &c.Data9, &c.Data10};
}
// Index i here captions index i of DataOf and of the lbl and edt arrays, so the order of the three
// must stay the same.
std::array<const std::string*, 10> LabelsOf(const TConfirmationType& t) {
  return {&t.Label1, &t.Label2, &t.Label3, &t.Label4, &t.Label5,
          &t.Label6, &t.Label7, &t.Label8, &t.Label9, &t.Label10};
}

// The items of a filter: one per record, sorted; the "any" item first when wanted.
template <class TList, class F>
TKeyedItems ItemsOf(TList& list, F textAndKey) {
  // The items leave here in list order; sorting and adding the "any" item are done by Fill.
  TKeyedItems items;
  for (int i = 0; i < list.Count(); ++i) items.push_back(textAndKey(*list.Item(i)));
  return items;
}

// Every filter is at least this wide, and wider where its longest item needs it, up to
// kMaxFilterWidth: a record's text never widens the window beyond its screen.
constexpr int kFilterWidth = 110;
constexpr int kMaxFilterWidth = 300;
// What a list cell takes around its text: the cell's margins and the column's line.
constexpr int kCellTextRoom = 14;

// The width a filter needs so that its items read whole both in the box and in the list column
// beneath it.
int FilterWidth(const QComboBox& box) {
  // The size hint allows for the box's own frame and arrow; the loop then widens it where a text
  // plus the cell's room needs more.
  int widest = box.sizeHint().width();
  const QFontMetrics metrics = box.fontMetrics();
  for (int i = 0; i < box.count(); ++i) {
    widest = std::max(widest, metrics.horizontalAdvance(box.itemText(i)) + kCellTextRoom);
  }
  // A widest item of 80 gives 110, one of 180 stays 180, and one of 450 is cut to 300.
  return std::clamp(widest, kFilterWidth, kMaxFilterWidth);
}

// The "any" item has key 0, the value MatchesFilter reads as no restriction. It is added before
// sorting: its text is a single space, which orders ahead of letters and digits, and callers
// select index 0 to mean "any".
void Fill(QComboBox& box, TKeyedItems items, bool withAny) {
  if (withAny) items.emplace_back(kAny, 0);
  SortWithoutCase(items);
  // Clearing and refilling move the current index. Without the blocker that would run the change
  // handlers, and so refill the grid, on a half-filled box. Callers set the index they want
  // afterwards.
  const QSignalBlocker quiet(&box);
  box.clear();
  AddKeyedItems(box, items);
  // Measured only now, because the width depends on the items just added.
  box.setFixedWidth(FilterWidth(box));
}

}  // namespace

// Builds and connects the widgets but loads no records. The signals are live from here on, which
// is why code that fills or presets a filter blocks them first.
TConfirmSetupForm::TConfirmSetupForm(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("ConfirmSetupForm"));
  setWindowTitle(QStringLiteral("Confirm Setup"));
  cbType = Filter("cbType", this);
  cbCcy = Filter("cbCcy", this);
  cbAcct = Filter("cbAcct", this);
  cbTrader = Filter("cbTrader", this);
  cbConfirmType = Filter("cbConfirmType", this);
  sg = new QTableWidget(0, kColumns, this);
  sg->setObjectName(QStringLiteral("sg"));
  sg->horizontalHeader()->hide();
  sg->verticalHeader()->hide();
  sg->setSelectionBehavior(QAbstractItemView::SelectRows);
  sg->setSelectionMode(QAbstractItemView::SingleSelection);
  sg->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // FormResize fits the columns to the list's width, so the list is not meant to scroll sideways.
  sg->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  sg->setWordWrap(false);
  sg->verticalHeader()->setDefaultSectionSize(sg->fontMetrics().height() + 6);
  // Hidden while no record matches, it keeps its place: the filters stay at the top.
  QSizePolicy listPolicy = sg->sizePolicy();
  listPolicy.setRetainSizeWhenHidden(true);
  sg->setSizePolicy(listPolicy);
  btnAdd = NamedButton("btnAdd", QStringLiteral("Add"), this);
  btnEdit = NamedButton("btnEdit", QStringLiteral("Edit"), this);
  btnDelete = NamedButton("btnDelete", QStringLiteral("Delete"), this);
  Button1 = NamedButton("Button1", QStringLiteral("Close"), this);

  // The panel is a child of the window but is not put in its layout: it floats over the list,
  // FormResize centres it, and it needs a filled background so that the list does not show
  // through.
  pnlDetails = new QFrame(this);
  pnlDetails->setObjectName(QStringLiteral("pnlDetails"));
  pnlDetails->setFrameShape(QFrame::Panel);
  pnlDetails->setFrameShadow(QFrame::Raised);
  pnlDetails->setAutoFillBackground(true);
  auto* details = new QGridLayout(pnlDetails);
  auto* title = new QLabel(QStringLiteral("Details"), pnlDetails);
  QFont bold = title->font();
  bold.setBold(true);
  title->setFont(bold);
  details->addWidget(title, 0, 0, 1, 2, Qt::AlignHCenter);
  // Row 0 of the grid holds the title, so edit i sits in row i + 1: edt1 in row 1, edt10 in row
  // 10, and the buttons below them in row 11.
  for (int i = 0; i < 10; ++i) {
    const QByteArray n = QByteArray::number(i + 1);
    lbl[i] = NamedLabel(("lbl" + n).constData(), QString(), pnlDetails);
    edt[i] = NamedEdit(("edt" + n).constData(), pnlDetails);
    edt[i]->setMaxLength(kDataLength);
    edt[i]->setMinimumWidth(260);
    details->addWidget(lbl[i], i + 1, 0);
    details->addWidget(edt[i], i + 1, 1);
  }
  btnOK = NamedButton("btnOK", QStringLiteral("Add"), pnlDetails);
  btnCancel = NamedButton("btnCancel", QStringLiteral("Cancel"), pnlDetails);
  auto* detailButtons = ButtonRow({btnOK, btnCancel});
  details->addLayout(detailButtons, 11, 0, 1, 2);
  pnlDetails->adjustSize();
  pnlDetails->hide();

  // Push buttons in a QDialog are auto-default, so Enter in an edit could press one. This has to
  // follow the creation of the last button, as findChildren sees only those that exist.
  for (QPushButton* b : findChildren<QPushButton*>()) b->setAutoDefault(false);
  // Wraps the handlers so that an exception is dealt with inside the slot and does not travel
  // through Qt's event loop.
  const auto run = [this](auto handler) { return ShowingErrorsSlot(this, handler); };
  // The account has its own handler because it also decides which traders can be chosen; the type,
  // currency and trader filters only refill the grid.
  connect(cbAcct, &QComboBox::currentIndexChanged, this,
          run([](TConfirmSetupForm* f) { f->cbAcctChange(); }));
  for (QComboBox* box : {cbType, cbCcy, cbTrader}) {
    connect(box, &QComboBox::currentIndexChanged, this,
            run([](TConfirmSetupForm* f) { f->cbTypeChange(); }));
  }
  connect(cbConfirmType, &QComboBox::currentIndexChanged, this,
          run([](TConfirmSetupForm* f) { f->cbConfirmTypeChange(); }));
  // One handler serves the three buttons, and the captured button tells it what to do.
  for (QPushButton* b : {btnAdd, btnEdit, btnDelete}) {
    connect(b, &QPushButton::clicked, this, run([b](TConfirmSetupForm* f) { f->btnAddClick(b); }));
  }
  connect(btnOK, &QPushButton::clicked, this, run([](TConfirmSetupForm* f) { f->btnOKClick(); }));
  connect(btnCancel, &QPushButton::clicked, this,
          run([](TConfirmSetupForm* f) { f->btnCancelClick(); }));
  connect(sg, &QTableWidget::cellDoubleClicked, this,
          run([](TConfirmSetupForm* f) { f->sgDblClick(); }));
  connect(Button1, &QPushButton::clicked, this, &QDialog::accept);

  auto* filters = new QGridLayout;
  const char* const captions[] = {"Trade Type", "Currency", "Account", "Trader",
                                  "Confirmation Type"};
  // In the same order as captions and as the grid's first five columns; FormResize relies on that
  // order too.
  QComboBox* const boxes[] = {cbType, cbCcy, cbAcct, cbTrader, cbConfirmType};
  for (int i = 0; i < 5; ++i) {
    filters->addWidget(new QLabel(QString::fromLatin1(captions[i]), this), 0, i);
    filters->addWidget(boxes[i], 1, i);
    boxes[i]->setFixedWidth(kFilterWidth);
  }
  // The data column takes what the filters leave.
  filters->setColumnStretch(5, 1);
  filters->setHorizontalSpacing(4);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(filters);
  layout->addWidget(sg, 1);
  layout->addLayout(ButtonRow({btnAdd, btnEdit, btnDelete, Button1}));
  resize(820, 420);
}

// Defined here and not in the header, where TDListView is only declared: destroying view_ needs
// the complete type.
TConfirmSetupForm::~TConfirmSetupForm() = default;

// The form lives on the stack for the length of the modal loop. Setup runs before exec, so the
// window opens with its filters and grid filled.
void TConfirmSetupForm::Execute(uint32_t accountId, uint32_t traderId) {
  TMainServices* services = MainServices();
  RequireClient();
  TConfirmSetupForm form(services->MainWindow());
  services->SetFormPos(form);
  form.Setup(accountId, traderId);
  form.exec();
  // Dropping the view first ends the list's notices to a form that is already closed.
  form.view_.reset();
  // Asked for again because exec ran an event loop in which the services may have gone.
  if (TMainServices* after = MainServices()) after->SaveFormPos(form);
}

// The order matters: the account has to be set before the trader, because cbAcctChange rebuilds
// the trader box, and the view comes last, so that no notice refills the grid from unfinished
// filters. When an account or trader is given, its box is disabled.
void TConfirmSetupForm::Setup(uint32_t accountId, uint32_t traderId) {
  TBrokerAppClient& client = RequireClient();
  const TKeyedItems dealTypes = ItemsOf(*client.GetDealTypesDList(), [](const TDealTypes& d) {
    return std::pair(d.Description, d.DealTypeID);
  });
  const TKeyedItems currencies = ItemsOf(*client.GetCurrenciesDList(), [](const TCurrencies& c) {
    return std::pair(c.Abbreviation, c.CcyID);
  });
  // With several records, "any" is added and selected at index 0. With one, that record is
  // selected and the box is disabled. With none, the index is -1.
  for (auto [box, items] : {std::pair(cbType, &dealTypes), std::pair(cbCcy, &currencies)}) {
    // "Any" makes sense only where there is a choice.
    const bool choice = items->size() > 1;
    Fill(*box, *items, choice);
    const QSignalBlocker quiet(box);
    box->setCurrentIndex(box->count() > 0 ? 0 : -1);
    box->setEnabled(choice);
  }
  Fill(*cbAcct,
       ItemsOf(*client.GetTradingAccountDList(),
               [](const TTradingAccount& a) { return std::pair(a.ShortName, a.AccountId); }),
       true);
  {
    const QSignalBlocker quiet(cbAcct);
    // Starting without a chosen item means that picking any item, "any" included, changes the
    // index and so runs cbAcctChange.
    cbAcct->setCurrentIndex(-1);
  }
  if (traderId != 0) {
    // A trader without a user record keeps the account given.
    if (const TUserInfo* trader = client.GetUserInfoDList()->FindElem(traderId)) {
      // The trader's own account replaces the one passed in, since the trader box lists only users
      // whose DefaultAccountId is the chosen account.
      accountId = trader->DefaultAccountId;
    }
  }
  if (accountId != 0) {
    {
      const QSignalBlocker quiet(cbAcct);
      SelectKey(*cbAcct, accountId);
    }
    // Called directly, with the signal blocked, so it runs exactly once here and has refilled the
    // trader box before a trader is selected below.
    cbAcctChange();
    cbAcct->setEnabled(false);
  }
  // Has to follow cbAcctChange, which resets the trader to index 0. The signal is blocked because
  // the grid is filled once more below.
  if (traderId != 0) {
    const QSignalBlocker quiet(cbTrader);
    SelectKey(*cbTrader, traderId);
    cbTrader->setEnabled(false);
  }
  // No "any" item here: the chosen type supplies the panel's captions and becomes the type of an
  // added record.
  Fill(*cbConfirmType,
       ItemsOf(*client.GetConfirmationTypeDList(),
               [](const TConfirmationType& t) { return std::pair(t.Name, t.ID); }),
       false);
  {
    const QSignalBlocker quiet(cbConfirmType);
    cbConfirmType->setCurrentIndex(cbConfirmType->count() > 0 ? 0 : -1);
    cbConfirmType->setEnabled(cbConfirmType->count() > 1);
  }
  // Sets the captions for the preselected type and fills the grid now that the five filters have
  // their values.
  cbConfirmTypeChange();
  FormResize();

  view_ = client.GetConfirmationDList()->CreateView();
  const auto refill = [this](TDListView*, TSerializable*) {
    LoggingToClient("OnConfirmationChange", [this] { FillGrid(); });
  };
  // Additions and updates both rebuild the whole grid, as an update can make a record start or
  // stop matching the filters.
  view_->OnElemAdded = refill;
  view_->OnElemUpdated = refill;
  view_->OnElemDeleted = [this](TDListView*, TSerializable* gone) {
    // Told before the element leaves the list: the list is filled without it.
    LoggingToClient("OnConfirmationChange", [&] {
      // The key is read while the element still exists; it serves both to recognise the panel's
      // record and to leave it out of the grid.
      const TConfirmationClientDList& list = *RequireClient().GetConfirmationDList();
      const uint32_t key = list.GetElemId(*gone);
      // The panel's Save or Delete would send a record that is gone.
      if (pnlDetails->isVisible() && record_ == key) MarkRecordDeleted(*this, kSetupDeleted);
      FillGridWithout(key);
    });
  };
}

// ---- Filters ------------------------------------------------------------------------------------

void TConfirmSetupForm::cbAcctChange() {
  // Rebuilds the trader filter for the chosen account and then the grid. Without an account the
  // trader box holds just the "any" item.
  TBrokerAppClient& client = RequireClient();
  const uint32_t accountId = ComboSelectedId(*cbAcct);
  TKeyedItems traders;
  if (accountId != 0) {
    TUserInfoClientDList& users = *client.GetUserInfoDList();
    for (int i = 0; i < users.Count(); ++i) {
      if (users.Item(i)->DefaultAccountId == accountId) {
        traders.emplace_back(users.Item(i)->UserName, users.Item(i)->DLSUserId);
      }
    }
  }
  Fill(*cbTrader, traders, true);
  {
    // Blocked so that the grid is filled once, at the end of this method, and not here as well.
    const QSignalBlocker quiet(cbTrader);
    cbTrader->setCurrentIndex(0);
  }
  // The list's columns follow the filters above them, which may have moved.
  layout()->activate();
  FormResize();
  FillGrid();
}

void TConfirmSetupForm::cbTypeChange() { FillGrid(); }

void TConfirmSetupForm::cbConfirmTypeChange() {
  const uint32_t typeId = ComboSelectedId(*cbConfirmType);
  if (cbConfirmType->currentIndex() >= 0) {
    // If the type is not found, the captions stay as they were and only the grid is refilled.
    if (const TConfirmationType* type =
            RequireClient().GetConfirmationTypeDList()->FindElem(typeId)) {
      const auto labels = LabelsOf(*type);
      for (size_t i = 0; i < labels.size(); ++i) {
        // A blank label hides both the caption and its edit, so a type with three labels shows
        // three rows in the panel.
        const std::string text = Trim(*labels[i]);
        ShowOneLine(*lbl[i], FromCp1252(text));
        lbl[i]->setVisible(!text.empty());
        edt[i]->setVisible(!text.empty());
      }
    }
  }
  FillGrid();
}

// Zero is a wildcard on both sides. With currency 3 chosen, records with CcyID 3 or 0 pass and one
// with 5 fails; with "any" chosen all three pass. One failing pair rejects the record.
bool TConfirmSetupForm::MatchesFilter(const TConfirmation& c) const {
  const std::pair<const QComboBox*, uint32_t> pairs[] = {
      {cbConfirmType, c.ConfirmTypeID},
      {cbType, c.DealTypeID},
      {cbCcy, c.CcyID},
      {cbAcct, c.AccountID},
      {cbTrader, c.TraderID},
  };
  for (const auto& [box, member] : pairs) {
    const uint32_t wanted = ComboSelectedId(*box);
    if (wanted != 0 && member != 0 && wanted != member) return false;
  }
  return true;
}

// ---- The list -----------------------------------------------------------------------------------

std::optional<uint32_t> TConfirmSetupForm::KeyOfRow(int row) const {
  // The current row is -1 when there is none, which gives no key. Column 0 is enough to ask, as
  // FillGridWithout stores the key in each cell of the row.
  const QTableWidgetItem* item = row >= 0 ? sg->item(row, 0) : nullptr;
  if (item == nullptr) return std::nullopt;
  return item->data(kItemKeyRole).value<uint32_t>();
}

void TConfirmSetupForm::FillGrid() { FillGridWithout(std::nullopt); }

void TConfirmSetupForm::FillGridWithout(std::optional<uint32_t> gone) {
  TBrokerAppClient& client = RequireClient();
  // Read before the rows are removed, since the key is held by the items that setRowCount(0)
  // destroys.
  const std::optional<uint32_t> selected = KeyOfRow(sg->currentRow());
  const QSignalBlocker quiet(sg);
  sg->setRowCount(0);
  TConfirmationClientDList& list = *client.GetConfirmationDList();
  // Collected first: looking records up by key may reorder the lists.
  std::vector<const TConfirmation*> shown;
  for (int i = 0; i < list.Count(); ++i) {
    const TConfirmation* c = list.Item(i);
    // A record about to be deleted is still in the list when its notice comes, so it has to be
    // skipped by key.
    if (gone && list.GetElemId(*c) == *gone) continue;
    if (MatchesFilter(*c)) shown.push_back(c);
  }
  std::vector<std::array<std::string, kColumns>> texts;
  std::vector<uint32_t> keys;
  for (const TConfirmation* c : shown) {
    std::array<std::string, kColumns> row;
    // Empty where the member is 0 or names no record.
    if (const TDealTypes* d = client.GetDealTypesDList()->FindElem(c->DealTypeID)) {
      row[0] = d->Description;
    }
    if (const TCurrencies* x = client.GetCurrenciesDList()->FindElem(c->CcyID)) {
      row[1] = x->Abbreviation;
    }
    if (const TTradingAccount* a = client.GetTradingAccountDList()->FindElem(c->AccountID)) {
      row[2] = a->ShortName;
    }
    if (const TUserInfo* u = client.GetUserInfoDList()->FindElem(c->TraderID)) {
      row[3] = u->UserName;
    }
    const TConfirmationType* type = client.GetConfirmationTypeDList()->FindElem(c->ConfirmTypeID);
    if (type != nullptr) row[4] = type->Name;
    const auto data = DataOf(*c);
    row[5] = *data[0];
    // Stops at the first blank text after Data1: "A", "B", "" and "D" show as "A;B". Data1 is
    // taken even when blank, so a blank Data1 followed by "B" shows as ";B".
    for (size_t k = 1; k < data.size() && !Trim(*data[k]).empty(); ++k) row[5] += ";" + *data[k];
    texts.push_back(row);
    keys.push_back(c->ID);
  }
  sg->setRowCount(static_cast<int>(texts.size()));
  for (size_t r = 0; r < texts.size(); ++r) {
    for (int col = 0; col < kColumns; ++col) {
      const QString whole = FromCp1252(texts[r][static_cast<size_t>(col)]);
      auto* item = new QTableWidgetItem(ShortLine(whole, kMaxLineChars));
      // Only a text of more than one line gets a tool tip.
      if (FirstLine(whole) != whole) item->setToolTip(CutTextToolTip(whole));
      item->setData(kItemKeyRole, QVariant::fromValue(keys[r]));
      sg->setItem(static_cast<int>(r), col, item);
    }
    // The selection is restored by key, as the record may now be in another row. If it is no
    // longer shown, nothing is selected.
    if (selected && keys[r] == *selected) sg->selectRow(static_cast<int>(r));
  }
  const bool any = !texts.empty();
  sg->setVisible(any);
  // While the panel is open Edit and Delete stay hidden, so a refill caused by a notice does not
  // bring them back; btnCancelClick does that.
  btnEdit->setVisible(any && !pnlDetails->isVisible());
  btnDelete->setVisible(any && !pnlDetails->isVisible());
}

// Lines the columns up with the filters above: a column runs from its box's left edge to one pixel
// before the next box. With the list at x 9 and cbCcy at x 123, the first column is 123 - 1 - 9 =
// 113 wide.
void TConfirmSetupForm::FormResize() {
  const int left = sg->x();
  const int widths[] = {
      cbCcy->x() - 1 - left,           cbAcct->x() - 1 - cbCcy->x(),
      cbTrader->x() - 1 - cbAcct->x(), cbConfirmType->x() - 1 - cbTrader->x(),
      cbConfirmType->width(),
  };
  int used = 0;
  for (int col = 0; col < 5; ++col) {
    // Before the layout has placed the boxes a difference can be negative; it then counts as 0 in
    // both the width and the sum.
    sg->setColumnWidth(col, std::max(widths[col], 0));
    used += std::max(widths[col], 0);
  }
  // The data column takes the rest: a list 800 wide with 570 used leaves 800 - 570 - 30 = 200.
  sg->setColumnWidth(5, std::max(sg->width() - used - 30, 0));
  pnlDetails->adjustSize();
  // Centres the panel: in a window 820 wide a panel of 400 starts at x 210.
  pnlDetails->move((width() - pnlDetails->width()) / 2, (height() - pnlDetails->height()) / 2);
}

void TConfirmSetupForm::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  // Qt calls this event handler itself, so an exception must not leave it.
  ShowingErrors([this] { FormResize(); });
}

// ---- The details panel --------------------------------------------------------------------------

void TConfirmSetupForm::btnAddClick(QPushButton* sender) {
  const bool adding = sender == btnAdd;
  std::optional<uint32_t> key;
  TConfirmation* record = nullptr;
  if (!adding) {
    key = KeyOfRow(sg->currentRow());
    // Without a selected row, Edit and Delete do nothing; the check on selectedItems covers a
    // current row that is not selected.
    if (!key || sg->selectedItems().isEmpty()) return;
    record = RequireClient().GetConfirmationDList()->FindElem(*key);
    if (record == nullptr) return;
  }
  // Empty when adding, so a deletion notice cannot match the panel.
  record_ = key;
  ClearRecordDeleted(*this);
  // btnOKClick branches on this caption. "Add" and "Delete" come from the buttons' own texts, so
  // changing those texts means changing the comparisons there too.
  btnOK->setText(sender == btnEdit ? QStringLiteral("Save") : sender->text());
  for (QPushButton* b : {btnAdd, btnEdit, btnDelete}) b->hide();
  // When adding, the array holds null pointers; the loop below tests record before it reads one.
  const auto data = record != nullptr ? DataOf(*record) : std::array<std::string*, 10>{};
  // A text an edit cannot hold (longer than it takes, of several lines) shows "??"; each is kept
  // as stored until edited.
  for (size_t i = 0; i < edt.size(); ++i) {
    // The name for this field: its caption, or for instance "Data 3" where the type has no label
    // for it.
    const QString field =
        lbl[i]->text().isEmpty() ? QStringLiteral("Data %1").arg(i + 1) : lbl[i]->text();
    ShowKeptTrimmedText(*edt[i], record != nullptr ? *data[i] : std::string(), field);
  }
  // The number of visible rows depends on the type, so the panel is sized and centred again before
  // it shows.
  FormResize();
  pnlDetails->show();
  pnlDetails->raise();
  if (edt[0]->isVisibleTo(pnlDetails) && edt[0]->isEnabled()) edt[0]->setFocus();
}

// Passing btnEdit gives the same path as the Edit button, with the caption "Save".
void TConfirmSetupForm::sgDblClick() { btnAddClick(btnEdit); }

void TConfirmSetupForm::btnOKClick() {
  // The panel stays open on the record, saying why.
  if (SaveRefusedAsDeleted(*this)) return;
  const QString action = btnOK->text();
  TConfirmationClientDList& list = *RequireClient().GetConfirmationDList();
  TConfirmation added;
  // Points to one of three records: the new one for Add, a private copy for Save, or the list's
  // own record for Delete.
  TConfirmation* record = &added;
  // An edit changes a copy: the list's record stays as the server holds it until its notice.
  std::unique_ptr<TConfirmation> edited;
  if (action != QStringLiteral("Add")) {
    // Looked up again by key, because the record may have left the list since the panel opened.
    record = record_ ? list.FindElem(*record_) : nullptr;
    if (record != nullptr && action != QStringLiteral("Delete")) {
      edited = EditCopy(*record);
      record = edited.get();
    }
    if (record == nullptr) {
      SayDeletedNotSaved(kSetupDeleted);
      btnCancelClick();
      return;
    }
  }
  if (action == QStringLiteral("Delete")) {
    // Sent as it stands: the local copy changes only when the server deletes it.
    list.DeleteElem(*record);
    btnCancelClick();
    return;
  }
  const bool adding = action == QStringLiteral("Add");
  // A new record takes the filters' keys. An edited one keeps its own: the filters only chose
  // it ("any" shows every key, and a record for any shows under every choice), and the panel
  // edits its data alone.
  if (adding) {
    record->ConfirmTypeID = ComboSelectedId(*cbConfirmType);
    record->DealTypeID = ComboSelectedId(*cbType);
    record->CcyID = ComboSelectedId(*cbCcy);
    record->AccountID = ComboSelectedId(*cbAcct);
    record->TraderID = ComboSelectedId(*cbTrader);
    record->UseMoreGeneralToo = true;
  }
  // Hidden edits are written too; an edit left as shown keeps its text as stored.
  const auto data = DataOf(*record);
  for (size_t i = 0; i < edt.size(); ++i) {
    if (!ShowsAsRemembered(*edt[i])) *data[i] = Trim(ToCp1252(edt[i]->text()));
  }
  if (adding) {
    SendAdd(list, *record, "a new confirmation set-up");
  } else {
    SendEdit(list, *record, "confirmation set-up " + std::to_string(record->ID));
    TellKeptFields(*pnlDetails);
  }
  // If sending throws, this is not reached, and the panel stays open with what was typed.
  btnCancelClick();
}

// Closes the panel for Cancel and also after OK has done its work, so it must leave no trace of
// the record: the key and the deletion message are both cleared.
void TConfirmSetupForm::btnCancelClick() {
  record_.reset();
  ClearRecordDeleted(*this);
  pnlDetails->hide();
  btnAdd->show();
  // Taken from the rows now in the grid, as notices may have refilled it while the panel was open.
  const bool any = sg->rowCount() > 0;
  btnEdit->setVisible(any);
  btnDelete->setVisible(any);
}
