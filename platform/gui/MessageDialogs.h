#pragma once

// The message boxes, confirmations and text prompts of platform/MessageBox.h as modal Qt
// dialogs: a QMessageBox with the kind's icon and the request's buttons (Escape answers the safe
// button), a QInputDialog for a prompt; a modeless box (TMessageBoxRequest::Modeless) as a
// non-modal QMessageBox that frees itself when closed. The program installs them at start, after
// the QApplication exists; window tests do the same. GUI thread only.

#include "platform/MessageBox.h"

// Shows request as a modal Qt dialog and returns the button pressed.
TMessageBoxReply ShowQtDialog(const TMessageBoxRequest& request);
// Makes the Qt dialogs the message-box entry's default handler.
void InstallMessageDialogs();
