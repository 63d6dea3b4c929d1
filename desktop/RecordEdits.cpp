#include "desktop/RecordEdits.h"

#include <QCoreApplication>
#include <QObject>
#include <QTimer>
#include <algorithm>
#include <cstring>
#include <vector>

#include "desktop/MainServices.h"
#include "desktop/SlotGuards.h"
#include "framework/client/DListClientBase.h"
#include "framework/errors/Exceptions.h"
#include "framework/logging/XLogger.h"
#include "framework/protocol/DListDefs.h"
#include "framework/records/MemberAccess.h"
#include "platform/MessageBox.h"

int TEditWatch::AnswerTimeoutMs = 10000;

namespace {

// Members the server may tell a session as 0 in place of what it holds: it gives a user's password
// digest only to the user's own sessions and to the system administrator's. Where the record an
// edit was made from shows 0 there, the notice may too, whatever went.
struct THiddenMember {
  uint16_t classId;
  const char* member;
};
constexpr THiddenMember kHiddenMembers[] = {
    {TDLSUserInfo::kClassId, "Password"},
};

bool MayBeHidden(const TSerializable& record, const TSerializable* from, const TMemberRow& row) {
  return std::any_of(
      std::begin(kHiddenMembers), std::end(kHiddenMembers), [&](const THiddenMember& hidden) {
        return hidden.classId == record.ClassId() && std::strcmp(hidden.member, row.Name) == 0 &&
               (from == nullptr || MemberInteger(*from, row) == 0);
      });
}

// What a notice must carry to answer one edit.
class TSentContent {
 public:
  // sent: the record as it went; from: what it was made from (the list's element, or a new record
  // for an add), nullptr when unknown. keyFromServer: the server gives the key (an add with key 0).
  TSentContent(const TSerializable& sent, const TSerializable* from, bool keyFromServer)
      : sent_(sent.Clone()) {
    const TMemberTable* table = sent.Members();
    if (table == nullptr) return;
    std::vector<const TMemberRow*> all;
    for (int i = 0; i < table->Count(); ++i) {
      const TMemberRow& row = table->Rows()[i];
      // The server stamps the time and the user; a member kept in memory only never travels.
      const bool stamp = i == table->DateTimeIndex() || i == table->UserIdIndex() ||
                         i == table->IsArchivedIndex() || i == table->IsDeletedIndex();
      if (stamp || row.Kind == TMemberKind::DontSerialize) continue;
      if ((keyFromServer && i == table->KeyIndex()) || MayBeHidden(sent, from, row)) continue;
      all.push_back(&row);
      if (from != nullptr && from != &sent && !SameMemberValue(sent, *from, row)) {
        members_.push_back(&row);
      }
    }
    // An edit that set nothing answers to a notice of the record as it was sent.
    if (members_.empty()) members_ = std::move(all);
  }

  bool CarriedBy(const TSerializable& notice) const {
    const TSerializable& sent = *sent_;
    if (typeid(notice) != typeid(sent)) return false;
    if (sent_->Members() == nullptr) return sent_->IsEqual(notice);
    return std::all_of(members_.begin(), members_.end(), [&](const TMemberRow* row) {
      return SameMemberValue(notice, *sent_, *row);
    });
  }

 private:
  std::unique_ptr<TSerializable> sent_;
  std::vector<const TMemberRow*> members_;
};

enum class TWatchState { Waiting, SaidRefused, Ended };

// One add or update waiting for the server's notice that carries it.
class TAnswerWatch : public QObject {
 public:
  TAnswerWatch(TClientDList& list, const TSerializable& sent, bool add, std::string what,
               TEditAnswerHooks hooks);
  ~TAnswerWatch() override;

  // The watches not ended yet, in the order their edits went.
  static std::vector<TAnswerWatch*>& Live() {
    static std::vector<TAnswerWatch*> live;
    return live;
  }
  TWatchState State() const { return state_; }

