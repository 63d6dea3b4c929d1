#include "framework/WaitForDListFm.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QMainWindow>
#include <QPalette>
#include <QScreen>
#include <QVBoxLayout>
#include <chrono>
#include <exception>

#include "framework/ClientDList.h"
#include "framework/CommControl.h"
#include "framework/Serializable.h"
#include "framework/Wait.h"
#include "framework/XLogger.h"
#include "platform/WinText.h"

namespace {

// Captions are the system's 8-bit texts; record names and the fixed texts are ASCII.
QWidget* MainWindow() {
  if (TWaitForDListForm::MainForm != nullptr) return TWaitForDListForm::MainForm;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (qobject_cast<QMainWindow*>(w) != nullptr && w->isVisible()) return w;
  }
  return nullptr;
}

std::string WithoutLeadingT(const char* name) {
  std::string s = name != nullptr ? name : "";
  if (!s.empty() && s[0] == 'T') s.erase(0, 1);
  return s;
}

// The name of the records list holds: a wrapped list's registered record class, otherwise the
// class of its elements; without the leading "T".
std::string RecordName(const TClientDList& list) {
  const TSerializableClass* cls = nullptr;
  if (list.IsWrapped && list.LocalClassId <= 0xFFFF) {
    cls = FindSerializableClass(static_cast<uint16_t>(list.LocalClassId));
  }
  if (cls == nullptr) cls = &list.ElemClass();
  return WithoutLeadingT(cls->ClassName);
}

}  // namespace

TWaitForDListForm::TWaitForDListForm(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint) {
  setObjectName(QStringLiteral("WaitForDListForm"));
  setFixedSize(kClientWidth, kClientHeight);

  Panel1 = new QLabel(this);
  Panel1->setObjectName(QStringLiteral("Panel1"));
  Panel1->setAlignment(Qt::AlignCenter);
  Panel1->setAutoFillBackground(true);
  QPalette pal = Panel1->palette();
  pal.setColor(QPalette::Window, QApplication::palette().color(QPalette::Highlight));
  pal.setColor(QPalette::WindowText, Qt::yellow);
  Panel1->setPalette(pal);
  QFont font = Panel1->font();
  font.setPixelSize(kCaptionPixelSize);
  font.setBold(true);
  Panel1->setFont(font);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(Panel1);

  TimeoutTimer = new QTimer(this);
  TimeoutTimer->setObjectName(QStringLiteral("TimeoutTimer"));
  connect(TimeoutTimer, &QTimer::timeout, this, [this] {
    Guarded("TWaitForDListForm.TimeoutTimerTimer", [this] { TimeoutTimerTimer(); });
  });
  DismissTimer = new QTimer(this);
  DismissTimer->setObjectName(QStringLiteral("DismissTimer"));
  DismissTimer->setInterval(DismissIntervalMs);
  connect(DismissTimer, &QTimer::timeout, this, [this] {
    Guarded("TWaitForDListForm.DismissTimerTimer", [this] { DismissTimerTimer(); });
  });
}

TWaitForDListForm::~TWaitForDListForm() { Unregister(); }

std::string TWaitForDListForm::DownloadCaption(const TClientDList& list) {
  return "Downloading " + RecordName(list) + "...";
}

bool TWaitForDListForm::Execute(std::vector<std::pair<std::string, TClientDList*>>& lists) {
  TWaitForDListForm form(MainWindow());
  form.lists_ = &lists;
  // The caller's lists exist now; from here on each is reached through its view only, since a
  // handler running in the wait's loop may free any of them.
  for (const auto& [caption, list] : lists) {
    TPendingList entry{caption, nullptr, ""};
    if (list != nullptr) {
      entry.view = list->CreateView();
      entry.name = RecordName(*list);
    }
    form.pending_.push_back(std::move(entry));
  }
  form.ShowCentred();
  form.NextList();
  return form.Run();
}

