#include "platform/LinkConversation.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QObject>
#include <QSocketNotifier>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <utility>

#include "platform/Sockets.h"

namespace {

using TClock = std::chrono::steady_clock;

// Nothing serves the name: the one failure after which the program is started and the open
// tried again.
class ELinkNoService : public ELinkError {
 public:
  using ELinkError::ELinkError;
};

// ASCII letters lower-cased, whatever the process locale; other bytes as they stand.
std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::map<std::string, TLinkService*>& Services() {
  static std::map<std::string, TLinkService*> services;
  return services;
}

// A topic served through a socket: one connection per open topic. Every question (open, advise,
// request) is answered in turn, so the questions not yet answered are kept in order: an answer
// belongs to the first of them.
class TSocketLinkTopic : public TLinkTopic {
 public:
  explicit TSocketLinkTopic(int fd) : fd_(fd) {
    notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, &context_,
                     [this] { ReadNotices(); });
  }
  ~TSocketLinkTopic() override {
    notifier_.reset();
    if (!peerClosed_) {
      try {
        Write(EncodeLinkFrame({TLinkFrameKind::Close, {}}), TClock::now());
      } catch (const ELinkError&) {
      }
    }
    ::close(fd_);
  }

  // Sends the open and waits for its answer.
  void OpenTopic(const std::string& service, const std::string& topic,
                 std::chrono::milliseconds timeout) {
    const auto answer = Exchange({TLinkFrameKind::Open, {service, topic}}, timeout);
    if (!answer) throw ELinkError("no answer from the link service");
    if (answer->Kind == TLinkFrameKind::Error) throw ELinkError(answer->Texts[0]);
  }

  std::optional<std::string> Request(const std::string& item,
                                     std::chrono::milliseconds timeout) override {
    const auto answer = Exchange({TLinkFrameKind::Request, {item}}, timeout);
    if (!answer) return std::nullopt;
    if (answer->Kind == TLinkFrameKind::Error) throw ELinkError(answer->Texts[0]);
    return answer->Texts[1];
  }

  void Advise(const std::string& item) override {
    const auto answer = Exchange({TLinkFrameKind::Advise, {item}}, TLinkConversation::kOpenTimeout);
    if (!answer) throw ELinkError("no answer from the link service");
    if (answer->Kind == TLinkFrameKind::Error) throw ELinkError(answer->Texts[0]);
    // The item's text as it stands is its first change.
    Notice({TLinkFrameKind::Change, {item, answer->Texts[1]}});
  }

  void SendRequest(const std::string& item) override {
    if (peerClosed_) throw ELinkError("link service gone");
    // A request is a few bytes: a socket that cannot take them at once has a stuck reader.
    Write(EncodeLinkFrame({TLinkFrameKind::Request, {item}}), TClock::now());
    questions_.push_back({++lastQuestion_, true, item});
    ++unanswered_;
  }

  bool AwaitAnswers(std::chrono::milliseconds wait) override {
    const auto deadline = TClock::now() + wait;
    for (;;) {
      ReadAndSort();
      // Told here, in order, rather than from the event loop.
      const std::weak_ptr<bool> alive = alive_;
      TellEvents();
      if (alive.expired()) return true;
      if (unanswered_ == 0) return true;
      if (peerClosed_ || !WaitReadable(deadline)) return false;
    }
  }

  size_t Unanswered() const override { return unanswered_; }

 private:
  // A question sent and not yet answered. The answer of a sent request is told; the answer of a
  // question someone waits for is handed to them, or dropped when they stopped waiting.
  struct TQuestion {
    uint64_t Id;
    bool Sent;
    std::string Item;
  };
  // What is told from the event loop, in the order it came.
  struct TEvent {
    bool IsAnswer;
    std::string Item;
    std::optional<std::string> Text;
    std::string Error;
  };

