#pragma once

// TDListModel: the Qt table model over one client list that every list, blotter and pick list
// shows. A row stands for one element and is known by the element's key (the list's
// GetElemId): the model keeps the keys in row order and looks the element up by key each time a
// cell is asked for, because the next message may free any element.
//
// It follows the list through a view of its own: an element added appends a row, one updated
// changes its row, one deleted (alone or in a batch) removes its row, and each answer to the
// list's subscription (OnLoaded: the download, and again after a resynchronisation, whose changes
// have each been told before) resets the rows to the list's own order. A list freed before the
// model leaves it empty.
//
// Columns come from the record class's member table (every member, headed by its name, the
// cell the member's value as text) or from the window's own list. The model borrows the list;
// GUI thread only.

#include <QAbstractTableModel>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "framework/client/ClientDList.h"

class TDListModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  struct TColumn {
    QString Header;
    // The cell's display value. The element is valid for the call only; its 8-bit texts are
    // Windows-1252 (FromCp1252).
    std::function<QVariant(const TSerializable& elem)> Value;
  };

  // One column per member of the record class (a wrapped list's LocalClassId, else the list's
  // element class).
  explicit TDListModel(TClientDList& list, QObject* parent = nullptr);
  TDListModel(TClientDList& list, std::vector<TColumn> columns, QObject* parent = nullptr);
  ~TDListModel() override;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;

  // The key of the element shown in row; nothing outside the rows.
  std::optional<uint32_t> KeyOfRow(int row) const;
  // The row showing the element of key, or -1.
  int RowOfKey(uint32_t key) const;

 private:
  // Rows from the list's elements in the list's order; none when the list is gone.
  void Reset();
  void ElemAdded(const TSerializable& elem);
  void ElemUpdated(const TSerializable& elem);
  void ElemDeleted(const TSerializable& elem);
  void AppendRow(uint32_t key);
  // The element of key in the list now, or nullptr.
  const TSerializable* ElemOfKey(uint32_t key) const;

  std::vector<TColumn> columns_;
  std::unique_ptr<TDListView> view_;
  // The rows' keys in row order, and each key's row.
  std::vector<uint32_t> keys_;
  std::unordered_map<uint32_t, int> rows_;
};
