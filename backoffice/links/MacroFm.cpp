/*
 * Builds the macro window and runs its script. The list box holds the program: composer pages turn
 * into text lines there, clicking a line fills the pages again, and load and save move the same
 * lines to and from a file. During playback the selected row is the position, so a timer tick
 * copies lines and selection into the player, lets it run, and copies both back. The player
 * reaches orders, quotes, random numbers and the labels through the form's host methods. The pulse
 * test shares only the client with this: its own timer edits one system parameter, and a list view
 * reports the value that returns.
 */
#include "backoffice/links/MacroFm.h"

#include <QCloseEvent>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "broker/BrokerAppClient.h"
#include "desktop/DialogParts.h"
#include "desktop/ItemKeys.h"
#include "desktop/MainServices.h"
#include "desktop/RecordEdits.h"
#include "desktop/ShownText.h"
#include "desktop/SlotGuards.h"
#include "framework/errors/Exceptions.h"
#include "framework/logging/ConfigParams.h"
#include "framework/text/DateTime.h"
#include "framework/text/NumberText.h"
#include "framework/text/TextConvert.h"
#include "platform/MessageBox.h"
#include "platform/WinText.h"

namespace {

// Both the search for the record and the filter on incoming updates compare with this text
// exactly, so a record whose name differs in case or spacing is not the pulse.
constexpr const char* kPulseName = "Pulse";
// A script file is pages of statements; anything larger is not one.
constexpr std::streamoff kMaxScriptBytes = 1024 * 1024;

// Each value serves both as the tab's index in PageControl1 and as the index into kPageCaptions,
// so the enum, the captions and the addTab calls in the constructor must keep one order. pgTrade
// has to stay last, because ListBox1Click loops up to it.
enum TPage {
  pgDefaultWait,
  pgDelay,
  pgLoop,
  pgLoopEnd,
  pgSetAccount,
  pgSetSecurity,
  pgBid,
  pgOffer,
  pgTrade
};
// The captions are also the keywords of the script: GetCommandString starts a line with one, and
// ListBox1Click finds the page by it. Renaming a tab therefore changes the text of the statements
// written.
const char* const kPageCaptions[] = {"DefaultWait", "Delay", "Loop",  "LoopEnd", "SetAccount",
                                     "SetSecurity", "Bid",   "Offer", "Trade"};

QLineEdit* Edit(const char* name, const char* text, QWidget* parent) {
  QLineEdit* edit = NamedEdit(name, parent);
  edit->setText(text);
  return edit;
}

// A page of labelled edits, one row each.
QWidget* EditPage(std::initializer_list<std::pair<const char*, QLineEdit*>> rows) {
  auto* page = new QWidget;
  auto* grid = new QGridLayout(page);
  int row = 0;
  for (const auto& [label, edit] : rows) {
    grid->addWidget(new QLabel(label, page), row, 0);
    // The edits were created as children of the form, so they are moved to the page that shows and
    // from then on owns them.
    edit->setParent(page);
    grid->addWidget(edit, row++, 1);
  }
  // By now row is one past the last edit, so this empty row takes the spare height and the edits
  // stay together at the top.
  grid->setRowStretch(row, 1);
  return page;
}

// With sorting on, an item added to the list goes to its place by text, so the order in which
// items are added or moved back has no effect.
QListWidget* SortedList(const char* name) {
  auto* list = Named(new QListWidget, name);
  list->setSortingEnabled(true);
  return list;
}

// Two lists and the buttons between them.
QWidget* PickPage(QListWidget* left, QListWidget* right, QPushButton* add, QPushButton* remove) {
  auto* page = new QWidget;
  auto* row = new QHBoxLayout(page);
  auto* buttons = new QVBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(add);
  buttons->addWidget(remove);
  buttons->addStretch(1);
  row->addWidget(left, 1);
  row->addLayout(buttons);
  row->addWidget(right, 1);
  return page;
}

// A timer's failure, shown once control is back in the event loop.
void PostError(const std::string& text) {
  TMessageBoxRequest box;
  box.Kind = TMessageBoxKind::Error;
  box.Text = text;
  PostMessageBox(box);
}

}  // namespace

