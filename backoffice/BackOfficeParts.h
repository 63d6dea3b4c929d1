#pragma once

// What the back office's instrument, curve and holiday dialogs share: the client they edit the
// lists of, their fixed frame, the box a refused entry shows, and the status
// label a lookup shows while it runs. GUI thread only.

#include <QCheckBox>
#include <QLabel>
#include <QWidget>

#include "backoffice/BackOfficeClient.h"

// The frame of a dialog the user cannot resize: a title bar without system buttons.
inline constexpr Qt::WindowFlags kFixedDialogFlags =
    Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint;

// A refused entry: an error box with only OK under caption, then the focus on focus.
void RefuseEntry(const char* caption, const char* text, QWidget& focus);

// Shows a lookup's status label and lets it paint; hides it again however the lookup ends.
class TStatusShown {
 public:
  explicit TStatusShown(QLabel& label);
  ~TStatusShown();
  TStatusShown(const TStatusShown&) = delete;
  TStatusShown& operator=(const TStatusShown&) = delete;

 private:
  QLabel& label_;
};
