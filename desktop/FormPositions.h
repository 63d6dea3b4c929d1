#pragma once

// The window-position store: each window's place, and its size when it can be resized, kept
// under the client's registry key as the value "<top>,<left>,<height>,<width>" named after the
// window, beside a subkey of the same name that marks it as a window position. GUI thread only.

#include <array>
#include <optional>
#include <string>
#include <string_view>

class QApplication;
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
// screen when it is on none): a frame larger than the area is first shrunk to it, never below the
// window's minimum size, then moved to lie on the area whole as far as it fits. A size kept from
// another, larger screen, or a default size laid out around what the records hold, must not leave
// parts of a window out of reach.
void KeepOnScreen(QWidget& form);
// Keeps every window of app on its screen whenever it is shown (KeepOnScreen): main windows,
// dialogs and tool windows; menus, pop-ups and tooltips place themselves. Maximized and full-screen
// windows are the platform's to place.
void KeepShownWindowsOnScreen(QApplication& app);
