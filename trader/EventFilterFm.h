#pragma once

// TEventFilterForm: the "Event Filters" dialog listing the user's event filters. GUI thread only.

class QWidget;

class TEventFilterForm {
 public:
  static void Execute(QWidget* parent = nullptr);
};