// The player keeps the form as its host, which works because the form inherits TTradeScriptHost
// privately. The body makes the controls first, then the pages and layouts that take them over,
// then the timers and connections, and fills the lists last.
TMacroForm::TMacroForm(QWidget* parent) : QWidget(parent, Qt::Window), player_(*this) {
  setObjectName("MacroForm");
  setWindowTitle("Macros");
  resize(940, 440);

  ListBox1 = new QListWidget;
  ListBox1->setObjectName("ListBox1");
  PageControl1 = new QTabWidget;
  PageControl1->setObjectName("PageControl1");
  edtDefaultWait = Edit("edtDefaultWait", "1", this);
  edtDelay = Edit("edtDelay", "1", this);
  edtLoopName = Edit("edtLoopName", "LoopName", this);
  edtLoopCount = Edit("edtLoopCount", "1", this);
  edtLoopEndName = Edit("edtLoopEndName", "LoopName", this);
  edtBidMinAmt = Edit("edtBidMinAmt", "", this);
  edtBidMaxAmt = Edit("edtBidMaxAmt", "", this);
  edtBidRate = Edit("edtBidRate", "", this);
  edtBidVariance = Edit("edtBidVariance", "", this);
  edtOfrMinAmt = Edit("edtOfrMinAmt", "", this);
  edtOfrMaxAmt = Edit("edtOfrMaxAmt", "", this);
  edtOfrRate = Edit("edtOfrRate", "", this);
  edtOfrVariance = Edit("edtOfrVariance", "", this);
  lbAccts = SortedList("lbAccts");
  lbSelectedAccts = SortedList("lbSelectedAccts");
  lbSecs = SortedList("lbSecs");
  lbSelectedSecs = SortedList("lbSelectedSecs");
  btnAcctAdd = NamedButton("btnAcctAdd", "-->", this);
  btnAcctRemove = NamedButton("btnAcctRemove", "<--", this);
  btnSecAdd = NamedButton("btnSecAdd", "-->", this);
  btnSecRemove = NamedButton("btnSecRemove", "<--", this);
  cbBid = new QCheckBox("Buy");
  cbBid->setObjectName("cbBid");
  cbSell = new QCheckBox("Sell");
  cbSell->setObjectName("cbSell");

  // The tabs are added in TPage order. GetCommandString and ListBox1Click use the tab index as a
  // TPage value, so a tab added out of turn would write or load another page's statement.
  PageControl1->addTab(
      EditPage({{"Amount of Time (in seconds) to wait between statements", edtDefaultWait}}),
      kPageCaptions[pgDefaultWait]);
  PageControl1->addTab(EditPage({{"Delay (seconds)", edtDelay}}), kPageCaptions[pgDelay]);
  PageControl1->addTab(EditPage({{"Loop Name", edtLoopName}, {"Loop Count", edtLoopCount}}),
                       kPageCaptions[pgLoop]);
  PageControl1->addTab(EditPage({{"Loop Name", edtLoopEndName}}), kPageCaptions[pgLoopEnd]);
  PageControl1->addTab(PickPage(lbAccts, lbSelectedAccts, btnAcctAdd, btnAcctRemove),
                       kPageCaptions[pgSetAccount]);
  PageControl1->addTab(PickPage(lbSecs, lbSelectedSecs, btnSecAdd, btnSecRemove),
                       kPageCaptions[pgSetSecurity]);
  PageControl1->addTab(EditPage({{"Min Amount", edtBidMinAmt},
                                 {"Max Amount", edtBidMaxAmt},
                                 {"Base Rate", edtBidRate},
                                 {"Variance", edtBidVariance}}),
                       kPageCaptions[pgBid]);
  PageControl1->addTab(EditPage({{"Min Amount", edtOfrMinAmt},
                                 {"Max Amount", edtOfrMaxAmt},
                                 {"Base Rate", edtOfrRate},
                                 {"Variance", edtOfrVariance}}),
                       kPageCaptions[pgOffer]);
  auto* tradePage = new QWidget;
  auto* tradeLayout = new QVBoxLayout(tradePage);
  tradeLayout->addWidget(cbBid);
  tradeLayout->addWidget(cbSell);
  tradeLayout->addStretch(1);
  PageControl1->addTab(tradePage, kPageCaptions[pgTrade]);

  btnInsert = NamedButton("btnInsert", "Insert", this);
  btnUpdate = NamedButton("btnUpdate", "Update", this);
  btnDelete = NamedButton("btnDelete", "Delete", this);
  btnUp = NamedButton("btnUp", "Up", this);
  btnDown = NamedButton("btnDown", "Down", this);
  btnPlay = NamedButton("btnPlay", "Play", this);
  btnStop = NamedButton("btnStop", "Stop", this);
  btnPause = NamedButton("btnPause", "Pause", this);
  btnLoad = NamedButton("btnLoad", "Load", this);
  btnSave = NamedButton("btnSave", "Save", this);
  btnPulse = NamedButton("btnPulse", "Pulse Test", this);
  lblAcct = NamedLabel("lblAcct", "0", this);
  lblSec = NamedLabel("lblSec", "0", this);

  auto* composer = new QWidget;
  auto* composerLayout = new QVBoxLayout(composer);
  composerLayout->setContentsMargins(0, 0, 0, 0);
  composerLayout->addWidget(PageControl1, 1);
  auto* editRow = new QHBoxLayout;
  for (QPushButton* b : {btnInsert, btnUpdate, btnDelete, btnUp, btnDown}) editRow->addWidget(b);
  composerLayout->addLayout(editRow);
  auto* labels = new QHBoxLayout;
  labels->addWidget(new QLabel("Account:", this));
  labels->addWidget(lblAcct);
  labels->addWidget(new QLabel("Security:", this));
  labels->addWidget(lblSec);
  labels->addStretch(1);
  composerLayout->addLayout(labels);

  Splitter1 = new QSplitter(Qt::Horizontal, this);
  Splitter1->setObjectName("Splitter1");
  Splitter1->addWidget(ListBox1);
  Splitter1->addWidget(composer);
  Splitter1->setStretchFactor(1, 1);
  Splitter1->setSizes({200, 740});
  auto* playRow = new QHBoxLayout;
  for (QPushButton* b : {btnPlay, btnStop, btnPause, btnLoad, btnSave}) playRow->addWidget(b);
  playRow->addStretch(1);
  playRow->addWidget(btnPulse);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Splitter1, 1);
  layout->addLayout(playRow);

  Timer1 = new QTimer(this);
  Timer1->setObjectName("Timer1");
  PulseTimer = new QTimer(this);
  PulseTimer->setObjectName("PulseTimer");
  PulseTimer->setInterval(500);

  const auto on = [this](QPushButton* button, void (TMacroForm::*handler)()) {
    connect(button, &QPushButton::clicked, this, ShowingErrorsSlot(this, handler));
  };
  on(btnAcctAdd, &TMacroForm::btnAcctAddClick);
  on(btnAcctRemove, &TMacroForm::btnAcctRemoveClick);
  on(btnSecAdd, &TMacroForm::btnSecAddClick);
  on(btnSecRemove, &TMacroForm::btnSecRemoveClick);
  on(btnInsert, &TMacroForm::btnInsertClick);
  on(btnUpdate, &TMacroForm::btnUpdateClick);
  on(btnDelete, &TMacroForm::btnDeleteClick);
  on(btnUp, &TMacroForm::btnUpClick);
  on(btnDown, &TMacroForm::btnDownClick);
  on(btnPlay, &TMacroForm::btnPlayClick);
  on(btnStop, &TMacroForm::btnStopClick);
  on(btnPause, &TMacroForm::btnPauseClick);
  on(btnLoad, &TMacroForm::btnLoadClick);
  on(btnSave, &TMacroForm::btnSaveClick);
  on(btnPulse, &TMacroForm::btnPulseClick);
  // User clicks only: playback's own selection changes load nothing.
  connect(ListBox1, &QListWidget::itemClicked, this, [this] { ListBox1Click(); });
  connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
  connect(PulseTimer, &QTimer::timeout, this,
          [this] { PostingErrors([this] { PulseTimerTimer(); }); });

  // The pickers are replaceable members, so Load and Save can run without a dialog. A cancelled
  // dialog gives an empty name, which the click handlers take as nothing to do.
  ChooseOpenFile = [this] {
    return ToCp1252(QFileDialog::getOpenFileName(this, "Load", {}, "Trade Script (*.txt)"));
  };
  ChooseSaveFile = [this] {
    return ToCp1252(QFileDialog::getSaveFileName(this, "Save", {}, "Trade Script (*.txt)"));
  };
  // Must come after the controls exist: it adds items to lbAccts and lbSecs, and the view it
  // creates leads to updates that write on btnPulse.
  FormCreate();
}

