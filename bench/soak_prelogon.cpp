// Soak: the list server's memory and its logon while strangers try to wear it down before they
// log on. Each load runs against a fresh server (the program, as the demo runs it):
//   - 50 connections announce a 64 MiB frame and send its bytes as fast as the server takes them;
//   - 50 connections send an envelope of under 64 KiB that expands to 60 MiB of zeros;
//   - 50 connections send all but the last byte of the largest frame allowed before logon, and
//     hold it;
//   - 300 connections stay idle (more than the server's places), then a real logon is timed.
// Each line gives the server's peak resident memory (VmHWM) after start and after the load, how
// many of the load's connections the server closed, and for the last load the time the logon
// answer took. Exits 1 when a load adds 32 MiB or more to the peak, a connection that must be closed stays open,
// or the logon is not answered.
// Usage: `bench_soak_prelogon [--smoke]` (the loads are the same: small enough for a test run).
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench/ListServerLoad.h"
#include "framework/protocol/DListDefs.h"
#include "framework/protocol/MessageIds.h"
#include "framework/protocol/PasswordDigest.h"
#include "framework/protocol/Registration.h"
#include "framework/transport/Compression.h"
#include "framework/transport/Frame.h"
#include "tests/testsupport/ListDataFolder.h"
#include "tests/testsupport/ListServerProcess.h"
#include "tools/listserver/network/ListServer.h"

namespace {

using namespace listserver_load;
using TClock = std::chrono::steady_clock;
// The bound on what a load may add to the server's peak: half the smallest buffer an attack
// asks for (60 MiB), so that holding any one of them fails. It bounds the growth, not the peak,
// so that a sanitizer build's larger start (its shadow memory) measures alike.
constexpr size_t kMemoryLimit = 32 * kMiB;

// A frame of msg 99 whose Length is length, its object a memory stream of zeros: Length, msg id,
// class id 3, the stream's byte count, the bytes.
TBytes MemoryStreamFrame(uint32_t length) {
  TBytes frame;
  PutU32(frame, length);
  PutU32(frame, 99 | 3 << 16);
  PutU32(frame, length - 8);
  frame.resize(4 + length);
  return frame;
}

// An envelope under 64 KiB whose object, a memory stream of zeros, expands to 60 MiB.
TBytes EnvelopeBombFrame() {
  TBytes object = {3, 0};
  PutU32(object, static_cast<uint32_t>(60 * kMiB));
  object.resize(6 + 60 * kMiB);
  TMsgEnvelope envelope;
  envelope.MsgId = 99;
  envelope.OriginalSize = static_cast<uint32_t>(object.size());
  const std::vector<uint8_t> packed = TZlibCompressor().Compress(object.data(), object.size());
  envelope.CompressedData.As()->Stream.Write(packed.data(), packed.size());
  return EncodeFrame(kEnvelopeMsgId, envelope)->TakeBytes();
}

struct TLoad {
  const char* name;
  int connections;
  // What each connection sends once all are connected.
  std::function<void(TConnection&)> send;
  // Whether the server must close every one of them.
  bool closed;
};

bool Run(const std::string& data, const TLoad& load) {
  TListServerProcess server({"--data", data, "--port", "0"});
  const size_t before = PeakMemory(server.Pid());
  std::vector<std::unique_ptr<TConnection>> connections;
  for (int i = 0; i < load.connections; ++i) {
    connections.push_back(std::make_unique<TConnection>(server.Port()));
  }
  for (auto& connection : connections) load.send(*connection);
  int closed = 0;
  if (load.closed) {
    for (auto& connection : connections) closed += connection->WaitClosed() ? 1 : 0;
  }
  // A real user after the load: the connection cap and the server's state let him in.
  const TClock::time_point start = TClock::now();
  TConnection user(server.Port());
  TDLSMsgLogon logon;
  logon.UserName = "soak";
  logon.Password = PasswordDigest("soak");
  logon.DLSMessagingVersion = 2004;
  logon.DomainMessagingVersion = 1;
  const bool answered = user.Send(EncodeFrame(kMsgLogon, logon)->TakeBytes()) && user.ReadFrame();
  const double logonMs = std::chrono::duration<double, std::milli>(TClock::now() - start).count();
  const bool loggedOn = answered && server.WaitForLog("logged on as \"soak\"");
  const size_t after = PeakMemory(server.Pid());
  const std::string fate =
      load.closed ? std::to_string(closed) + " of " + std::to_string(load.connections) + " closed,"
                  : "left open,";
  std::printf("%-42s peak %5.1f MiB -> %5.1f MiB, %-15s logon %s in %.1f ms\n", load.name,
              static_cast<double>(before) / kMiB, static_cast<double>(after) / kMiB, fate.c_str(),
              loggedOn ? "answered" : "NOT answered", logonMs);
  return after < before + kMemoryLimit && (!load.closed || closed == load.connections) && loggedOn;
}

}  // namespace

// --smoke changes nothing: the loads are small enough for the test run as they stand.
int main(int argc, char** argv) {
  if (argc > 2 || (argc == 2 && std::string(argv[1]) != "--smoke")) {
    std::fprintf(stderr, "usage: bench_soak_prelogon [--smoke]\n");
    return 2;
  }
  RegisterFrameworkClasses();
  QTemporaryDir data;
  TDLSUserInfo user;
  user.DLSUserId = 1;
  user.UserName = "soak";
  user.Password = PasswordDigest("soak");
  WriteListFile(data.path().toStdString(), {&user});

  const TBytes filler(kMiB, 0x5A);
  const TBytes bomb = EnvelopeBombFrame();
  const TBytes largest = MemoryStreamFrame(kMaxFrameBeforeLogon);
  const TLoad loads[] = {
      {"50 connections announcing 64 MiB", 50,
       [&](TConnection& c) {
         TBytes header;
         PutU32(header, 64 * kMiB);
         for (int i = 0; i < 64 && c.Send(i == 0 ? header : filler); ++i) {
         }
       },
       true},
      {"50 envelopes expanding to 60 MiB", 50, [&](TConnection& c) { c.Send(bomb); }, true},
      {"50 frames of 64 KiB held one byte short", 50,
       [&](TConnection& c) { c.Send(largest.data(), largest.size() - 1); }, false},
      {"300 idle connections", 300, [](TConnection&) {}, false},
  };
  bool ok = true;
  std::printf("envelope bomb: %zu bytes on the wire\n", bomb.size());
  for (const TLoad& load : loads) ok = Run(data.path().toStdString(), load) && ok;
  std::printf("%s (limit: %zu MiB added to the peak)\n", ok ? "all loads held" : "FAILED", kMemoryLimit / kMiB);
  return ok ? 0 : 1;
}
