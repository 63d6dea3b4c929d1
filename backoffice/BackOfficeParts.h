#pragma once

// What the back office's windows share: the client they edit the lists of, the fixed frame of
// the instrument, curve and holiday dialogs, the Enter key of the editors' trees, and the status
// label a lookup shows while it runs. GUI thread only.

#include <QCheckBox>
#include <QEvent>
#include <QLabel>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "backoffice/BackOfficeClient.h"
#include "framework/text/TextConvert.h"

// The frame of a dialog the user cannot resize: a title bar without system buttons.
inline constexpr Qt::WindowFlags kFixedDialogFlags =
    Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint;

// The event filter of an editor whose tree opens the selected node's editor on Return or Enter
// (the instrument and user editors): when event, sent to watched, is one of those keys pressed in
// tree, runs edit under ShowingErrors (desktop/SlotGuards.h) and answers true, so that the key goes
// no further; false for every other event.
bool EditOnEnter(const QObject* watched, const QEvent& event, const QObject& tree,
                 const std::function<void()>& edit);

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
