/*
 * Runs a lookup over TCP and keeps the process-wide factory that decides which connection callers
 * get. Request encodes the securities and fields, sends them, reads until the server closes, and
 * decodes the answer against the same request. Only after that does it write to the securities, so
 * a failed lookup leaves their earlier attributes and results in place. The securities must be
 * added before Request and left alone while it runs, as they are matched to the answer by
 * position.
 */
#include "platform/MarketDataLookup.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/Sockets.h"

namespace {

// The lookup protocol over one TCP connection a request.
class TTcpLookupConnection : public TLookupConnection {
 public:
  TTcpLookupConnection(TLookupServerAddress address, std::chrono::milliseconds timeout)
      : address_(std::move(address)), timeout_(timeout) {}

  void Request(const TLookupFieldList& fields) override {
    TLookupRequest request;
    for (int k = 0; k < fields.Count(); ++k) request.Fields.push_back(fields.Item(k).Code);
    for (int k = 0; k < securities_.Count(); ++k) {
      const TLookupSecurity& security = securities_.Item(k);
      request.Securities.push_back({security.MarketSector, security.Identifier});
    }
    const std::string bytes = EncodeLookupRequest(request);
    // One time-out for the whole request: connecting, sending and the answer share it.
    const auto deadline = std::chrono::steady_clock::now() + timeout_;
    // Clamped at zero, so a deadline already passed gives no negative wait. With a time-out of
    // 5000 ms and 1200 ms spent connecting, sending gets about 3800.
    const auto left = [&] {
      return std::max(std::chrono::milliseconds(0),
                      std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now()));
    };
    TSocketHandle socket;
    const TConnectResult connected = socket.Connect(address_.Host, address_.Port, left(), &cancel_);
    if (!connected.connected) {
      Fail(connected.abandoned ? "lookup cancelled" : connected.error);
    }
    if (const std::error_code error = SendAll(socket.Fd(), bytes.data(), bytes.size(), left())) {
      Fail("cannot send the request: " + error.message());
    }
    std::string text;
    char buffer[4096];
    for (;;) {
      const ssize_t n = ReceiveUntil(socket.Fd(), buffer, sizeof buffer, deadline, &cancel_);
      // The server's close marks the end of the answer. An answer cut short also arrives here, and
      // the decoder refuses it for its missing end.
      if (n == 0) break;
      if (n < 0) {
        if (errno == ETIMEDOUT)
          Fail("no answer within " + std::to_string(timeout_.count()) + " ms");
        if (errno == ECANCELED) Fail("lookup cancelled");
        Fail(std::string("cannot read the answer: ") + std::strerror(errno));
      }
      text.append(buffer, static_cast<size_t>(n));
      // Tested after each piece, so text never grows more than one buffer past the limit.
      if (text.size() > kMaxLookupMessage) Fail("answer too long");
    }
    socket.Close();
    TLookupAnswer answer;
    // Raised again through Fail so that the message names the host and port.
    try {
      answer = DecodeLookupAnswer(text, request);
    } catch (const ELookupProtocolError& e) {
      Fail(e.what());
    }
    if (answer.Failed) Fail(answer.Error);
    for (int k = 0; k < securities_.Count(); ++k) {
      TLookupSecurity& security = securities_.Item(k);
      // The decoder has checked that there is one entry a security, in request order, so k fits
      // both lists.
      const TLookupValues& values = answer.Securities[static_cast<size_t>(k)];
      for (int a = 0; a < kLookupAttributeCount; ++a) security.Attributes[a] = values.Attributes[a];
      // Add appends, so without a fresh list a second Request would leave the old results in front
      // of the new.
      security.Results = TLookupFieldList();
      for (size_t f = 0; f < values.Fields.size(); ++f) {
        // The answer carries values without codes; the code comes from the request at the same
        // position.
        security.Results.Add({request.Fields[f], values.Fields[f]});
      }
    }
  }

  void Cancel() override { cancel_.Signal(); }

 private:
  [[noreturn]] void Fail(const std::string& reason) const {
    throw ELookupError("Lookup server " + address_.Host + ":" + std::to_string(address_.Port) +
                       ": " + reason);
  }

  const TLookupServerAddress address_;
  const std::chrono::milliseconds timeout_;
  TWakeup cancel_;
};

// Empty until a factory is installed, which stands for the TCP connection. The reference lets
// callers both read and replace it.
TLookupConnectionFactory& InstalledFactory() {
  static TLookupConnectionFactory factory;
  return factory;
}

}  // namespace

const TLookupField& TLookupFieldList::Item(int index) const {
  if (index < 0 || index >= Count()) {
    throw ELookupError("Field index " + std::to_string(index) + " out of range");
  }
  return fields_[static_cast<size_t>(index)];
}

TLookupSecurity& TLookupSecurityList::Add(std::unique_ptr<TLookupSecurity> security) {
  // The list holds pointers, so a security handed out earlier stays valid when the vector grows.
  securities_.push_back(std::move(security));
  return *securities_.back();
}

TLookupSecurity& TLookupSecurityList::Item(int index) const {
  if (index < 0 || index >= Count()) {
    throw ELookupError("Security index " + std::to_string(index) + " out of range");
  }
  return *securities_[static_cast<size_t>(index)];
}

std::unique_ptr<TLookupConnection> CreateLookupConnection(const TLookupServerAddress& address,
                                                          std::chrono::milliseconds timeout) {
  if (InstalledFactory()) return InstalledFactory()(address, timeout);
  return std::make_unique<TTcpLookupConnection>(address, timeout);
}

TLookupConnectionFactory SetLookupConnectionFactory(TLookupConnectionFactory factory) {
  // A moved-from function has an unspecified state, so the assignment that follows is needed even
  // when factory is empty.
  TLookupConnectionFactory previous = std::move(InstalledFactory());
  InstalledFactory() = std::move(factory);
  return previous;
}
