#pragma once

// What the back office's instrument, curve and holiday dialogs share: the client they edit the
// lists of, their fixed frame, the box a refused entry shows, and the status
// label a lookup shows while it runs. GUI thread only.

#include <QCheckBox>
#include <QLabel>
#include <QWidget>
#include <cstdint>
#include <optional>
#include <string_view>

#include "backoffice/BackOfficeClient.h"
#include "framework/text/TextConvert.h"

// The frame of a dialog the user cannot resize: a title bar without system buttons.
inline constexpr Qt::WindowFlags kFixedDialogFlags =
    Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint;

// A refused entry: an error box with only OK under caption, then the focus on focus.
void RefuseEntry(const char* caption, const char* text, QWidget& focus);

// Whether a record dialog adds a record rather than edits one: its caption begins with "Add".
bool AddsRecord(const QWidget& dialog);

// Whether an element of list, other than the one keyed except, is named name without regard to
// case; nameOf reads an element's name. Without except every element is compared. An element the
// list no longer holds is passed over.
template <typename TList, typename TNameOf>
bool NameInUse(TList& list, std::string_view name, std::optional<uint32_t> except, TNameOf nameOf) {
  // Read once: optimised builds of g++ otherwise warn that the key may be read unset.
  const bool skipOne = except.has_value();
  const uint32_t skipped = except.value_or(0);
  for (int i = 0; i < list.Count(); ++i) {
    const auto* elem = list.Item(i);
    if (elem == nullptr || (skipOne && elem->GetPrimaryKeyValue() == skipped)) continue;
    if (SameText(nameOf(*elem), name)) return true;
  }
  return false;
}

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
