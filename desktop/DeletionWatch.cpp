#include "desktop/DeletionWatch.h"

#include <QDialog>
#include <utility>

#include "desktop/DialogParts.h"
#include "framework/client/ClientDList.h"

TDeletionWatch::TDeletionWatch(TClientDList& list, uint32_t key, QDialog& dialog, QString text)
    : view_(list.CreateView()) {
  QPointer<QDialog> shown(&dialog);
  view_->OnElemDeleted = [shown, key, text = std::move(text)](TDListView*, TSerializable* elem) {
    if (shown != nullptr && elem != nullptr && elem->GetPrimaryKeyValue() == key) {
      MarkRecordDeleted(*shown, text);
    }
  };
}

TDeletionWatch::~TDeletionWatch() = default;
