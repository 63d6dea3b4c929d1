#pragma once

// TFailOnQtMessage: while it lives, every Qt message holding one of its texts fails the running
// test; each message still reaches the handler installed before. One at a time, GUI thread.

#include <gtest/gtest.h>

#include <QString>
#include <QtGlobal>
#include <utility>
#include <vector>

class TFailOnQtMessage {
 public:
  explicit TFailOnQtMessage(std::vector<QString> texts) {
    texts_ = std::move(texts);
    previous_ = qInstallMessageHandler(&Handle);
  }
  ~TFailOnQtMessage() {
    qInstallMessageHandler(previous_);
    texts_.clear();
  }
  TFailOnQtMessage(const TFailOnQtMessage&) = delete;
  TFailOnQtMessage& operator=(const TFailOnQtMessage&) = delete;

 private:
  static void Handle(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    for (const QString& watched : texts_) {
      if (text.contains(watched)) ADD_FAILURE() << "Qt said: " << text.toStdString();
    }
    if (previous_ != nullptr) previous_(type, context, text);
  }
  static inline std::vector<QString> texts_;
  static inline QtMessageHandler previous_ = nullptr;
};