  void Write(const std::string& bytes, TClock::time_point deadline) {
    size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n =
          ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0) {
        done += static_cast<size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        pollfd p{fd_, POLLOUT, 0};
        if (::poll(&p, 1, PollTimeoutMs(deadline)) <= 0) throw ELinkError("link service too slow");
        continue;
      }
      throw ELinkError("link service gone");
    }
  }

  // Reads what has arrived; false once the peer has closed or sent bad bytes.
  bool ReadAvailable() {
    char buffer[65536];
    for (;;) {
      const ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n > 0) {
        reader_.Append(std::string_view(buffer, static_cast<size_t>(n)));
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
      return false;
    }
  }

  // Reads what has arrived and sorts each frame: an answer to the question it belongs to, a change
  // or a close to the events. A closed peer or bad bytes end the topic.
  void ReadAndSort() {
    bool open = ReadAvailable();
    try {
      while (auto next = reader_.Next()) Sort(std::move(*next));
    } catch (const ELinkError&) {
      open = false;
    }
    if (!open || peerClosed_) PeerClosed();
  }

  void Sort(TLinkFrame frame) {
    if (frame.Kind != TLinkFrameKind::Data && frame.Kind != TLinkFrameKind::Error) {
      Notice(std::move(frame));
      return;
    }
    // An answer nobody asked for breaks the order of the conversation: it is dropped.
    if (questions_.empty()) return;
    const TQuestion question = std::move(questions_.front());
    questions_.pop_front();
    if (question.Sent) {
      --unanswered_;
      TEvent event{true, question.Item, std::nullopt, std::string()};
      if (frame.Kind == TLinkFrameKind::Data) {
        event.Text = std::move(frame.Texts[1]);
      } else {
        event.Error = std::move(frame.Texts[0]);
      }
      Queue(std::move(event));
    } else if (question.Id == awaited_) {
      awaitedAnswer_ = std::move(frame);
    }
  }

  // Waits for bytes until deadline; false when none came or the socket failed.
  bool WaitReadable(TClock::time_point deadline) {
    pollfd p{fd_, POLLIN, 0};
    const int ready = ::poll(&p, 1, PollTimeoutMs(deadline));
    if (ready < 0 && errno != EINTR) {
      PeerClosed();
      return false;
    }
    return ready != 0;
  }

  // Sends frame and waits up to timeout for its answer (Data or Error). Answers of requests sent
  // before it and changes that arrive meanwhile are told once control is back in the event loop.
  std::optional<TLinkFrame> Exchange(const TLinkFrame& frame, std::chrono::milliseconds timeout) {
    if (peerClosed_) return std::nullopt;
    const auto deadline = TClock::now() + timeout;
    Write(EncodeLinkFrame(frame), deadline);
    awaited_ = ++lastQuestion_;
    awaitedAnswer_.reset();
    questions_.push_back({awaited_, false, std::string()});
    for (;;) {
      ReadAndSort();
      if (awaitedAnswer_) {
        awaited_ = 0;
        return std::exchange(awaitedAnswer_, std::nullopt);
      }
      if (peerClosed_ || !WaitReadable(deadline)) {
        // Its answer, should it still come, is dropped.
        awaited_ = 0;
        return std::nullopt;
      }
    }
  }

  void Notice(TLinkFrame frame) {
    if (frame.Kind == TLinkFrameKind::Close) {
      peerClosed_ = true;
      return;
    }
    if (frame.Kind != TLinkFrameKind::Change) return;
    Queue({false, std::move(frame.Texts[0]), std::move(frame.Texts[1]), std::string()});
  }

  void Queue(TEvent event) {
    events_.push_back(std::move(event));
    QMetaObject::invokeMethod(
        &context_, [this] { TellEvents(); }, Qt::QueuedConnection);
  }

  void TellEvents() {
    const std::weak_ptr<bool> alive = alive_;
    while (!alive.expired() && !events_.empty()) {
      TEvent event = std::move(events_.front());
      events_.pop_front();
      if (event.IsAnswer) {
        if (OnAnswer) OnAnswer(event.Item, event.Text, event.Error);
      } else if (OnChange) {
        OnChange(event.Item, *event.Text);
      }
    }
  }

  void ReadNotices() { ReadAndSort(); }

  void PeerClosed() {
    peerClosed_ = true;
    if (notifier_) notifier_->setEnabled(false);
    if (closeTold_) return;
    closeTold_ = true;
    // Told from the event loop: the listener may free this topic.
    QMetaObject::invokeMethod(
        &context_,
        [this] {
          if (OnClosed) OnClosed();
        },
        Qt::QueuedConnection);
  }

  int fd_;
  TLinkFrameReader reader_;
  std::deque<TQuestion> questions_;
  uint64_t lastQuestion_ = 0;
  // The question Exchange waits for (0: none) and its answer once it came.
  uint64_t awaited_ = 0;
  std::optional<TLinkFrame> awaitedAnswer_;
  size_t unanswered_ = 0;
  std::deque<TEvent> events_;
  bool peerClosed_ = false;
  bool closeTold_ = false;
  // Lets a telling that frees the topic be noticed by the loop that told it.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  // Queued calls go through this object, so none reaches a freed topic.
  QObject context_;
  std::unique_ptr<QSocketNotifier> notifier_;
};