bool TWaitForDListForm::ExecuteForMessage(TClient& client, uint16_t msgId, int timeoutMs,
                                          const std::string& caption) {
  TWaitForDListForm form(MainWindow());
  form.client_ = &client;
  form.msgId_ = msgId;
  // Listening starts before anything else can run, so no message with the id is missed from
  // here on.
  if (msgId > 0) {
    client.AddMessageReceivedHandler(&form, &TWaitForDListForm::MessageArrived);
    form.registered_ = true;
  }
  form.SetCaption(caption);
  if (timeoutMs > 0) form.TimeoutTimer->start(timeoutMs);
  if (!caption.empty()) form.ShowCentred();
  return form.Run();
}

bool TWaitForDListForm::ExecuteForLoaded(TClient& client, TClientDList& list, int timeoutMs) {
  // The list's own state answers; the client's message stream is not needed, so an answer that
  // was applied before this call counts as well.
  static_cast<void>(client);
  if (list.Loaded) return true;
  TWaitForDListForm form(MainWindow());
  form.awaitedList_ = &list;
  form.SetCaption(DownloadCaption(list));
  if (timeoutMs > 0) form.TimeoutTimer->start(timeoutMs);
  form.currentView_ = list.CreateView();
  form.currentView_->SetOnLoaded([&form](TDListView*) { form.done(QDialog::Accepted); });
  return form.Run();
}

bool TWaitForDListForm::Run() {
  WaitUntil(
      [this] {
        // A list freed during the wait, or left without its client, can never load.
        if (!finished_ && currentView_ != nullptr) {
          const TClientDList* list = currentView_->List();
          const char* gone = list == nullptr             ? "freed"
                             : list->Client() == nullptr ? "left without its client"
                                                         : nullptr;
          if (gone != nullptr && awaitedList_ != nullptr) {
            XLog(std::string("ERROR: TWaitForDListForm.Execute - list ") + gone + " while awaited");
            done(QDialog::Rejected);
          } else if (gone != nullptr && lists_ != nullptr && !nextListQueued_) {
            XLog("ERROR: TWaitForDListForm.Execute - " + currentName_ + " list " + gone +
                 " while awaited, passed over");
            QueueNextList();
          }
        }
        return finished_;
      },
      std::chrono::milliseconds::max());
  const bool ok = finished_ && result() == QDialog::Accepted;
  Unregister();
  TimeoutTimer->stop();
  DismissTimer->stop();
  currentView_.reset();
  pending_.clear();
  hide();
  return ok;
}

void TWaitForDListForm::ShowCentred() {
  QRect around;
  if (QWidget* main = parentWidget(); main != nullptr) {
    around = main->frameGeometry();
    setWindowModality(Qt::WindowModal);
  } else if (const QScreen* screen = QGuiApplication::primaryScreen(); screen != nullptr) {
    around = screen->geometry();
  }
  move(around.x() + (around.width() - width()) / 2, around.y() + (around.height() - height()) / 2);
  show();
}

void TWaitForDListForm::SetCaption(const std::string& caption) {
  const QString text = FromCp1252(caption);
  // The longest record names with " FAILED" after them are wider than the window at the
  // designed size; a smaller font keeps them whole on one line.
  QFont font = Panel1->font();
  const int room = kClientWidth - 8;
  for (int px = kCaptionPixelSize; px >= kMinCaptionPixelSize; --px) {
    font.setPixelSize(px);
    if (QFontMetrics(font).horizontalAdvance(text) <= room) break;
  }
  Panel1->setFont(font);
  Panel1->setText(text);
}

void TWaitForDListForm::Unregister() {
  if (registered_ && client_ != nullptr) {
    client_->RemoveMessageReceivedHandler(this, &TWaitForDListForm::MessageArrived);
  }
  registered_ = false;
}

void TWaitForDListForm::done(int result) {
  if (finished_) return;
  finished_ = true;
  Unregister();
  TimeoutTimer->stop();
  DismissTimer->stop();
  QDialog::done(result);
}