// Defined here and not in the header because TDListView is only declared there, and the unique_ptr
// that holds the view needs the complete type to delete it.
TMacroForm::~TMacroForm() = default;

TBrokerAppClient* TMacroForm::Client() const { return MainClient(); }

// Qt does not support exceptions that leave a slot and pass through its event loop, so the failure
// is turned into a posted message before control returns there.
void TMacroForm::PostingErrors(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::exception& e) {
    PostError(e.what());
  }
}

// Fills the choice lists once, from what the client holds at this moment. Without a client the
// lists stay empty and no view is made, though scripts can still be composed, loaded and saved.
void TMacroForm::FormCreate() {
  TBrokerAppClient* client = Client();
  if (client == nullptr) return;
  TTradingAccountClientDList& accounts = *client->GetTradingAccountDList();
  for (int i = 0; i < accounts.Count(); ++i) {
    const TTradingAccount* account = accounts.Item(i);
    if (Trim(account->ShortName).empty()) continue;
    auto* item = new QListWidgetItem(FromCp1252(account->ShortName));
    // The key travels with the item as it moves between the two lists. Statements are written from
    // it and matched against it, so the visible name never enters the script.
    item->setData(kItemKeyRole, account->AccountId);
    lbAccts->addItem(item);
  }
  TSecurityDefinitionClientDList& securities = *client->GetSecurityDefinitionDList();
  for (int i = 0; i < securities.Count(); ++i) {
    const TSecurityDefinition* definition = securities.Item(i);
    const TInstrumentGroup* group =
        client->GetInstrumentGroupDList()->FindElem(definition->InstrumentGroupId);
    // The text shown needs the group's description, so a security whose group is not in the list
    // cannot be offered.
    if (group == nullptr) continue;
    auto* item =
        new QListWidgetItem(FromCp1252(group->Description + " - " + definition->BoardLabel));
    item->setData(kItemKeyRole, definition->SecurityId);
    lbSecs->addItem(item);
  }
  // The form owns the view, so the callback that captures the form goes away with it. It receives
  // updates of every system parameter, and OnSPUpdate picks out the one wanted.
  FParameterView = client->GetSystemParameterDList()->CreateView();
  FParameterView->OnElemUpdated = [this](TDListView*, TSerializable* elem) {
    if (elem != nullptr) OnSPUpdate(*elem);
  };
}