std::unique_ptr<TLinkTopic> OpenSocketTopic(const std::string& service, const std::string& topic,
                                            std::chrono::milliseconds timeout) {
  const std::string path = LinkServicePath(service).string();
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) throw ELinkError("link service path too long");
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw ELinkError(std::string("socket: ") + std::strerror(errno));
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    const int error = errno;
    ::close(fd);
    throw ELinkNoService("no link service " + service + ": " + std::strerror(error));
  }
  auto socketTopic = std::make_unique<TSocketLinkTopic>(fd);
  socketTopic->OpenTopic(service, topic, timeout);
  return socketTopic;
}

}  // namespace

// ---- TLinkTopic's requests without waiting, for in-process services ---------------------------

void TLinkTopic::SendRequest(const std::string& item) {
  TAnswer answer{item, std::nullopt, std::string()};
  try {
    answer.Text = Request(item, std::chrono::milliseconds(0));
    if (!answer.Text) answer.Error = "no answer from the link service";
  } catch (const ELinkError& e) {
    answer.Error = e.what();
  }
  answers_.push_back(std::move(answer));
  std::weak_ptr<bool> alive = alive_;
  QMetaObject::invokeMethod(
      QCoreApplication::instance(),
      [this, alive] {
        if (!alive.expired()) TellAnswers();
      },
      Qt::QueuedConnection);
}

bool TLinkTopic::AwaitAnswers(std::chrono::milliseconds) {
  TellAnswers();
  return true;
}

void TLinkTopic::TellAnswers() {
  const std::weak_ptr<bool> alive = alive_;
  while (!alive.expired() && !answers_.empty()) {
    TAnswer answer = std::move(answers_.front());
    answers_.erase(answers_.begin());
    if (OnAnswer) OnAnswer(answer.Item, answer.Text, answer.Error);
  }
}

void RegisterLinkService(const std::string& name, TLinkService* service) {
  Services()[Lower(name)] = service;
}

void UnregisterLinkService(const std::string& name) { Services().erase(Lower(name)); }

std::filesystem::path LinkServiceFolder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && *runtime == '/')
    return std::filesystem::path(runtime) / "vantric-links";
  return std::filesystem::temp_directory_path() / ("vantric-links-" + std::to_string(getuid()));
}

std::filesystem::path LinkServicePath(std::string_view service) {
  std::string name = Lower(service);
  // A name is one path part: separators and dots cannot lead elsewhere.
  for (char& c : name) {
    if (c == '/' || c == '\0') c = '_';
  }
  if (name.empty() || name == "." || name == "..") name = "_" + name;
  return LinkServiceFolder() / name;
}

std::unique_ptr<TLinkTopic> OpenLinkTopic(const std::string& service, const std::string& topic,
                                          std::chrono::milliseconds openTimeout) {
  const auto found = Services().find(Lower(service));
  if (found != Services().end()) return found->second->OpenTopic(topic);
  return OpenSocketTopic(service, topic, openTimeout);
}

// ---- TLinkConversation ------------------------------------------------------------------------

TLinkConversation::~TLinkConversation() {
  OnClose = nullptr;
  topic_.reset();
  closed_.reset();
}

