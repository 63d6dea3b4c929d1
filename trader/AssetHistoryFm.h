#pragma once

// TAssetHistoryForm: the trade events of one security. GUI thread only.

#include <cstdint>

class QWidget;

class TAssetHistoryForm {
 public:
  static void Execute(uint32_t securityId, QWidget* parent = nullptr);
};
