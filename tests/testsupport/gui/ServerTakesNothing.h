#pragma once

// An edit the list server does not take, as the client sees it: while a TServerTakesNothing
// lives, the server reads and drops every message (muted by SIGUSR1), and an edit sent with
// SendEdit (desktop/RecordEdits.h) waits only a short time for the server's notice before it is
// taken as refused. The server takes messages again, and the wait is as it was, once the object
// goes. GUI thread only.

#include <QCoreApplication>
#include <QTest>
#include <csignal>
#include <optional>

#include "desktop/RecordEdits.h"
#include "tests/testsupport/ListServerProcess.h"

class TServerTakesNothing {
 public:
  explicit TServerTakesNothing(const TListServerProcess& server)
      : server_(server), answerMs_(TEditWatch::AnswerTimeoutMs) {
    TEditWatch::AnswerTimeoutMs = 300;
    server_.Signal(SIGUSR1);
  }
  ~TServerTakesNothing() {
    server_.Signal(SIGUSR1);
    TEditWatch::AnswerTimeoutMs = answerMs_;
  }
  TServerTakesNothing(const TServerTakesNothing&) = delete;
  TServerTakesNothing& operator=(const TServerTakesNothing&) = delete;

  // Waits until every edit sent has been taken as refused and the refusal's box has had its turn;
  // false when an edit still waits after the time-out.
  bool Refused() const {
    const bool ended = QTest::qWaitFor([] { return TEditWatch::Pending() == 0; }, 20000);
    QCoreApplication::processEvents();
    return ended;
  }

  // Ends refusing, if it holds a refusing server, once its edits have been refused (as Refused);
  // otherwise waits until every edit sent has been answered. False when an edit still waits.
  static bool AnsweredOrRefused(std::optional<TServerTakesNothing>& refusing) {
    if (!refusing) return QTest::qWaitFor([] { return TEditWatch::Pending() == 0; }, 20000);
    const bool refused = refusing->Refused();
    refusing.reset();
    return refused;
  }

 private:
  const TListServerProcess& server_;
  int answerMs_;
};