 private:
  bool KeyFits(const TSerializable& elem) const {
    return anyKey_ || list_->GetElemId(elem) == key_;
  }
  // An added element answers one add: the first watch it answers claims it, so that another add
  // of the same content waits for a notice of its own (the server may refuse it). The claim is
  // the list, the key and the element, which no other notice of an addition shares.
  struct TAddClaim {
    const TClientDList* list = nullptr;
    uint32_t key = 0;
    const TSerializable* elem = nullptr;
    bool operator==(const TAddClaim&) const = default;
  };
  static TAddClaim& LastAddClaim() {
    static TAddClaim claim;
    return claim;
  }
  TAddClaim ClaimOf(const TSerializable& elem) const {
    return {list_, list_->GetElemId(elem), &elem};
  }
  // Whether elem, the list's element as a notice left it, answers this edit.
  bool Takes(const TSerializable& elem) const;
  void Noticed(TSerializable* elem);
  void Answered();
  void Refused();
  // Ends the watch; it is freed once the event loop has left its callbacks.
  void End();

  TClientDList* list_;
  const void* client_;
  uint32_t key_;
  bool add_;
  bool anyKey_;
  TSentContent content_;
  std::string what_;
  TEditAnswerHooks hooks_;
  TWatchState state_ = TWatchState::Waiting;
  bool connectionLost_ = false;
  std::unique_ptr<TDListView> view_;
  TNotice<TClient*, TConnectionStatus>::THandle connection_;
  QTimer timer_;
};

// Says a refusal in an error box after the current dispatch (the box runs an event loop of its
// own); while one box waits or is open, others go to the log alone, which holds every line.
void SayRefused(const std::string& text) {
  LogToClient(text);
  static bool boxWaits = false;
  if (boxWaits) return;
  boxWaits = true;
  QTimer::singleShot(0, QCoreApplication::instance(), [text] {
    LoggingToClient("The server's answer to a change", [&text] { ShowErrorBox(text); });
    boxWaits = false;
  });
}

TAnswerWatch::TAnswerWatch(TClientDList& list, const TSerializable& sent, bool add,
                           std::string what, TEditAnswerHooks hooks)
    : list_(&list),
      client_(list.Client()),
      key_(list.GetElemId(sent)),
      add_(add),
      anyKey_(add && key_ == 0),
      content_(sent, add ? sent.Class().Create().get() : list.FindByKey(key_), anyKey_),
      what_(std::move(what)),
      hooks_(std::move(hooks)) {
  Live().push_back(this);
  view_ = list.CreateView();
  view_->OnElemUpdated = [this](TDListView*, TSerializable* elem) { Noticed(elem); };
  if (add_) view_->OnElemAdded = [this](TDListView*, TSerializable* elem) { Noticed(elem); };
  view_->OnElemDeleted = [this](TDListView*, TSerializable* elem) {
    if (add_ || elem == nullptr || state_ == TWatchState::Ended || !KeyFits(*elem)) return;
    // A notice of the change would have come before the deletion.
    if (state_ == TWatchState::Waiting) {
      Refused();
    } else {
      End();
    }
  };
  view_->OnListFreed = [this](TDListView*) { End(); };
  if (TDListClientBase* client = list.Client()) {
    connection_ = client->ConnectionStatusNotice.Subscribe([this](TClient*, TConnectionStatus s) {
      if (s != csDisconnected) return;
      // The connection the edit went on carries no notice of it any more.
      connectionLost_ = true;
      if (state_ == TWatchState::SaidRefused) End();
    });
  }
  timer_.setSingleShot(true);
  QObject::connect(&timer_, &QTimer::timeout, this, [this] {
    if (state_ == TWatchState::Waiting) Refused();
  });
  timer_.start(TEditWatch::AnswerTimeoutMs);
}

TAnswerWatch::~TAnswerWatch() {
  std::vector<TAnswerWatch*>& live = Live();
  live.erase(std::remove(live.begin(), live.end(), this), live.end());
}

bool TAnswerWatch::Takes(const TSerializable& elem) const {
  return state_ != TWatchState::Ended && KeyFits(elem) && content_.CarriedBy(elem);
}

void TAnswerWatch::Noticed(TSerializable* elem) {
  if (elem == nullptr || !Takes(*elem)) return;
  if (add_ && LastAddClaim() == ClaimOf(*elem)) return;
  if (state_ == TWatchState::SaidRefused) {
    // The same content sent again after the refusal: the notice answers the edit still waiting,
    // which ends this one as it is answered.
    const std::vector<TAnswerWatch*>& live = Live();
    const bool resent = std::any_of(live.begin(), live.end(), [&](const TAnswerWatch* other) {
      return other->list_ == list_ && other->state_ == TWatchState::Waiting && other->Takes(*elem);
    });
    if (resent) return;
  }
  if (add_) LastAddClaim() = ClaimOf(*elem);
  Answered();
}

void TAnswerWatch::Answered() {
  const bool late = state_ == TWatchState::SaidRefused;
  // The server answers a connection's edits in order, and the client hands on one list's
  // notices in the order they came: an edit of this list sent before this one and said refused
  // gets no notice now. A notice of another list proves nothing of it: that list's notices may
  // still wait behind a subscription answer being applied.
  const std::vector<TAnswerWatch*> live = Live();
  for (TAnswerWatch* other : live) {
    if (other == this) break;
    if (other->client_ == client_ && other->list_ == list_ &&
        other->state_ == TWatchState::SaidRefused) {
      other->End();
    }
  }
  End();
  if (!late) return;
  if (hooks_.onTakenLate) {
    const std::function<void()> redo = std::move(hooks_.onTakenLate);
    LoggingToClient("The server took a change late", redo);
  }
  // Said at once and without blocking: a refusal's box may still be open, and the next edit's
  // Save must not wait on this. The list shows what the server holds, which a later change may
  // already have replaced, so the notice says only that this one was taken, or what now holds
  // for a record no window lists.
  const std::string text = "The server took the change of " + what_ + " after all" +
                           (hooks_.takenOutcome.empty() ? "." : hooks_.takenOutcome);
  LogToClient(text);
  LoggingToClient("The server's answer to a change", [&text] { ShowModelessNotice(text); });
}

void TAnswerWatch::Refused() {
  timer_.stop();
  state_ = TWatchState::SaidRefused;
  if (connectionLost_) End();
  if (hooks_.onRefused) {
    const std::function<void()> undo = std::move(hooks_.onRefused);
    LoggingToClient("The server did not take a change", undo);
  }
  SayRefused("The server did not take the change of " + what_ +
             (hooks_.refusedOutcome.empty() ? "; the list shows what the server holds."
                                            : hooks_.refusedOutcome));
}

void TAnswerWatch::End() {
  if (state_ == TWatchState::Ended) return;
  state_ = TWatchState::Ended;
  timer_.stop();
  connection_.Reset();
  std::vector<TAnswerWatch*>& live = Live();
  live.erase(std::remove(live.begin(), live.end(), this), live.end());
  deleteLater();
}

int CountIn(TWatchState state) {
  const std::vector<TAnswerWatch*>& live = TAnswerWatch::Live();
  return static_cast<int>(std::count_if(
      live.begin(), live.end(), [state](const TAnswerWatch* w) { return w->State() == state; }));
}

// Watches the edit, then hands it to send; a send that raises leaves nothing watched.
template <class TSend>
void SendWatched(TClientDList& list, const TSerializable& record, bool add, std::string what,
                 TEditAnswerHooks hooks, TSend send) {
  TDListClientBase* client = list.Client();
  if (client == nullptr) throw Exception("The list has no connection to the server");
  auto* watch = new TAnswerWatch(list, record, add, std::move(what), std::move(hooks));
  try {
    send(*client);
  } catch (...) {
    delete watch;
    throw;
  }
}

}  // namespace

int TEditWatch::Pending() { return CountIn(TWatchState::Waiting); }

int TEditWatch::AwaitedLate() { return CountIn(TWatchState::SaidRefused); }

void SendEdit(TClientDList& list, const TSerializable& edited, const std::string& what,
              TEditAnswerHooks hooks) {
  const uint32_t key = list.GetElemId(edited);
  SendWatched(list, edited, false,
              what.empty() ? std::string(edited.ClassName()) + " " + std::to_string(key) : what,
              std::move(hooks), [&](TDListClientBase& client) {
                client.UpdateMainDList(edited, list, client.DLSUserId);
              });
}

void SendAdd(TClientDList& list, const TSerializable& added, const std::string& what,
             TEditAnswerHooks hooks) {
  SendWatched(
      list, added, true, what.empty() ? std::string(added.ClassName()) : what, std::move(hooks),
      [&](TDListClientBase& client) { client.AddMainDList(added, list, client.DLSUserId); });
}
