// The main window's event list: the day's trade events under the selected event tab, its tabs,
// its rows' drawing, its pop-ups and its context menu.
#include <QClipboard>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QPainter>
#include <QSignalBlocker>
#include <QStyledItemDelegate>
#include <QToolTip>
#include <QVBoxLayout>
#include <algorithm>

#include "desktop/ShownText.h"
#include "desktop/SlotGuards.h"
#include "framework/errors/Exceptions.h"
#include "framework/text/DateTime.h"
#include "framework/text/TextConvert.h"
#include "platform/WinText.h"
#include "trader/mainwindow/BrokerAppClientMainFm.h"
#include "trader/mainwindow/PopUpFm.h"
#include "trader/preferences/EventFilterFm.h"
#include "trader/preferences/TabEditorFm.h"

namespace {

// The event tabs, each painted by the main window.
class TEventTabBar : public QTabBar {
 public:
  explicit TEventTabBar(TTraderScreen& screen) : QTabBar(&screen), screen_(screen) {}

 protected:
  // Replaces QTabBar's own drawing completely. The save and restore around each tab keep its pen
  // and font from reaching the next.
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    for (int i = 0; i < count(); ++i) {
      painter.save();
      screen_.TabControl1DrawTab(painter, i, tabRect(i), i == currentIndex());
      painter.restore();
    }
  }

 private:
  TTraderScreen& screen_;
};

// The whole name of an event tab (TTraderScreen::AddEventTab).
QString EventTabName(const QTabBar& tabs, int index) { return tabs.tabData(index).toString(); }

// The event rows of list, 13 pixels high, each painted by the main window; a row cut to its width
// tells its whole text as tooltip.
class TEventRowDelegate : public QStyledItemDelegate, public TPaintedCells {
 public:
  static constexpr int kRowHeight = 13;
  // The screen is the parent because setItemDelegate takes no ownership. The list is held by
  // reference and must outlive any use of the delegate.
  TEventRowDelegate(TTraderScreen& screen, const QListView& list)
      : QStyledItemDelegate(&screen), screen_(screen), list_(list) {}
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    painter->save();
    screen_.lbEventsDrawItem(*painter, index.row(), option.rect);
    painter->restore();
  }
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
    return QSize(option.rect.width(), kRowHeight);
  }
  QString PaintedText(const QModelIndex& index, const QRect& rect) const override {
    return ElidedLine(screen_.EventRowText(index.row()), list_.fontMetrics(), rect.width());
  }
  // Measures with the list's font and the row's width, as lbEventsDrawItem does, so a tooltip is
  // given only for a row that is drawn cut.
  QString PaintedToolTip(const QModelIndex& index, const QRect& rect) const override {
    const QString whole = screen_.EventRowText(index.row());
    return LineIsCut(whole, list_.fontMetrics(), rect.width()) ? CutTextToolTip(whole) : QString();
  }
  bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                 const QModelIndex& index) override {
    if (event == nullptr || event->type() != QEvent::ToolTip) {
      return QStyledItemDelegate::helpEvent(event, view, option, index);
    }
    QString tip;
    LoggingToClient("lbEventsToolTip", [&] { tip = PaintedToolTip(index, option.rect); });
    if (tip.isEmpty()) {
      QToolTip::hideText();
    } else {
      QToolTip::showText(event->globalPos(), tip, view);
    }
    return true;
  }

 private:
  TTraderScreen& screen_;
  const QListView& list_;
};

// How long a new event is drawn red.
constexpr TDateTime kFreshEvent = 5.0 / (24 * 60 * 60);

}  // namespace

// ---- Event list --------------------------------------------------------------------------------

