#pragma once

// What the back-office window tests share: a broker administrator's client logged on to the list
// server on loopback with every broker list downloaded, registered as the main window's client,
// and the records it sent read back as the server gets them. The test writes its lists into
// DataFolder() before Start(); the server stops before the client goes. GUI thread only.

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <memory>
#include <string>
#include <vector>

#include "framework/protocol/MessageIds.h"
#include "tests/broker/BrokerEndToEnd.h"
#include "tests/desktop/TestMainServices.h"
#include "tests/testsupport/ListDataFolder.h"

class BackOfficeServerTest : public ::testing::Test {
 protected:
  static constexpr uint32_t kBrokerId = 7;

  void SetUp() override;
  void TearDown() override;
  std::string DataFolder() const { return data_.path().toStdString(); }
  // Starts the server on the data folder, logs on and downloads the lists.
  void Start();

  // The records of class T sent under msgId (add or update), in sending order.
  template <class T>
  std::vector<std::unique_ptr<T>> Sent(uint16_t msgId) const {
    std::vector<std::unique_ptr<T>> records;
    for (const auto& s : client_.sent) {
      if (s.msgId != msgId) continue;
      std::unique_ptr<TSerializable> record = SentRecord(*s.msg);
      if (auto* typed = dynamic_cast<T*>(record.get())) {
        record.release();
        records.emplace_back(typed);
      }
    }
    return records;
  }
  // The keys of the records of classId whose deletion was sent, in sending order.
  std::vector<uint32_t> DeletedKeys(uint16_t classId) const;
  // How many requests of any list change (add, update, delete) were sent.
  size_t ChangesSent() const;

  QTemporaryDir data_;
  std::unique_ptr<TListServerProcess> server_;
  TTestBrokerClient client_;
  TTestMainServices services_{&client_};

 private:
  static std::unique_ptr<TSerializable> SentRecord(const TSerializable& msg);
};
