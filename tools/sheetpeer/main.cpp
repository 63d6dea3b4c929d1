// sheetpeer: a stand-in spreadsheet for the link protocol (platform/LinkProtocol.md). It serves
// the TSV files of a folder as topics and tells advised items when a file changes; with
// --copy-link it puts a range's link on the clipboard instead. See README.md.

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QTimer>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/LinkConversation.h"
#include "platform/LinkFrames.h"
#include "tools/sheetpeer/Sheet.h"

namespace {

namespace fs = std::filesystem;

// The type a signal handler may write; Run looks at it before each poll.
volatile sig_atomic_t stopping = 0;

void OnSignal(int) { stopping = 1; }

// Makes topic and service names comparable without regard to case; topics_ is keyed by its result.
std::string Lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// One topic: a TSV file, reread when its time or size changes.
struct TTopicFile {
  fs::path Path;
  fs::file_time_type Time{};
  uintmax_t Size = 0;
  TSheet Sheet;

  // True when the file was (re)read.
  bool Refresh() {
    // Time and size are taken before the file is read, so a write that comes during the reading
    // differs from them and is picked up by a later call. While the file cannot be looked at, the
    // sheet read last stays in use.
    std::error_code error;
    const auto time = fs::last_write_time(Path, error);
    const auto size = fs::file_size(Path, error);
    if (error || (time == Time && size == Size)) return false;
    Time = time;
    Size = size;
    Sheet = TSheet::FromTsv(ReadFile(Path));
    // The names of "rates.tsv" are in "rates.names" beside it. They must be read after the sheet
    // is replaced, because FromTsv returns one without names.
    fs::path names = Path;
    names.replace_extension(".names");
    if (fs::exists(names)) Sheet.ReadNames(ReadFile(names));
    return true;
  }
};

// One connection. Closing only marks it: the descriptor is closed and the object removed in Run,
// once no caller holds a reference to it any more.
struct TClient {
  int Fd = -1;
  TLinkFrameReader Reader;
  std::string Topic;  // lower-case key of the open topic; empty before the open
  std::map<std::string, std::string> Advised;  // item -> text last sent
  bool Closing = false;
};

// The server itself, all on the thread that calls Run. Each pass of the loop takes new
// connections, answers the frames that have arrived, removes finished clients and then compares
// the files with what was last read. An Open ties a client to a topic, an Advise records the text
// it was sent, and TellChanges works from these two.
class TSheetPeer {
 public:
  TSheetPeer(fs::path folder, std::string service, int pollMs)
      : folder_(std::move(folder)), service_(std::move(service)), pollMs_(pollMs) {}

  // Serves until a signal sets stopping and returns the program's exit code: 2 when it cannot
  // listen, otherwise 0.
  int Run(const fs::path& socketPath) {
    std::error_code error;
    fs::create_directories(socketPath.parent_path(), error);
    ::chmod(socketPath.parent_path().c_str(), 0700);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = socketPath.string();
    // sun_path must also hold the closing NUL, which the memcpy below copies along, so a path of
    // exactly its size is already too long.
    if (path.size() >= sizeof address.sun_path) {
      std::cerr << "sheetpeer: socket path too long: " << path << "\n";
      return 2;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    // A socket file left by an earlier run would make bind fail, so it is unlinked before binding.
    listen_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ::unlink(path.c_str());
    if (listen_ < 0 ||
        ::bind(listen_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listen_, 16) != 0) {
      std::cerr << "sheetpeer: cannot listen on " << path << ": " << std::strerror(errno) << "\n";
      return 2;
    }
    std::cout << "listening on " << path << std::endl;
    std::cerr << "sheetpeer: serving " << folder_ << " as " << service_ << "\n";
    while (!stopping) {
      // Slot 0 is the listening socket and clients_[i - 1] belongs to slot i. Clients must not be
      // removed until the slots have been gone through.
      std::vector<pollfd> fds{{listen_, POLLIN, 0}};
      for (const auto& client : clients_) fds.push_back({client->Fd, POLLIN, 0});
      const int ready = ::poll(fds.data(), fds.size(), pollMs_);
      // An interrupted poll is no failure: the pass goes on and the loop condition then sees
      // stopping.
      if (ready < 0 && errno != EINTR) break;
      if (ready > 0) {
        // Accepting first is fine for the numbering, as a new client goes to the end of clients_
        // and the loop below stops at the slots that were polled.
        if (fds[0].revents & POLLIN) Accept();
        for (size_t i = 1; i < fds.size(); ++i) {
          if (fds[i].revents != 0) Read(*clients_[i - 1]);
        }
        std::erase_if(clients_, [](const std::unique_ptr<TClient>& c) {
          if (c->Closing) ::close(c->Fd);
          return c->Closing;
        });
      }
      // Runs on a time-out as well, so files are checked at least about every pollMs_ even when no
      // client sends anything.
      TellChanges();
    }
    for (const auto& client : clients_) ::close(client->Fd);
    ::close(listen_);
    ::unlink(path.c_str());
    std::cerr << "sheetpeer: stopped\n";
    return 0;
  }

 private:
  void Accept() {
    const int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    auto client = std::make_unique<TClient>();
    client->Fd = fd;
    clients_.push_back(std::move(client));
  }

  // Writes the whole frame before returning; send may take only a part, so done counts what is
  // out. The sockets are blocking, so send waits for room. A failure marks the client and leaves
  // its removal to Run.
  void Send(TClient& client, const TLinkFrame& frame) {
    const std::string bytes = EncodeLinkFrame(frame);
    size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::send(client.Fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        client.Closing = true;
        return;
      }
      done += static_cast<size_t>(n);
    }
  }

