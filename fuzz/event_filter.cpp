// Event filters come from the server as they were typed and stored: any bytes as a filter's four
// lists, its switches and an event must leave PassesFilter with an answer (the same one when asked
// again), whole-item matching exactly as "," + item + "," searched in "," + list + ",", nothing
// passing that is deleted or of an earlier day, and the event's text made without a crash.
//
// The same lists through the filter editor: loaded and saved, then loaded and saved again, they
// come out as the first save wrote them, whatever the bytes.
//
// Input: a first line of switch bytes (filter switches, event switches, security, trader,
// bettered trader, buyer, seller), then the lines Groups, Terms, Classes and Instrumnets.
#include <QApplication>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "broker/Registration.h"
#include "framework/protocol/Registration.h"
#include "tests/broker/BrokerTestClient.h"
#include "tests/desktop/TestMainServices.h"
#include "trader/mainwindow/EventList.h"
#include "trader/preferences/EditEventFilterFm.h"

namespace {

const TDateTime kNow = 45293.5;  // 2024-01-02 12:00

TTestBrokerClient* client = nullptr;
TEditEventFilterForm* editor = nullptr;

void Require(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "event_filter: %s\n", what);
  std::abort();
}

bool ReferenceHolds(const std::string& list, const std::string& item) {
  return ("," + list + ",").find("," + item + ",") != std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static std::unique_ptr<QApplication> app = std::make_unique<QApplication>(*argc, *argv);
  RegisterFrameworkClasses();
  RegisterBrokerClasses();
  static TTestBrokerClient fuzzClient;
  client = &fuzzClient;
  static TTestMainServices services(client);
  SetMainServices(&services);
  for (uint32_t id = 6; id <= 36; id += 6) {
    TInstrumentGroup group;
    group.GroupId = id;
    group.Description = "G" + std::to_string(id);
    client->Put(*client->GetInstrumentGroupDList(), group);
  }
  // Users 1 to 4 in accounts 1 and 2 (user 4 has none); securities 1 to 6 with terms and classes
  // of the kinds stored, one with empty ones.
  for (uint32_t id = 1; id <= 4; ++id) {
    TUserInfo user;
    user.DLSUserId = id;
    user.UserName = "u" + std::to_string(id);
    user.DefaultAccountId = id == 4 ? 0 : 1 + id % 2;
    client->Put(*client->GetUserInfoDList(), user);
  }
  for (uint32_t id = 1; id <= 2; ++id) {
    TTradingAccount account;
    account.AccountId = id;
    account.ShortName = "A" + std::to_string(id);
    client->Put(*client->GetTradingAccountDList(), account);
  }
  const char* terms[] = {"5", "10", "Other", "", "1,2", "15"};
  const char* classes[] = {"SNR", "SUB", "other", "", "S,N", "SNR"};
  for (uint32_t id = 1; id <= 6; ++id) {
    TSecurityDefinition d;
    d.SecurityId = id;
    d.InstrumentGroupId = id * 6;
    d.Term = terms[id - 1];
    d.BondClass = classes[id - 1];
    d.BoardLabel = "S" + std::to_string(id);
    client->Put(*client->GetSecurityDefinitionDList(), d);
  }
  static TEditEventFilterForm form;
  editor = &form;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> lines(5);
  size_t line = 0;
  for (const char c : input) {
    if (c == '\n' && line + 1 < lines.size()) {
      ++line;
    } else {
      lines[line] += c;
    }
  }
  const std::string& bits = lines[0];
  const auto byte = [&](size_t i) -> uint8_t { return i < bits.size() ? bits[i] : 0; };

  TEventFilter f;
  f.My = byte(0) & 1;
  f.MyAcct = byte(0) & 2;
  f.Any = byte(0) & 4;
  f.BidOffer = byte(0) & 8;
  f.Bettered = byte(0) & 16;
  f.Trade = byte(0) & 32;
  f.PopUp = byte(0) & 64;
  f.Groups = lines[1];
  f.Terms = lines[2];
  f.Classes = lines[3];
  f.Instrumnets = lines[4];

  TTradeEvent e;
  e.BidOffer = byte(1) & 1;
  e.BuySell = byte(1) & 2;
  e.IsNew = byte(1) & 4;
  e.IsUpdate = byte(1) & 8;
  e.IsDeleted = byte(1) & 16;
  e.IsBid = byte(1) & 32;
  // Bits 6 and 7: yesterday, today, tomorrow, a day far off.
  const TDateTime days[] = {-1, 0, 1, 4000};
  e.EventTime = kNow + days[byte(1) >> 6];
  e.SecurityId = byte(2) % 9;
  e.TraderDLSUserId = byte(3) % 6;
  e.BetteredTraderDLSUserId = byte(4) % 6;
  e.BuyerTraderDLSUserId = byte(5) % 6;
  e.SellerTraderDLSUserId = byte(6) % 6;
  e.Amount = lines[1];
  e.Price = lines[2];

  TEventContext context{*client, static_cast<uint32_t>(1 + byte(0) % 4), kNow, {}};
  const bool passes = PassesFilter(f, e, context);
  Require(PassesFilter(f, e, context) == passes, "a second call answers differently");
  if (e.IsDeleted || days[byte(1) >> 6] < 0) Require(!passes, "a deleted or old event passes");
  if (!f.Instrumnets.empty() && passes) {
    Require(ReferenceHolds(f.Instrumnets, std::to_string(e.SecurityId)),
            "an event passes an Instrumnets list without its security");
  }
  for (const std::string* list : {&f.Groups, &f.Terms, &f.Classes, &f.Instrumnets}) {
    for (const std::string* item : {&lines[1], &lines[2], &lines[3], &lines[4]}) {
      Require(CommaListHolds(*list, *item) == ReferenceHolds(*list, *item),
              "whole-item matching differs from the comma search");
    }
    Require(CommaListHolds(*list, std::to_string(e.SecurityId)) ==
                ReferenceHolds(*list, std::to_string(e.SecurityId)),
            "whole-item matching of a number differs from the comma search");
  }
  (void)TradeEventText(e, false, context);
  (void)TradeEventText(e, true, context);

  f.Name = lines[4];
  f.TabDisplay = lines[3];
  const std::vector<std::string> tabs = {"Events", lines[2]};
  TEventFilter first;
  first.AssignFrom(f);
  editor->LoadFromFilter(f, tabs);
  editor->SaveToFilter(first);
  TEventFilter second;
  second.AssignFrom(first);
  editor->LoadFromFilter(first, tabs);
  editor->SaveToFilter(second);
  Require(second.Name == first.Name && second.Groups == first.Groups &&
              second.Terms == first.Terms && second.Classes == first.Classes &&
              second.Instrumnets == first.Instrumnets && second.TabDisplay == first.TabDisplay,
          "the editor's save does not read back as it was written");
  return 0;
}
