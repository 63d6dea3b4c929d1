#pragma once

// What the end-to-end tests of the broker client share: a test client pointed at a list server
// process on loopback, logged on with every broker list downloaded as the start-up does, and
// the orderly end (the server first, so no client socket is destroyed while it reads). Every wait
// runs the event loop with a time-out.

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "framework/protocol/PasswordDigest.h"
#include "tests/broker/BrokerTestClient.h"
#include "tests/testsupport/ListServerProcess.h"
#include "tests/testsupport/LoopbackSession.h"

// Points client at the server as the logon dialog does, with short intervals.
inline void Prepare(TTestBrokerClient& client, const TListServerProcess& server,
                    const std::string& user, const std::string& password) {
  client.waitForLists = true;
  PointAt(client, server.Port());
  client.SetSessionTimerInterval(10);
  client.SessionTimer().start();
  client.UserName = user;
  client.Password = PasswordDigest(password);
}

// Logs on and downloads every broker list, as the start-up does.
inline ::testing::AssertionResult LogOnAndDownload(TTestBrokerClient& client,
                                                   const TListServerProcess& server) {
  client.Connect();
  if (!WaitFor([&] { return client.IsLoggedOn; })) {
    return ::testing::AssertionFailure() << "no logon\n" << server.StderrText();
  }
  for (int k = 0; k < kBrokerDListCount; ++k) client.GetBrokerDList(k)->SubscribeIfNeeded();
  if (!WaitFor([&] {
        for (int k = 0; k < kBrokerDListCount; ++k) {
          if (!client.GetBrokerDList(k)->Loaded) return false;
        }
        return true;
      })) {
    return ::testing::AssertionFailure() << "lists not loaded\n" << server.StderrText();
  }
  return ::testing::AssertionSuccess();
}

// Stops the server, then waits until each client has seen its connection go.
inline void Stop(TListServerProcess& server, std::initializer_list<TTestBrokerClient*> clients) {
  for (TTestBrokerClient* client : clients) {
    client->AutoReconnect = false;
    client->SessionTimer().stop();
  }
  EXPECT_EQ(server.Stop(), 0) << server.StderrText();
  for (TTestBrokerClient* client : clients) {
    EXPECT_TRUE(WaitFor([&] { return !client->IsConnected; }));
  }
}

// Sends a query and waits for its answer. The server handles a connection's messages in order
// and tells each change before it answers the next message, so once the answer is in, the
// client holds every consequence of what it sent before. The client's own query handler is put
// back once the query has gone.
inline ::testing::AssertionResult RoundTrip(TDListClient& client) {
  bool answered = false;
  const auto previous = client.OnQueryResults;
  client.OnQueryResults = [&answered](TQueryResultsFromDB&) { answered = true; };
  TQueryDB query;
  query.QuerySQL = "select 1";
  query.LocalClassID = THistoricalOrder::kClassId;
  client.SendQueryDB(query);
  client.OnQueryResults = previous;
  if (!WaitFor([&] { return answered; })) return ::testing::AssertionFailure() << "no answer";
  return ::testing::AssertionSuccess();
}