void TTraderScreen::BuildEventList() {
  QWidget* panel = centralWidget();
  // Made before the tab bar is connected: a tab change runs FillEventLB, whose first step is to
  // cancel this call.
  eventRefill_ = new TCoalescedCall([this] { FillEventLB(); }, this);
  lbEvents = new QListView(panel);
  lbEvents->setObjectName("lbEvents");
  EventRows = new TEventRows(this);
  EventRows->setObjectName("EventRows");
  lbEvents->setModel(EventRows);
  lbEvents->setItemDelegate(new TEventRowDelegate(*this, *lbEvents));
  lbEvents->setUniformItemSizes(true);
  lbEvents->setSelectionMode(QAbstractItemView::SingleSelection);
  lbEvents->setEditTriggers(QAbstractItemView::NoEditTriggers);
  QFont font = lbEvents->font();
  font.setPixelSize(11);
  lbEvents->setFont(font);
  lbEvents->setContextMenuPolicy(Qt::CustomContextMenu);

  TabControl1 = new TEventTabBar(*this);
  TabControl1->setParent(panel);
  TabControl1->setObjectName("TabControl1");
  TabControl1->setShape(QTabBar::RoundedSouth);
  TabControl1->setExpanding(false);
  TabControl1->setDrawBase(false);

  auto* layout = new QVBoxLayout(panel);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(lbEvents, 1);
  layout->addWidget(TabControl1);
  // Shown by the start-up once it knows the main screen is the event list.
  lbEvents->hide();
  TabControl1->hide();

  PopupMenu1 = new QMenu(this);
  PopupMenu1->setObjectName("PopupMenu1");
  Copy1 = PopupMenu1->addAction("Copy");
  Copy1->setObjectName("Copy1");
  EditTabs = PopupMenu1->addAction("Edit Tabs");
  EditTabs->setObjectName("EditTabs");
  EditEventRules1 = PopupMenu1->addAction("Edit Event Rules");
  EditEventRules1->setObjectName("EditEventRules1");
  connect(Copy1, &QAction::triggered, this, [this] { Copy1Click(); });
  connect(EditTabs, &QAction::triggered, this, [this] { EditTabsClick(); });
  connect(EditEventRules1, &QAction::triggered, this, [this] { EditEventRules1Click(); });
  connect(lbEvents, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { PopupMenu1->popup(lbEvents->viewport()->mapToGlobal(at)); });
  connect(TabControl1, &QTabBar::currentChanged, this, [this] { TabControl1Change(); });
}

// Needs a client in BC. The view's callbacks bring in later changes, and the fill at the end takes
// in the events already there. An update goes the same way as a deletion, not as a new event, so a
// changed event may refill the list but does not pop up.
void TTraderScreen::RestoreEventList() {
  eventView_ = BC->GetTradeEventDList()->CreateView();
  const auto asEvent = [](TSerializable* elem) { return dynamic_cast<TTradeEvent*>(elem); };
  eventView_->OnElemAdded = [this, asEvent](TDListView*, TSerializable* elem) {
    if (const TTradeEvent* event = asEvent(elem)) OnNewEvent(*event);
  };
  eventView_->OnElemUpdated = [this, asEvent](TDListView*, TSerializable* elem) {
    if (const TTradeEvent* event = asEvent(elem)) OnDeletedEvent(*event);
  };
  eventView_->OnElemDeleted = [this, asEvent](TDListView*, TSerializable* elem) {
    if (const TTradeEvent* event = asEvent(elem)) OnDeletedEvent(*event);
  };
  FillEventLB();
}

std::vector<std::string> TTraderScreen::EventTabNames() const {
  std::vector<std::string> names;
  for (int i = 0; i < TabControl1->count(); ++i) {
    names.push_back(ToCp1252(EventTabName(*TabControl1, i)));
  }
  return names;
}

// QTabBar makes the first tab added to it current at once and signals that, before the name is
// stored here, so TakeEvent and EditTabsClick block the bar's signals around this call. The full
// name goes into the tab data, and lookups by name read it there instead of trusting the label.
int TTraderScreen::AddEventTab(const QString& name) {
  const int index = AddTabLine(*TabControl1, name);
  TabControl1->setTabData(index, name);
  return index;
}

std::string TTraderScreen::SelectedEventTab() const {
  const int index = TabControl1->currentIndex();
  return index < 0 ? std::string() : ToCp1252(EventTabName(*TabControl1, index));
}

// Sends no change signal, so the list keeps the old tab's rows until the caller fills it.
void TTraderScreen::SelectEventTab(int index) {
  const QSignalBlocker block(TabControl1);
  TabControl1->setCurrentIndex(index);
}

// The context refers to the client and this window, so it is meant for use within one call. The
// time is read once, which lets a whole fill work with a single moment.
TEventContext TTraderScreen::EventContext() {
  if (!BC) throw Exception("The event list has no client");
  return TEventContext{*BC, BC->DLSUserId, Now(), [this](const std::string& line) { Log(line); }};
}