// ---- The script ---------------------------------------------------------------------------------

std::vector<std::string> TMacroForm::ScriptLines() const {
  // Index i of the result is row i of the list box. Playback relies on this when it exchanges the
  // current position with the player.
  std::vector<std::string> lines;
  for (int i = 0; i < ListBox1->count(); ++i) lines.push_back(ToCp1252(ListBox1->item(i)->text()));
  return lines;
}

void TMacroForm::SetScriptLines(const std::vector<std::string>& lines) {
  // Clearing deletes the old items and their selection, so a tick that follows finds no current
  // line until a row is selected again.
  ListBox1->clear();
  for (const std::string& line : lines) ListBox1->addItem(FromCp1252(line));
}

void TMacroForm::MoveListItem(QListWidget& source, QListWidget& target) {
  QListWidgetItem* selected = source.currentItem();
  // A list can have a current item that is not selected, so both are tested; otherwise the button
  // could move an item the user does not see highlighted.
  if (selected == nullptr || !selected->isSelected()) return;
  // takeItem hands over ownership and addItem gives it to the target, so the same item, with its
  // key, changes lists and nothing is copied or deleted.
  target.addItem(source.takeItem(source.row(selected)));
}

void TMacroForm::btnAcctAddClick() { MoveListItem(*lbAccts, *lbSelectedAccts); }
void TMacroForm::btnAcctRemoveClick() { MoveListItem(*lbSelectedAccts, *lbAccts); }
void TMacroForm::btnSecAddClick() { MoveListItem(*lbSecs, *lbSelectedSecs); }
void TMacroForm::btnSecRemoveClick() { MoveListItem(*lbSelectedSecs, *lbSecs); }

