#pragma once

// TTabEditorForm: the "Tab Editor" of the main window's event tabs. GUI thread only.

#include <string>
#include <vector>

class QWidget;

class TTabEditorForm {
 public:
  // Edits names in place: OK replaces the list, Cancel leaves it.
  static void Execute(std::vector<std::string>& names, QWidget* parent = nullptr);
};