void TTraderScreen::FillEventLB() {
  eventRefill_->Cancel();
  ++EventRefills;
  LoggingToClient("FillEventLB", [&] {
    // The member vector is reused to spare an allocation per fill, so it must be cleared first.
    // Without a client it stays empty, and setting it empties the list.
    std::vector<uint32_t>& rows = eventRowsScratch_;
    rows.clear();
    if (BC) {
      TEventContext context = EventContext();
      FillEventRows(context, SelectedEventTab(), rows);
    }
    EventRows->SetKeys(rows);
  });
}

void TTraderScreen::RequestFillEventLB() { eventRefill_->Request(); }

// Runs the event through the user's filters and returns whether a filter it passes asks for a
// pop-up. The loop goes on after a match because filters may name different tabs. With tab "A"
// selected, a filter for "A" without a pop-up and one with an empty tab name and PopUp set
// together give a refill and true.
bool TTraderScreen::TakeEvent(const TTradeEvent& event) {
  if (!BC || BC->LocalUserInfo() == nullptr) return false;
  TEventContext context = EventContext();
  bool refill = false;
  bool popUp = false;
  TEventFilterClientDList& filters = *BC->GetEventFilterDList();
  for (int i = 0; i < filters.Count(); ++i) {
    const TEventFilter& filter = *filters.Item(i);
    if (!IsOwnFilter(filter, context.Me) || !PassesFilter(filter, event, context)) continue;
    const QString tab = FromCp1252(filter.TabDisplay);
    if (!Trim(filter.TabDisplay).empty()) {
      bool known = false;
      for (int t = 0; t < TabControl1->count() && !known; ++t)
        known = EventTabName(*TabControl1, t) == tab;
      if (!known) {
        // The new tab is selected without its signal; the comparison below then finds it current
        // and sets refill. If one event opens "X" and then "Y", "Y" ends up selected and a single
        // refill is requested for both.
        const QSignalBlocker block(TabControl1);
        TabControl1->setCurrentIndex(AddEventTab(tab));
      }
    }
    if (TabControl1->currentIndex() >= 0 &&
        EventTabName(*TabControl1, TabControl1->currentIndex()) == tab) {
      refill = true;
    }
    popUp = popUp || filter.PopUp;
  }
  if (refill) RequestFillEventLB();
  return popUp;
}

// TakeEvent comes first because the tabs and the list must follow the event even when nothing pops
// up. It returns false without a client, so EventContext is not reached then. A set PopUpEvent
// takes the place of the pop-up form.
void TTraderScreen::OnNewEvent(const TTradeEvent& event) {
  LoggingToClient("OnNewEvent", [&] {
    const bool popUp = TakeEvent(event);
    // The start of a trade never pops up: its completion does.
    if (!popUp || (event.BuySell && event.IsNew)) return;
    TEventContext context = EventContext();
    const std::string text = TradeEventText(event, false, context);
    if (PopUpEvent) {
      PopUpEvent(event.Description, text, event.EventTime);
    } else {
      TPopUpForm::AddEvent(event.Description, text, event.EventTime);
    }
  });
}

// Serves updated and deleted events alike. TakeEvent's result is dropped, so no pop-up follows; it
// is called for the tabs and for the refill when the event still passes a filter.
void TTraderScreen::OnDeletedEvent(const TTradeEvent& event) {
  LoggingToClient("OnDeletedEvent", [&] {
    TakeEvent(event);
    // A listed event struck out, or changed so that it no longer passes, passes no filter of
    // the tab any more: its row would stay behind without a refill.
    const std::vector<uint32_t>& rows = EventRows->Keys();
    if (std::find(rows.begin(), rows.end(), event.EventID) != rows.end()) RequestFillEventLB();
  });
}

// Fills at once instead of by request, so the old tab's rows do not linger under the new one.
void TTraderScreen::TabControl1Change() { FillEventLB(); }