// Writes the visible page as one script line, the keyword first and then its arguments. A fresh
// Loop page gives "Loop 1 LoopName", for example. The texts of the edits go in unchecked.
// ListBox1Click reads the line back by field position, so the two must agree on the order.
std::string TMacroForm::GetCommandString() const {
  const int page = PageControl1->currentIndex();
  std::string line = std::string(kPageCaptions[page]) + " ";
  const auto ids = [&line](const QListWidget* list) {
    for (int i = 0; i < list->count(); ++i) {
      line += std::to_string(list->item(i)->data(kItemKeyRole).toUInt()) + ",";
    }
    // Removes the last character, whatever the list holds. Keys 12 and 15 make "SetAccount 12,15,"
    // and leave "SetAccount 12,15"; with an empty list it is the space after the keyword that
    // goes, leaving "SetAccount".
    line.pop_back();
  };
  switch (page) {
    case pgDefaultWait:
      return line + EditText(*edtDefaultWait);
    case pgDelay:
      return line + EditText(*edtDelay);
    case pgLoop:
      // The count comes before the name, the reverse of the order on the page; ListBox1Click
      // expects the count in field 1 and the name in field 2.
      return line + EditText(*edtLoopCount) + " " + EditText(*edtLoopName);
    case pgLoopEnd:
      return line + EditText(*edtLoopEndName);
    case pgSetAccount:
      ids(lbSelectedAccts);
      return line;
    case pgSetSecurity:
      ids(lbSelectedSecs);
      return line;
    case pgBid:
      return line + EditText(*edtBidMinAmt) + " " + EditText(*edtBidMaxAmt) + " " +
             EditText(*edtBidRate) + " " + EditText(*edtBidVariance);
    case pgOffer:
      return line + EditText(*edtOfrMinAmt) + " " + EditText(*edtOfrMaxAmt) + " " +
             EditText(*edtOfrRate) + " " + EditText(*edtOfrVariance);
    default:
      // Both boxes give "BUY or SELL", one gives its own word, and none leaves the keyword with
      // its trailing space.
      if (cbBid->isChecked())
        line += cbSell->isChecked() ? "BUY or SELL" : "BUY";
      else if (cbSell->isChecked())
        line += "SELL";
      return line;
  }
}

void TMacroForm::btnInsertClick() {
  const QString line = FromCp1252(GetCommandString());
  const int row = ListBox1->currentRow();
  if (row >= 0 && ListBox1->currentItem()->isSelected()) {
    // The new line goes above the selected one, which stays selected. Repeated inserts therefore
    // stand in the order they were made, all above that line.
    ListBox1->insertItem(row, line);
  } else {
    ListBox1->addItem(line);
  }
}

void TMacroForm::btnUpdateClick() {
  const QString line = FromCp1252(GetCommandString());
  QListWidgetItem* item = ListBox1->currentItem();
  if (item != nullptr && item->isSelected()) {
    item->setText(line);
  } else {
    // With nothing selected there is no line to replace, so the statement is appended, as Insert
    // does.
    ListBox1->addItem(line);
  }
}

void TMacroForm::btnDeleteClick() {
  QListWidgetItem* item = ListBox1->currentItem();
  // takeItem removes the item from the list without freeing it, so it has to be deleted here.
  if (item != nullptr && item->isSelected()) delete ListBox1->takeItem(ListBox1->row(item));
}

void TMacroForm::btnUpClick() {
  const int row = ListBox1->currentRow();
  if (row < 1 || !ListBox1->currentItem()->isSelected()) return;
  // The line is taken out before it is put back. Of A, B, C with C selected (row 2), A and B
  // remain and C goes in at row 1, giving A, C, B. The move drops the selection from the line, so
  // the next statement selects it again and a second click carries it further.
  ListBox1->insertItem(row - 1, ListBox1->takeItem(row));
  ListBox1->setCurrentRow(row - 1);
}

void TMacroForm::btnDownClick() {
  const int row = ListBox1->currentRow();
  if (row < 0 || row + 1 >= ListBox1->count() || !ListBox1->currentItem()->isSelected()) return;
  // The target row counts after the removal: of A, B, C with A selected (row 0), B and C remain
  // and A goes in at row 1, giving B, A, C. The test above keeps row + 1 inside the list.
  ListBox1->insertItem(row + 1, ListBox1->takeItem(row));
  ListBox1->setCurrentRow(row + 1);
}

