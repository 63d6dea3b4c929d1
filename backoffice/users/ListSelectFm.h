#pragma once

// TListSelectForm: pick one item of a list. The caller sets the caption and the items (text and
// key) and runs it modally; OK (the default button) closes it with the selected item, Cancel
// without. GUI thread only.

#include <QDialog>
#include <QListWidget>
#include <QPushButton>
#include <cstdint>
#include <optional>

class TListSelectForm : public QDialog {
  Q_OBJECT

 public:
  explicit TListSelectForm(QWidget* parent = nullptr);

  QListWidget* ListBox1;
  QPushButton* OKBtn;
  QPushButton* CancelBtn;

  // The key of the selected item; nothing without a selection.
  std::optional<uint32_t> SelectedKey() const;
};
