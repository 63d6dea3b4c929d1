#pragma once

// The window-position store: each window's place, and its size when it can be resized, kept
// under the client's registry key as the value "<top>,<left>,<height>,<width>" named after the
// window, beside a subkey of the same name that marks it as a window position. GUI thread only.

#include <array>
#include <optional>
#include <string>
#include <string_view>

class QWidget;
class TBrokerAppClient;

// Top, Left, Height and Width from a saved position, or nothing unless it holds exactly four
// integers.
std::optional<std::array<int, 4>> ReadFormPosition(std::string_view text);

// Moves (and resizes) form to the position saved under name (empty: the form's objectName);
// nothing when none is saved or the saved value is not a position.
void RestoreFormPosition(TBrokerAppClient& client, QWidget& form, const std::string& name);
// Saves form's position under name (empty: the form's objectName); raises when the registry key
// cannot be opened.
void StoreFormPosition(TBrokerAppClient& client, QWidget& form, const std::string& name);
// Moves form so that its frame lies on the available area of the screen it is on (the primary
// screen when it is on none), as far as it fits: a window whose default or restored size grew
// past the screen's edge is brought back whole. With kShrink a frame larger than the area is
// first shrunk to it (never below the window's minimum size): a stored size is the user's, but
// one from another, larger screen must not leave parts out of reach; a window's own default size
// stays as it is (kKeepSize).
enum class TOversize { kKeepSize, kShrink };
void KeepOnScreen(QWidget& form, TOversize oversize = TOversize::kKeepSize);