bool TLinkConversation::Open(const std::string& service, const std::string& topic,
                             std::string* error) {
  Close();
  std::unique_ptr<TLinkTopic> opened;
  try {
    try {
      opened = OpenLinkTopic(service, topic, OpenTimeout);
    } catch (const ELinkNoService& e) {
      if (Log) {
        Log("Link service " + service + " does not answer (" + e.what() +
            "): start the program serving it; trying once more");
      }
      opened = OpenLinkTopic(service, topic, OpenTimeout);
    }
  } catch (const ELinkError& e) {
    if (error != nullptr) *error = e.what();
    return false;
  }
  topic_ = std::move(opened);
  service_ = service;
  topicName_ = topic;
  topic_->OnChange = [this](const std::string& item, const std::string& text) {
    if (OnChange) OnChange(item, text);
  };
  topic_->OnClosed = [this] { Closed(); };
  topic_->OnAnswer = [this](const std::string& item, const std::optional<std::string>& text,
                            const std::string& error) {
    if (OnAnswer) OnAnswer(item, text, error);
  };
  if (OnOpen) OnOpen();
  return true;
}

std::string TLinkConversation::Request(const std::string& item, std::chrono::milliseconds timeout,
                                       std::string* error) {
  if (!topic_) {
    if (error != nullptr) *error = "the link is closed";
    return {};
  }
  try {
    if (auto text = topic_->Request(item, timeout)) return *std::move(text);
    if (error != nullptr) {
      *error = "no answer within " + std::to_string(timeout.count()) + " ms";
    }
    return {};
  } catch (const ELinkError& e) {
    if (Log) Log("Link request " + item + " failed: " + e.what());
    if (error != nullptr) *error = e.what();
    return {};
  }
}

bool TLinkConversation::Advise(const std::string& item, std::string* error) {
  if (!topic_) {
    if (error != nullptr) *error = "the link is closed";
    return false;
  }
  try {
    topic_->Advise(item);
    return true;
  } catch (const ELinkError& e) {
    if (Log) Log("Link advise " + item + " failed: " + e.what());
    if (error != nullptr) *error = e.what();
    return false;
  }
}

bool TLinkConversation::SendRequest(const std::string& item) {
  if (!topic_) return false;
  try {
    topic_->SendRequest(item);
    return true;
  } catch (const ELinkError& e) {
    if (Log) Log("Link request " + item + " failed: " + e.what());
    return false;
  }
}

bool TLinkConversation::AwaitAnswers(std::chrono::milliseconds wait) {
  return topic_ ? topic_->AwaitAnswers(wait) : true;
}

void TLinkConversation::Close() {
  if (topic_) Closed();
}

void TLinkConversation::Closed() {
  // The topic may be the caller (its peer went away): it is kept until the next close or the end
  // of the conversation rather than freed under its own feet.
  closed_ = std::move(topic_);
  if (closed_) {
    closed_->OnChange = nullptr;
    closed_->OnClosed = nullptr;
    closed_->OnAnswer = nullptr;
  }
  if (OnClose) OnClose();
}

// ---- Link data --------------------------------------------------------------------------------

std::string EncodeLinkData(const TLinkData& link) {
  std::string out;
  for (const std::string* part : {&link.Service, &link.Topic, &link.Item}) {
    out.append(*part);
    out.push_back('\0');
  }
  return out;
}

std::optional<TLinkData> DecodeLinkData(std::string_view bytes) {
  if (bytes.size() > kMaxLinkDataLength) return std::nullopt;
  std::string parts[3];
  size_t pos = 0;
  for (std::string& part : parts) {
    const size_t end = bytes.find('\0', pos);
    if (end == std::string_view::npos) return std::nullopt;
    part = std::string(bytes.substr(pos, end - pos));
    pos = end + 1;
  }
  // Some programs pad the data with further zero bytes; anything else after it is not ours.
  if (bytes.substr(pos).find_first_not_of('\0') != std::string_view::npos) return std::nullopt;
  if (parts[0].empty()) return std::nullopt;
  return TLinkData{parts[0], parts[1], parts[2]};
}
