/*
 * Runs a single-threaded poll loop that takes connections, gathers each one's request until it is
 * complete, and sends back one encoded answer before closing. Listen must succeed before Run,
 * which owns the loop and is where a served connection is closed: Read and Write only report
 * whether to keep it. Answer fills a client's output, and a non-empty output is what switches that
 * client from waiting for input to waiting for room to send. The stop and mute flags are atomics
 * set from outside and looked at on each pass.
 */
#include "tools/lookupserver/LookupServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// How often the loop looks at Stop when nothing happens.
constexpr int kPollMs = 100;

void SetNonBlocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL, 0) | O_NONBLOCK); }

// For the log, for example "2 securities (US0001M,US0003M), 3 fields".
std::string Describe(const TLookupRequest& request) {
  std::string text;
  for (const TLookupRequestItem& item : request.Securities) {
    if (!text.empty()) text += ",";
    text += item.Identifier;
  }
  return std::to_string(request.Securities.size()) + " securities (" + text + "), " +
         std::to_string(request.Fields.size()) + " fields";
}

}  // namespace

TLookupServer::TLookupServer(TLookupData data, std::string host, uint16_t port)
    : data_(std::move(data)), host_(std::move(host)), port_(port) {}

// Also covers a Listen that raised after making its socket, as listenFd_ is set by then.
TLookupServer::~TLookupServer() {
  for (TClient& client : clients_) ::close(client.fd);
  if (listenFd_ >= 0) ::close(listenFd_);
}

void TLookupServer::Listen() {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port_);
  if (::inet_pton(AF_INET, host_.c_str(), &address.sin_addr) != 1) {
    throw ELookupDataError("not an IPv4 address: " + host_);
  }
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listenFd_ < 0) throw ELookupDataError(std::string("socket: ") + std::strerror(errno));
  // Lets a restarted server bind its port while connections of the previous run still linger in
  // TIME_WAIT.
  const int one = 1;
  ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listenFd_, 16) != 0) {
    throw ELookupDataError(host_ + ":" + std::to_string(port_) + ": " + std::strerror(errno));
  }
  SetNonBlocking(listenFd_);
  // With port 0 the system chooses the port at bind, so it is read back here for Port to report.
  socklen_t length = sizeof address;
  ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
}

void TLookupServer::Run() {
  bool muted = false;
  while (!stop_) {
    // A signal ends the poll below at once, so the change shows in the log before any request
    // that follows it.
    if (mute_ != muted) {
      // muted is the state last logged; two toggles between two looks cancel out and leave no
      // line.
      muted = mute_;
      Log(muted ? "muting on" : "muting off");
    }
    // Slot 0 is the listening socket and client k has slot k + 1. The list is rebuilt on each pass
    // because clients come and go and the awaited event changes with their output.
    std::vector<pollfd> polled;
    polled.push_back({listenFd_, POLLIN, 0});
    for (const TClient& client : clients_) {
      polled.push_back(
          {client.fd, static_cast<short>(client.output.empty() ? POLLIN : POLLOUT), 0});
    }
    const int ready = ::poll(polled.data(), polled.size(), kPollMs);
    // Nothing ready or a signal's interruption: go back to look at stop_ and mute_.
    if (ready <= 0) continue;
    // Clients first: Accept may add to clients_, whose entries polled counts by position.
    std::vector<TClient> kept;
    for (size_t k = 0; k < clients_.size(); ++k) {
      TClient& client = clients_[k];
      const short events = polled[k + 1].revents;
      bool keep = true;
      if (events & (POLLERR | POLLNVAL)) {
        keep = false;
      } else if (!client.output.empty() && (events & POLLOUT)) {
        // The answer is not sent in the pass that read the request, as that pass polled for
        // POLLIN; the next one polls for POLLOUT.
        keep = Write(client);
      } else if (events & (POLLIN | POLLHUP)) {
        // A hang-up goes through Read too, so bytes that came before it are still received; recv
        // returning 0 then ends the client.
        keep = Read(client);
      }
      if (keep) {
        kept.push_back(std::move(client));
      } else {
        ::close(client.fd);
      }
    }
    clients_ = std::move(kept);
    if (polled[0].revents & POLLIN) Accept();
  }
}

