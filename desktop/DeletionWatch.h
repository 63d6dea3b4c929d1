#pragma once

// Tells an open editor that the server deleted the record it edits: while the watch lives, the
// deletion of the element keyed key from list marks dialog with text (MarkRecordDeleted,
// desktop/DialogParts.h), so that the dialog says so and its Save refuses. The watch holds a view
// on the list, freed with the watch or let go with the list; it touches nothing of the dialog's
// but the mark. An editor that shows several records of a list gives its own handler instead,
// called with each deleted element's key and the element, before the element leaves the list
// (a lookup in the list still finds it). GUI thread only.

#include <QPointer>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

class QDialog;
class TClientDList;
class TDListView;
class TSerializable;

class TDeletionWatch {
 public:
  using TDeleted = std::function<void(uint32_t key, const TSerializable& elem)>;

  TDeletionWatch(TClientDList& list, uint32_t key, QDialog& dialog, QString text);
  TDeletionWatch(TClientDList& list, TDeleted onDeleted);
  ~TDeletionWatch();
  TDeletionWatch(const TDeletionWatch&) = delete;
  TDeletionWatch& operator=(const TDeletionWatch&) = delete;

 private:
  std::unique_ptr<TDListView> view_;
};