  // One recv may bring part of a frame or several. The reader keeps what is incomplete for the
  // next call, and the loop answers the frames that are whole.
  void Read(TClient& client) {
    char buffer[65536];
    const ssize_t n = ::recv(client.Fd, buffer, sizeof buffer, 0);
    if (n <= 0) {
      client.Closing = true;
      return;
    }
    client.Reader.Append(std::string_view(buffer, static_cast<size_t>(n)));
    try {
      while (auto frame = client.Reader.Next()) Answer(client, *frame);
    } catch (const ELinkError& e) {
      std::cerr << "sheetpeer: bad frame: " << e.what() << "\n";
      // A frame that cannot be read ends the connection; frames answered before it stay answered.
      client.Closing = true;
    }
  }

  // Finds a topic by file name with or without its extension, in any case: "Rates" and "rates.tsv"
  // both find rates.tsv, but under two keys, each with its own sheet. Only the first use of a key
  // searches the folder. The pointer stays valid as topics are added, since map entries do not
  // move.
  TTopicFile* FindTopic(const std::string& topic) {
    const std::string key = Lower(topic);
    if (auto found = topics_.find(key); found != topics_.end()) return &found->second;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder_, error)) {
      const fs::path& path = entry.path();
      if (path.extension() != ".tsv") continue;
      if (Lower(path.filename().string()) == key || Lower(path.stem().string()) == key) {
        TTopicFile& file = topics_[key];
        file.Path = path;
        // Read at once, so the first request has a sheet to answer from without waiting for
        // TellChanges.
        file.Refresh();
        return &file;
      }
    }
    return nullptr;
  }

  void Answer(TClient& client, const TLinkFrame& frame) {
    // Frames that came in the same read behind a Close, or after a failed send, are passed over.
    if (client.Closing) return;
    if (frame.Kind == TLinkFrameKind::Close) {
      client.Closing = true;
      return;
    }
    if (frame.Kind == TLinkFrameKind::Open) {
      if (Lower(frame.Texts[0]) != Lower(service_)) {
        Send(client, {TLinkFrameKind::Error, {"unknown service " + frame.Texts[0]}});
      } else if (FindTopic(frame.Texts[1]) == nullptr) {
        Send(client, {TLinkFrameKind::Error, {"no sheet " + frame.Texts[1]}});
      } else {
        // The same lower-case key FindTopic filed the topic under; TellChanges compares the two
        // directly.
        client.Topic = Lower(frame.Texts[1]);
        Send(client, {TLinkFrameKind::Data, {"", ""}});
      }
      return;
    }
    if (frame.Kind != TLinkFrameKind::Request && frame.Kind != TLinkFrameKind::Advise) return;
    const std::string& item = frame.Texts[0];
    // Before a successful Open there is no topic, and a request gets the same "no item" error as
    // an unknown item.
    TTopicFile* topic = client.Topic.empty() ? nullptr : FindTopic(client.Topic);
    const auto text = topic != nullptr ? topic->Sheet.ItemText(item) : std::nullopt;
    if (!text) {
      Send(client, {TLinkFrameKind::Error, {"no item " + item}});
      return;
    }
    // The text sent now becomes the base for comparison, so the first Change comes only when the
    // item differs from this answer.
    if (frame.Kind == TLinkFrameKind::Advise) client.Advised[item] = *text;
    Send(client, {TLinkFrameKind::Data, {item, *text}});
  }

  // Rereads the files that changed and sends a Change for each advised item whose text is now
  // different. An edit outside an item's range sends nothing for it.
  void TellChanges() {
    for (auto& [key, file] : topics_) {
      if (!file.Refresh()) continue;
      for (const auto& client : clients_) {
        if (client->Topic != key) continue;
        for (auto& [item, last] : client->Advised) {
          // An item that no longer resolves, such as a name taken out of the names file, is told
          // as an empty text.
          const std::string text = file.Sheet.ItemText(item).value_or(std::string());
          if (text == last) continue;
          last = text;
          Send(*client, {TLinkFrameKind::Change, {item, text}});
        }
      }
    }
  }

  fs::path folder_;
  std::string service_;
  int pollMs_;
  int listen_ = -1;
  std::vector<std::unique_ptr<TClient>> clients_;
  std::map<std::string, TTopicFile> topics_;
};