// Makes the right list hold exactly the known ids of a statement: everything goes back to the left
// first, then each id found there is moved across. An id given twice moves once, since the second
// search no longer finds it on the left, and an id that matches no item is passed over.
void TMacroForm::SelectIds(QListWidget& left, QListWidget& right,
                           const std::vector<std::string>& fields) {
  while (right.count() > 0) left.addItem(right.takeItem(0));
  // Field 0 is the statement's keyword, so the ids start at 1. Blank fields are skipped and do not
  // count as bad numbers.
  for (size_t f = 1; f < fields.size(); ++f) {
    if (Trim(fields[f]).empty()) continue;
    TIntegerForm form;
    // The widest range is allowed so that only text that is no whole number raises. A number that
    // cannot be a key, such as -1, simply matches no item.
    form.Min = INT64_MIN;
    form.Max = INT64_MAX;
    const auto id = ReadInteger(fields[f], form).Whole();
    if (!id) throw EConvertError("'" + fields[f] + "' is not a valid integer value");
    for (int i = 0; i < left.count(); ++i) {
      // Compared as 64-bit values, so an id beyond 32 bits cannot wrap round and match another
      // record's key.
      if (left.item(i)->data(kItemKeyRole).toLongLong() == *id) {
        right.addItem(left.takeItem(i));
        // Taking the item has shifted the rows below it, so the scan must not go on with this
        // index.
        break;
      }
    }
  }
}

// The reverse of GetCommandString: shows the page of the clicked statement and fills it from the
// line's fields, ready for Update to write back.
void TMacroForm::ListBox1Click() {
  QListWidgetItem* item = ListBox1->currentItem();
  if (item == nullptr || !item->isSelected()) return;
  const std::vector<std::string> fields = SplitScriptLine(ToCp1252(item->text()));
  int page = -1;
  for (int p = 0; p <= pgTrade; ++p) {
    if (CompareText(fields[0], kPageCaptions[p]) == 0) page = p;
  }
  // A line with an unknown keyword leaves the composer on its page with its contents as they were.
  if (page < 0) return;
  PageControl1->setCurrentIndex(page);
  const auto set = [](QLineEdit* edit, const std::string& text) {
    edit->setText(FromCp1252(text));
  };
  switch (page) {
    case pgDefaultWait:
      set(edtDefaultWait, fields[1]);
      break;
    case pgDelay:
      set(edtDelay, fields[1]);
      break;
    case pgLoop:
      set(edtLoopCount, fields[1]);
      set(edtLoopName, fields[2]);
      break;
    case pgLoopEnd:
      set(edtLoopEndName, fields[1]);
      break;
    case pgSetAccount:
      SelectIds(*lbAccts, *lbSelectedAccts, fields);
      break;
    case pgSetSecurity:
      SelectIds(*lbSecs, *lbSelectedSecs, fields);
      break;
    case pgBid:
      set(edtBidMinAmt, fields[1]);
      set(edtBidMaxAmt, fields[2]);
      set(edtBidRate, fields[3]);
      set(edtBidVariance, fields[4]);
      break;
    case pgOffer:
      set(edtOfrMinAmt, fields[1]);
      set(edtOfrMaxAmt, fields[2]);
      set(edtOfrRate, fields[3]);
      set(edtOfrVariance, fields[4]);
      break;
    default:
      // The words may stand in any of three places: split at its spaces, "Trade BUY or SELL" has
      // BUY in field 1, "or" in field 2 and SELL in field 3. The comparison is exact, so other
      // spellings leave the box unchecked.
      cbBid->setChecked(fields[1] == "BUY" || fields[2] == "BUY" || fields[3] == "BUY");
      cbSell->setChecked(fields[1] == "SELL" || fields[2] == "SELL" || fields[3] == "SELL");
      break;
  }
}

// ---- Playback -----------------------------------------------------------------------------------

void TMacroForm::SetPlaybackTimer(bool on, std::optional<int32_t> interval) {
  timerOn_ = on;
  // Without an interval the last one is kept, which lets Pause and Resume switch the timer without
  // losing the wait the script had set.
  if (interval) interval_ = *interval;
  // An interval of 0 halts playback while the timer counts as switched on.
  if (timerOn_ && interval_ > 0) {
    Timer1->start(interval_);
  } else {
    Timer1->stop();
  }
}

