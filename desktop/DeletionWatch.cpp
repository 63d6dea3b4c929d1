/*
 * Turns a list view's deletion event into a call with the element's key. The dialog constructor
 * delegates to the general one with a handler that marks the dialog when the key matches.
 */
#include "desktop/DeletionWatch.h"

#include <QDialog>
#include <utility>

#include "desktop/DialogParts.h"
#include "framework/client/ClientDList.h"

TDeletionWatch::TDeletionWatch(TClientDList& list, uint32_t key, QDialog& dialog, QString text)
    : TDeletionWatch(list, [shown = QPointer<QDialog>(&dialog), key, text = std::move(text)](
                               uint32_t gone, const TSerializable&) {
        // QPointer turns null once the dialog is destroyed.
        if (shown != nullptr && gone == key) MarkRecordDeleted(*shown, text);
      }) {}

TDeletionWatch::TDeletionWatch(TClientDList& list, TDeleted onDeleted) : view_(list.CreateView()) {
  view_->OnElemDeleted = [onDeleted = std::move(onDeleted)](TDListView*, TSerializable* elem) {
    if (elem != nullptr) onDeleted(elem->GetPrimaryKeyValue(), *elem);
  };
}

TDeletionWatch::~TDeletionWatch() = default;