void TWaitForDListForm::reject() {
  // Escape does not end a wait: a download cut short would leave the program with lists that
  // never loaded. The way out is the status window's "Terminate Program".
}

void TWaitForDListForm::closeEvent(QCloseEvent* event) {
  // While the program ends every window must close, or the application's quit is refused.
  if (finished_ || ProgramTerminating()) {
    QDialog::closeEvent(event);
  } else {
    event->ignore();
  }
}

void TWaitForDListForm::QueueNextList() {
  if (nextListQueued_) return;
  nextListQueued_ = true;
  QMetaObject::invokeMethod(
      this, [this] { Guarded("TWaitForDListForm.NextList", [this] { NextList(); }); },
      Qt::QueuedConnection);
}

void TWaitForDListForm::NextList() {
  nextListQueued_ = false;
  currentView_.reset();
  currentName_.clear();
  if (finished_ || lists_ == nullptr) return;
  while (!pending_.empty()) {
    TPendingList entry = std::move(pending_.front());
    pending_.pop_front();
    // The caller's entries are taken in step with ours; their pointers are not read again.
    if (!lists_->empty()) lists_->erase(lists_->begin());
    TClientDList* list = entry.view != nullptr ? entry.view->List() : nullptr;
    if (list == nullptr) {
      if (entry.view != nullptr) {
        XLog("ERROR: TWaitForDListForm.Execute - " + entry.name +
             " list freed before its turn, passed over");
      }
      continue;
    }
    const std::string caption = entry.caption.empty() ? DownloadCaption(*list) : entry.caption;
    bool sent = false;
    try {
      sent = list->SubscribeIfNeeded();
    } catch (const std::exception& e) {
      // Waiting for an answer to a subscription that was never sent would never end.
      XLog("Exception in TWaitForDListForm.NextList " + caption + " " + e.what());
      continue;
    }
    // Passed over: a list that holds elements, has its answer already or has no client.
    if (!sent) continue;
    SetCaption(caption);
    currentName_ = entry.name;
    currentView_ = std::move(entry.view);
    // The next step runs from the event loop rather than inside the view's own callback, which
    // runs inside the dispatch of the answer and must not free the view that calls it.
    currentView_->SetOnLoaded([this](TDListView*) { QueueNextList(); });
    return;
  }
  done(QDialog::Accepted);
}

void TWaitForDListForm::MessageArrived(TClient*, uint16_t msgId, TSerializable*) {
  if (msgId == msgId_) done(QDialog::Accepted);
}

void TWaitForDListForm::TimeoutTimerTimer() {
  TimeoutTimer->stop();
  SetCaption(ToCp1252(Panel1->text()) + " FAILED");
  QPalette pal = Panel1->palette();
  pal.setColor(QPalette::Window, Qt::red);
  Panel1->setPalette(pal);
  DismissTimer->start(DismissIntervalMs);
  if (!isVisible()) ShowCentred();
}

void TWaitForDListForm::DismissTimerTimer() {
  XLog("ERROR: TWaitForDListForm.Execute - Timed out " + ToCp1252(Panel1->text()));
  DismissTimer->stop();
  Unregister();
  done(QDialog::Rejected);
}

bool WaitForDList(TClientDList& list, const std::string& caption) {
  std::vector<std::pair<std::string, TClientDList*>> lists{{caption, &list}};
  return TWaitForDListForm::Execute(lists);
}

bool WaitForDLists(std::vector<std::pair<std::string, TClientDList*>>& lists) {
  return TWaitForDListForm::Execute(lists);
}

bool WaitForDListMessage(TClient& client, uint16_t msgId, const std::string& caption,
                         int timeoutMs) {
  return TWaitForDListForm::ExecuteForMessage(client, msgId, timeoutMs, caption);
}

bool WaitForDListLoaded(TClient& client, TClientDList& list, int timeoutMs) {
  return TWaitForDListForm::ExecuteForLoaded(client, list, timeoutMs);
}