void TMacroForm::btnPlayClick() {
  // The flag is raised before the player starts, so it is already set when the first order goes
  // out.
  if (TBrokerAppClient* client = Client()) client->MacroRunning = true;
  random_.seed(static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
  // The player works on its own copy of the lines; Timer1Timer refreshes that copy at every tick,
  // so edits made during playback take effect.
  player_.Lines = ScriptLines();
  player_.Play();
  if (player_.Current) ListBox1->setCurrentRow(static_cast<int>(*player_.Current));
  SetPlaybackTimer(true, FirstTickMs);
}

void TMacroForm::btnStopClick() {
  SetPlaybackTimer(false);
  if (TBrokerAppClient* client = Client()) client->MacroRunning = false;
}

void TMacroForm::btnPauseClick() {
  // The caption holds the paused state: "Pause" means the next click stops the timer, any other
  // text means it starts again. Resuming begins a full interval and does not continue the
  // remainder of the old one.
  if (btnPause->text() == "Pause") {
    SetPlaybackTimer(false);
    btnPause->setText("Resume");
  } else {
    SetPlaybackTimer(true);
    btnPause->setText("Pause");
  }
}

void TMacroForm::Timer1Timer() {
  // Switched off first so no further tick can start while this one is being handled; the player's
  // answer decides below whether and when the next one comes.
  SetPlaybackTimer(false);
  player_.Lines = ScriptLines();
  QListWidgetItem* current = ListBox1->currentItem();
  // The position is read from the selection each time, so a click on another line during playback
  // moves playback there. A current row that is not selected counts as no position.
  player_.Current = current != nullptr && current->isSelected()
                        ? std::optional<size_t>(ListBox1->row(current))
                        : std::nullopt;
  const TTradeScriptPlayer::TTick tick = player_.Tick();
  // Loop lines carry their iteration.
  for (size_t i = 0; i < player_.Lines.size() && static_cast<int>(i) < ListBox1->count(); ++i) {
    const QString text = FromCp1252(player_.Lines[i]);
    if (ListBox1->item(static_cast<int>(i))->text() != text) {
      ListBox1->item(static_cast<int>(i))->setText(text);
    }
  }
  if (player_.Current) {
    ListBox1->setCurrentRow(static_cast<int>(*player_.Current));
  } else {
    // Both the current row and the selection are cleared, so the next tick hands the player no
    // position.
    ListBox1->setCurrentRow(-1);
    ListBox1->clearSelection();
  }
  SetPlaybackTimer(tick.TimerOn, tick.Interval);
  if (tick.Error) {
    // Playback waits while the box is open, so boxes never pile up; a Stop or Pause pressed
    // meanwhile still holds when it closes.
    Timer1->stop();
    // Events are handled while the box is open, and the form may be destroyed meanwhile. The
    // guarded pointer becomes null in that case, and no member is touched afterwards.
    const QPointer<TMacroForm> self(this);
    ShowErrorBox(*tick.Error);
    if (self != nullptr) SetPlaybackTimer(timerOn_);
  }
}

// The script carries only keys; the records are looked up at the moment of sending. Without a
// client the order is dropped silently.
void TMacroForm::SendOrder(const TScriptOrder& order) {
  TBrokerAppClient* client = Client();
  if (client == nullptr) return;
  std::string errorText;
  client->CreateNewOrder(client->GetSecurityDefinitionDList()->FindElem(order.SecurityId),
                         order.IsBid, true, order.IsCounter,
                         client->GetTradingAccountDList()->FindElem(order.AccountId), nullptr,
                         order.Price, order.Amount, errorText, false);
}

// The pair is price first, then size, as the texts held in the market view. No value means there
// is no client or no view for this security, which differs from a view whose texts are empty.
std::optional<std::pair<std::string, std::string>> TMacroForm::BestQuote(uint32_t securityId,
                                                                         bool offer) {
  TBrokerAppClient* client = Client();
  const TSecurityMarketView* view =
      client != nullptr ? client->GetSecurityMarketViewDList()->FindElem(securityId) : nullptr;
  if (view == nullptr) return std::nullopt;
  if (offer) return std::pair{view->OfrPriceStr, view->OfrSizeStr};
  return std::pair{view->BidPriceStr, view->BidSizeStr};
}

void TMacroForm::Sleep(std::chrono::milliseconds duration) {
  // Blocks the calling thread. Called from a tick, that is the GUI thread, so the window handles
  // no clicks or timers until the wait is over.
  std::this_thread::sleep_for(duration);
}

int64_t TMacroForm::Random(int64_t n) {
  if (RandomSource) return RandomSource(n);
  // The distribution includes both ends, so n = 6 draws 0 to 5. n must be at least 1, as the range
  // would otherwise be reversed.
  return std::uniform_int_distribution<int64_t>(0, n - 1)(random_);
}

void TMacroForm::Picked(bool account, uint32_t id) {
  (account ? lblAcct : lblSec)->setText(QString::number(id));
}

// ---- Files
// ----------------------------------------------------------------------------------------

void TMacroForm::LoadScript(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw Exception("Cannot open file \"" + path + "\"");
  in.seekg(0, std::ios::end);
  // The size is taken from the end position before anything is read, so a huge file picked by
  // mistake is not loaded into memory. Exactly 1048576 bytes still passes.
  if (in.tellg() > kMaxScriptBytes) throw Exception("Not a trade script: \"" + path + "\"");
  in.seekg(0);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  // The list is replaced only after these checks, so a file that cannot be opened or is too large
  // leaves the script on screen as it was.
  SetScriptLines(SplitLines(bytes.str()));
}

void TMacroForm::SaveScript(const std::string& path) const {
  // Binary mode writes the line ends as the single "\n" given, on every platform.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  for (const std::string& line : ScriptLines()) out << line << "\n";
  // Buffered output can fail as late as here. Flushing first lets the one test below cover a
  // failed open, a failed write and a full disk.
  out.flush();
  if (!out) throw Exception("Cannot create file \"" + path + "\"");
}

void TMacroForm::btnLoadClick() {
  const std::string path = ChooseOpenFile ? ChooseOpenFile() : std::string();
  if (!path.empty()) LoadScript(path);
}

void TMacroForm::btnSaveClick() {
  const std::string path = ChooseSaveFile ? ChooseSaveFile() : std::string();
  if (!path.empty()) SaveScript(path);
}

// ---- Pulse test
// -----------------------------------------------------------------------------------

namespace {

// Searches by name, since the key is not known beforehand, and returns the first match. The record
// belongs to the client's list; callers edit a copy.
TSystemParameter* FindPulse(TBrokerAppClient& client) {
  TSystemParameterClientDList& list = *client.GetSystemParameterDList();
  for (int i = 0; i < list.Count(); ++i) {
    if (list.Item(i)->Name == kPulseName) return list.Item(i);
  }
  return nullptr;
}

}  // namespace

void TMacroForm::btnPulseClick() {
  TBrokerAppClient* client = Client();
  if (client == nullptr) return;
  if (!PulseTimer->isActive()) {
    // The record is added only when it is missing, so repeated tests use the same one. The timer
    // starts without waiting for it to appear in the list.
    if (FindPulse(*client) == nullptr) {
      TSystemParameter pulse;
      pulse.Name = kPulseName;
      pulse.Description = "for testing";
      SendAdd(*client->GetSystemParameterDList(), pulse, "the pulse");
    }
    PulseTimer->start();
  } else {
    PulseTimer->stop();
  }
}

// Remembers the record's key and not its address, and looks it up anew at each tick. If the record
// has been removed, the lookup fails and the search by name runs again. Until a record is found
// the tick does nothing and the timer runs on.
void TMacroForm::PulseTimerTimer() {
  TBrokerAppClient* client = Client();
  if (client == nullptr) return;
  TSystemParameter* pulse =
      pulseParameter_ ? client->GetSystemParameterDList()->FindElem(*pulseParameter_) : nullptr;
  if (pulse == nullptr) {
    pulse = FindPulse(*client);
    if (pulse == nullptr) return;
    pulseParameter_ = pulse->ParameterId;
  }
  // The button shows the time the server sends back (OnSPUpdate), never the one sent.
  const std::unique_ptr<TSystemParameter> beat = EditCopy(*pulse);
  // The time goes into a copy, so the record in the client's list is not altered here.
  beat->Value = FormatDateTime("hh:nn:ss.zzz", Now());
  SendEdit(*client->GetSystemParameterDList(), *beat, "the pulse");
}

void TMacroForm::OnSPUpdate(const TSerializable& parameter) {
  const auto* updated = dynamic_cast<const TSystemParameter*>(&parameter);
  if (updated != nullptr && updated->Name == kPulseName) {
    btnPulse->setText(CaptionLine(FromCp1252(updated->Value)));
  }
}

void TMacroForm::closeEvent(QCloseEvent* event) {
  // Closing only hides the window, so its timers would otherwise keep sending orders and pulses
  // out of sight.
  SetPlaybackTimer(false);
  PulseTimer->stop();
  event->accept();
}
