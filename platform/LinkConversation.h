#pragma once

// Conversations with a spreadsheet program: open a service's topic (a workbook), ask for an
// item's text (a range or a defined name) with a time-out, be told when an advised item changes,
// and close. Linux has no DDE: a service is a Unix domain socket named after it in
// LinkServiceFolder(), speaking the frames of platform/LinkFrames.h (LinkProtocol.md describes
// them for any program that wants to serve). A process may also register a service of its own
// (tests do); a registered name is found before a socket is tried. Service names compare without
// regard to case.
//
// The copied range's link reaches the program on the clipboard as TLinkData, under its own MIME
// type.
//
// GUI thread only: advise notices and a closed peer are told from the event loop.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/LinkFrames.h"

// ---- What a service serves ------------------------------------------------------------------

// One open topic of a service. Request and Advise raise ELinkError with the service's reason.
class TLinkTopic {
 public:
  using TChanged = std::function<void(const std::string& item, const std::string& text)>;
  // A request's answer: its text, or nothing and the service's reason.
  using TAnswered = std::function<void(
      const std::string& item, const std::optional<std::string>& text, const std::string& error)>;
  virtual ~TLinkTopic() = default;
  // The item's text, rows ended by CR LF and cells separated by TAB; nothing when no answer came
  // within timeout.
  virtual std::optional<std::string> Request(const std::string& item,
                                             std::chrono::milliseconds timeout) = 0;
  // From now on OnChange is told the item's text as it stands and then each new one, from the
  // event loop (or, for an in-process service, as it likes).
  virtual void Advise(const std::string& item) = 0;
  // Sends a request and returns without waiting: its answer is told through OnAnswer, answers in
  // the order of the requests, from the event loop or within AwaitAnswers. Raises ELinkError when
  // it cannot be sent. An in-process service is asked at once (Request) and its answer told
  // later.
  virtual void SendRequest(const std::string& item);
  // Waits at most wait for the answers of the requests sent, telling them (and changes that came
  // before them); true when none is left unanswered.
  virtual bool AwaitAnswers(std::chrono::milliseconds wait);
  // Requests sent and not yet answered.
  virtual size_t Unanswered() const { return answers_.size(); }
  // Set by the conversation: an advised item's new text; the peer went away; a sent request's
  // answer.
  TChanged OnChange;
  std::function<void()> OnClosed;
  TAnswered OnAnswer;

 private:
  struct TAnswer {
    std::string Item;
    std::optional<std::string> Text;
    std::string Error;
  };
  void TellAnswers();
  std::vector<TAnswer> answers_;
  // Lets a queued telling know that the topic is gone.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

class TLinkService {
 public:
  virtual ~TLinkService() = default;
  // Raises ELinkError when the topic cannot be opened.
  virtual std::unique_ptr<TLinkTopic> OpenTopic(const std::string& topic) = 0;
};

// Registers service under name for this process until unregistered; the caller keeps it alive
// that long. A second registration of a name replaces the first.
void RegisterLinkService(const std::string& name, TLinkService* service);
void UnregisterLinkService(const std::string& name);

// Where the socket of a service lives: $XDG_RUNTIME_DIR/vantric-links (or a folder of the user's
// own under the temporary folder when that is unset), one socket per service named after it in
// lower case.
std::filesystem::path LinkServiceFolder();
std::filesystem::path LinkServicePath(std::string_view service);

// Opens topic of the named service: the registered one, else its socket. Raises ELinkError when
// nothing serves the name or the topic is refused. The answer to the open is awaited at most
// openTimeout.
std::unique_ptr<TLinkTopic> OpenLinkTopic(const std::string& service, const std::string& topic,
                                          std::chrono::milliseconds openTimeout);

// ---- The conversation the windows hold ------------------------------------------------------

class TLinkConversation {
 public:
  static constexpr std::chrono::milliseconds kOpenTimeout{5000};

  TLinkConversation() = default;
  ~TLinkConversation();
  TLinkConversation(const TLinkConversation&) = delete;
  TLinkConversation& operator=(const TLinkConversation&) = delete;

  // Opens service's topic. When nothing answers, the program behind the service is asked to
  // start (a line to Log; a user starts it) and the open is tried once more. False, with the
  // reason in error, when that fails too. An open conversation is closed first.
  bool Open(const std::string& service, const std::string& topic, std::string* error = nullptr);
  bool IsOpen() const { return topic_ != nullptr; }
  const std::string& Service() const { return service_; }
  const std::string& Topic() const { return topicName_; }
  // The item's text; an empty text when the conversation is closed, the request fails or no
  // answer comes within timeout (error, when given, then tells why: the service's own reason).
  std::string Request(const std::string& item, std::chrono::milliseconds timeout,
                      std::string* error = nullptr);
  // Asks to be told the item's changes through OnChange. False, with the service's reason in
  // error, when it fails.
  bool Advise(const std::string& item, std::string* error = nullptr);
  // Sends a request without waiting for it; its answer comes through OnAnswer. False (and a log
  // line) when it cannot be sent.
  bool SendRequest(const std::string& item);
  // Waits at most wait for the answers of the requests sent (telling them); true when none is
  // left unanswered.
  bool AwaitAnswers(std::chrono::milliseconds wait);
  size_t Unanswered() const { return topic_ ? topic_->Unanswered() : 0; }
  // Ends the conversation; OnClose is told when it was open.
  void Close();

  // Told after a successful open, after the conversation closed (by Close or by the peer), and
  // each advised item's new text.
  std::function<void()> OnOpen;
  std::function<void()> OnClose;
  TLinkTopic::TChanged OnChange;
  TLinkTopic::TAnswered OnAnswer;
  // Where the conversation's notes go (the program's log).
  std::function<void(const std::string&)> Log;
  std::chrono::milliseconds OpenTimeout = kOpenTimeout;

 private:
  void Closed();
  std::unique_ptr<TLinkTopic> topic_;
  std::unique_ptr<TLinkTopic> closed_;
  std::string service_;
  std::string topicName_;
};

// ---- The clipboard's link data ----------------------------------------------------------------

// What a spreadsheet copies besides the cells: the service, the topic and the item, each ended by
// a zero byte.
struct TLinkData {
  std::string Service;
  std::string Topic;
  std::string Item;
  bool operator==(const TLinkData&) const = default;
};
inline constexpr const char* kLinkDataMimeType = "application/x-vantric-link";
// A link's parts are names and references; anything longer is not link data.
inline constexpr size_t kMaxLinkDataLength = 4096;
std::string EncodeLinkData(const TLinkData& link);
// Nothing for bytes that are not three zero-ended parts with a service, or are longer than
// kMaxLinkDataLength.
std::optional<TLinkData> DecodeLinkData(std::string_view bytes);