// Puts the link of topic!range on the clipboard and keeps it there until another program takes
// the clipboard or lingerMs pass.
int CopyLink(int argc, char** argv, const std::string& service, const std::string& link,
             int lingerMs) {
  // Split at the last "!", so the topic may contain one: "a!b!R1C1" is topic "a!b" and item
  // "R1C1".
  const size_t bang = link.rfind('!');
  if (bang == std::string::npos || bang == 0 || bang + 1 == link.size()) {
    std::cerr << "sheetpeer: --copy-link wants <topic>!<range>\n";
    return 2;
  }
  QGuiApplication app(argc, argv);
  auto* data = new QMimeData;
  const TLinkData linkData{service, link.substr(0, bang), link.substr(bang + 1)};
  data->setData(kLinkDataMimeType, QByteArray::fromStdString(EncodeLinkData(linkData)));
  // Programs that do not know the link format can still paste the link as plain text.
  data->setText(QString::fromStdString(link));
  QClipboard* clipboard = QGuiApplication::clipboard();
  // The clipboard takes ownership of data, so it is not deleted here.
  clipboard->setMimeData(data);
  std::cout << "link on the clipboard: " << service << " " << linkData.Topic << " " << linkData.Item
            << std::endl;
  QObject::connect(clipboard, &QClipboard::dataChanged, &app, [&app, clipboard] {
    // The signal may also report our own change; the link format still being there tells that
    // apart from another program's copy.
    if (!clipboard->mimeData()->hasFormat(kLinkDataMimeType)) app.quit();
  });
  QTimer::singleShot(lingerMs, &app, &QGuiApplication::quit);
  // The event loop has to run because on some platforms the clipboard's content is fetched from
  // the program that set it, and is gone when that program ends.
  return app.exec();
}

void Usage() {
  std::cerr << "usage: sheetpeer --folder <dir> [--service <name>] [--socket <path>] "
               "[--poll-ms <n>]\n"
               "       sheetpeer --copy-link <topic>!<range> [--service <name>] "
               "[--linger-ms <n>]\n";
}

}  // namespace

// Either copies a link or serves a folder; when both are asked for, --copy-link wins and the
// folder is not looked at. An option without its value falls through to the usage text and code 2,
// as an unknown one does.
int main(int argc, char** argv) {
  std::string folder;
  std::string service = "excel";
  std::string socket;
  std::string link;
  int pollMs = 200;
  int lingerMs = 600000;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--folder" && hasValue) {
      folder = argv[++i];
    } else if (arg == "--service" && hasValue) {
      service = argv[++i];
    } else if (arg == "--socket" && hasValue) {
      socket = argv[++i];
    } else if (arg == "--copy-link" && hasValue) {
      link = argv[++i];
    } else if ((arg == "--poll-ms" || arg == "--linger-ms") && hasValue) {
      // A text without a leading number becomes 0 and is refused by the range check, which allows
      // 1 ms to one hour.
      const int value = std::atoi(argv[++i]);
      if (value < 1 || value > 3600000) {
        Usage();
        return 2;
      }
      (arg == "--poll-ms" ? pollMs : lingerMs) = value;
    } else {
      Usage();
      return 2;
    }
  }
  if (!link.empty()) return CopyLink(argc, argv, service, link, lingerMs);
  if (folder.empty() || !fs::is_directory(folder)) {
    Usage();
    return 2;
  }
  // The handlers are set before Run makes the socket file, so a signal during serving ends the
  // loop and lets Run remove that file.
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
  TSheetPeer peer(folder, service, pollMs);
  return peer.Run(socket.empty() ? LinkServicePath(service) : fs::path(socket));
}
