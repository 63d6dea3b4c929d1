#pragma once

// TOffForm: the orders-off dialog. GUI thread only.

#include <cstdint>

class QWidget;

class TOffForm {
 public:
  // Lists the live orders of accountId in groupId (-1: every group) and cancels those the user
  // picks.
  static void Execute(uint32_t accountId, int32_t groupId, QWidget* parent = nullptr);
};