void TLookupServer::Accept() {
  sockaddr_in peer{};
  socklen_t length = sizeof peer;
  const int fd = ::accept4(listenFd_, reinterpret_cast<sockaddr*>(&peer), &length,
                           SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (fd < 0) return;
  // The connection is accepted before it is refused; left in the queue, it would keep the
  // listening socket readable and poll would return at once each time.
  if (clients_.size() >= kMaxLookupClients) {
    ::close(fd);
    return;
  }
  char text[INET_ADDRSTRLEN] = "";
  ::inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
  clients_.push_back(
      {fd, std::string(text) + ":" + std::to_string(ntohs(peer.sin_port)), {}, {}, false});
}

// Takes at most 4096 bytes a call; poll reports the socket again while more is waiting. Reading
// goes on after a muted request was logged, because that is how the client's closing is noticed.
bool TLookupServer::Read(TClient& client) {
  char buffer[4096];
  const ssize_t n = ::recv(client.fd, buffer, sizeof buffer, 0);
  if (n < 0) return errno == EAGAIN || errno == EINTR;
  if (n == 0) return false;
  // A muted server, or one that has answered, drops what arrives.
  if (client.answered || mute_) {
    if (!client.answered && mute_ && client.input.size() < kMaxLookupMessage) {
      // Input is kept while muted, so a request begun under muting and completed after it is
      // answered as usual. One completed under muting is marked answered and stays without an
      // answer even when muting ends.
      client.input.append(buffer, static_cast<size_t>(n));
      if (LookupRequestComplete(client.input)) {
        Log("request from " + client.peer + ": muted, not answered");
        client.answered = true;
      }
    }
    return true;
  }
  client.input.append(buffer, static_cast<size_t>(n));
  if (LookupRequestComplete(client.input)) Answer(client);
  return true;
}

// Leaves an answer in output whether the request was good or not. A request that cannot be
// decoded, or data that cannot be encoded, becomes an error answer, so the client learns the
// reason.
void TLookupServer::Answer(TClient& client) {
  client.answered = true;
  TLookupAnswer answer;
  std::string outcome;
  try {
    const TLookupRequest request = DecodeLookupRequest(client.input);
    answer = data_.Answer(request);
    outcome = Describe(request);
  } catch (const ELookupProtocolError& e) {
    answer.Failed = true;
    answer.Error = std::string("Bad request: ") + e.what();
  }
  try {
    client.output = EncodeLookupAnswer(answer);
  } catch (const ELookupProtocolError& e) {
    // Starts afresh, because the values that could not be encoded must not go into the error
    // answer.
    answer = {};
    answer.Failed = true;
    answer.Error = std::string("Bad data: ") + e.what();
    client.output = EncodeLookupAnswer(answer);
  }
  Log("request from " + client.peer + ": " + (outcome.empty() ? "" : outcome + ": ") +
      (answer.Failed ? "error: " + answer.Error : "answered"));
  client.input.clear();
}

// Sends what the socket takes and keeps the rest: if 4000 of 10000 bytes go out, 6000 wait for the
// next POLLOUT. MSG_NOSIGNAL makes a vanished client an error here instead of a SIGPIPE.
bool TLookupServer::Write(TClient& client) {
  const ssize_t n = ::send(client.fd, client.output.data(), client.output.size(), MSG_NOSIGNAL);
  if (n < 0) return errno == EAGAIN || errno == EINTR;
  client.output.erase(0, static_cast<size_t>(n));
  // The answer is out: closing tells the client it is complete.
  return !client.output.empty();
}

void TLookupServer::Log(const std::string& line) {
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
}