void TTraderScreen::TabControl1DrawTab(QPainter& painter, int index, const QRect& rect,
                                       bool active) {
  LoggingToClient("TabControl1DrawTab", [&] {
    const QPalette& palette = TabControl1->palette();
    painter.fillRect(rect,
                     active ? palette.color(QPalette::Base) : palette.color(QPalette::Button));
    painter.setPen(palette.color(QPalette::Mid));
    painter.drawRect(rect.adjusted(0, 0, -1, -1));
    painter.setPen(palette.color(QPalette::ButtonText));
    painter.setFont(TabControl1->font());
    const QFontMetrics metrics(TabControl1->font());
    // drawText wants the baseline, hence the ascent. The label starts 4 pixels in and leaves 4
    // free on the right: a tab 80 wide has 72 for its text.
    painter.drawText(rect.x() + 4, rect.y() + 2 + metrics.ascent(),
                     ElidedLine(TabControl1->tabText(index), metrics, rect.width() - 8));
  });
}

void TTraderScreen::lbEventsDrawItem(QPainter& painter, int index, const QRect& rect) {
  LoggingToClient("lbEventsDrawItem", [&] {
    if (!BC) return;
    // A row holds only a key. Its event may have left the list before the refill runs, and then
    // nothing is drawn.
    const TTradeEvent* event = BC->GetTradeEventDList()->FindElem(EventRows->KeyOfRow(index));
    if (event == nullptr) return;
    painter.fillRect(rect, index % 2 == 1 ? QColor(255, 251, 240) : QColor(Qt::white));
    const TDateTime now = Now();
    // TDateTime counts days, so kFreshEvent is 5/86400 of one: an event 3 seconds old is red, one
    // 6 seconds old black. An EventTime ahead of the local clock gives a negative difference and
    // is red too. The colour changes only when the row is painted again.
    painter.setPen(now - event->EventTime <= kFreshEvent ? QColor(Qt::red) : QColor(Qt::black));
    painter.setFont(lbEvents->font());
    const QFontMetrics metrics(lbEvents->font());
    const int top = rect.top() + rect.height() / 2 - metrics.height() / 2;
    TEventContext context = EventContext();
    // An event's text may hold anything the server sent: its first line, elided to the row.
    painter.drawText(
        rect.left(), top + metrics.ascent(),
        ElidedLine(FromCp1252(TradeEventText(*event, false, context)), metrics, rect.width()));
  });
}

QString TTraderScreen::EventRowText(int index) {
  if (!BC) return {};
  const TTradeEvent* event = BC->GetTradeEventDList()->FindElem(EventRows->KeyOfRow(index));
  if (event == nullptr) return {};
  TEventContext context = EventContext();
  return FromCp1252(TradeEventText(*event, false, context));
}

void TTraderScreen::Copy1Click() {
  LoggingToClient("Copy1Click", [&] {
    std::string text;
    if (BC) {
      TEventContext context = EventContext();
      // Takes the keys of all listed rows, not just the selected one.
      text = EventRowsCopyText(EventRows->Keys(), context);
    }
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(FromCp1252(text));
  });
}

void TTraderScreen::EditTabsClick() {
  LoggingToClient("EditTabsClick", [&] {
    std::vector<std::string> names = EventTabNames();
    const std::string selected = SelectedEventTab();
    TTabEditorForm::Execute(names, this);
    {
      // Without the block, removals and additions that move the selection would refill the list
      // from a half-built bar. One fill follows at the end.
      const QSignalBlocker block(TabControl1);
      while (TabControl1->count() > 0) TabControl1->removeTab(TabControl1->count() - 1);
      for (const std::string& name : names) AddEventTab(FromCp1252(name));
    }
    // The selected name stays selected while it is there, else the first tab is.
    const auto found = std::find(names.begin(), names.end(), selected);
    // From "A", "B", "C" with "B" selected, removing "A" gives index 0, where "B" now stands;
    // removing "B" gives 0 too, the first tab. With no names left, -1 selects nothing.
    SelectEventTab(found != names.end() ? static_cast<int>(found - names.begin())
                                        : (names.empty() ? -1 : 0));
    FillEventLB();
  });
}

void TTraderScreen::EditEventRules1Click() {
  LoggingToClient("EditEventRules1Click", [&] {
    TEventFilterForm::Execute(this, EventTabNames());
    // Changed rules may let other events pass, so the list is filled again even if the tabs are
    // the same.
    FillEventLB();
  });
}
