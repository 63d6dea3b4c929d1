#pragma once

// What the spreadsheet-link tests share: an in-process sheet service whose every item answers one
// text and whose advised items can be told a change, and the clipboard's link data. GUI thread
// only.

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <functional>
#include <memory>
#include <string>

#include "platform/LinkConversation.h"

class TTestSheetService : public TLinkService {
 public:
  // The topic it opens; others are refused.
  std::string topicName = "Prices";
  // Every request's answer.
  std::string text;
  // When set, every request and advise is refused with this reason.
  std::string refusal;
  int opens = 0;
  int requests = 0;
  std::string lastItem;
  std::string advisedItem;

  // Tells the advised item's conversation that the item now reads newText.
  void Change(const std::string& newText) {
    text = newText;
    if (topic_ != nullptr && topic_->OnChange) topic_->OnChange(advisedItem, newText);
  }

  std::unique_ptr<TLinkTopic> OpenTopic(const std::string& topic) override {
    if (topic != topicName) throw ELinkError("no sheet " + topic);
    ++opens;
    auto opened = std::make_unique<TTopic>(*this);
    topic_ = opened.get();
    return opened;
  }

 private:
  struct TTopic : TLinkTopic {
    explicit TTopic(TTestSheetService& s) : service(s) {}
    ~TTopic() override {
      if (service.topic_ == this) service.topic_ = nullptr;
    }
    std::optional<std::string> Request(const std::string& item,
                                       std::chrono::milliseconds) override {
      ++service.requests;
      service.lastItem = item;
      if (!service.refusal.empty()) throw ELinkError(service.refusal);
      return service.text;
    }
    void Advise(const std::string& item) override {
      if (!service.refusal.empty()) throw ELinkError(service.refusal);
      service.advisedItem = item;
      if (OnChange) OnChange(item, service.text);
    }
    TTestSheetService& service;
  };
  TTopic* topic_ = nullptr;
};

// Puts a range's link on the clipboard, as a spreadsheet's copy does.
inline void CopyLink(const TLinkData& link) {
  auto* data = new QMimeData;
  data->setData(kLinkDataMimeType, QByteArray::fromStdString(EncodeLinkData(link)));
  QApplication::clipboard()->setMimeData(data);
}
