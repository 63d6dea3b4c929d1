/*
 * Shows a client list as a table with one row per element key and one column per record member, or
 * with columns the caller supplies. The list view's callbacks turn additions, updates and
 * deletions into row signals, and a load or the freeing of the list into a full reset. The model
 * stores keys, not element pointers: keys_ gives the key of each row, rows_ the row of each key,
 * and the two must change together. Cell values are fetched from the list by key when they are
 * asked for.
 */
#include "desktop/DListModel.h"

#include <exception>
#include <string>

#include "desktop/MainServices.h"
#include "framework/records/MemberAccess.h"
#include "framework/records/Record.h"
#include "platform/WinText.h"

namespace {

// The member's value as its cell shows it; a nested object shows nothing.
std::string CellText(const TSerializable& record, const TMemberRow& row) {
  return row.ValueKind == TMemberKind::Object ? std::string() : MemberText(record, row);
}

// The class of the records the list holds: a wrapped list's elements travel as wrappers but are
// kept unwrapped. nullptr for a class the registry does not know.
const TSerializableClass* RecordClass(const TClientDList& list) {
  if (!list.IsWrapped) return &list.ElemClass();
  // The registry is asked with a 16-bit id, so a larger one is refused before the cast could wrap
  // it onto another class: 65537 would become 1.
  if (list.LocalClassId == 0 || list.LocalClassId > UINT16_MAX) return nullptr;
  return FindSerializableClass(static_cast<uint16_t>(list.LocalClassId));
}

std::vector<TDListModel::TColumn> MemberColumns(const TClientDList& list) {
  std::vector<TDListModel::TColumn> columns;
  const TSerializableClass* cls = RecordClass(list);
  // The member table is reached through an instance, so one is created just to ask for it. An
  // unknown class or one without a table gives a model without columns.
  const TMemberTable* table = cls != nullptr ? cls->Create()->Members() : nullptr;
  if (table == nullptr) return columns;
  for (const TMemberRow& row : table->Rows()) {
    // The tables are static: the row outlives every model.
    columns.push_back({QString::fromLatin1(row.Name), [table, &row](const TSerializable& elem) {
                         // A row read from an element of another layout would read stray memory.
                         if (elem.Members() != table) return QVariant();
                         return QVariant(FromCp1252(CellText(elem, row)));
                       }});
  }
  return columns;
}

}  // namespace

TDListModel::TDListModel(TClientDList& list, QObject* parent)
    : TDListModel(list, MemberColumns(list), parent) {}

TDListModel::TDListModel(TClientDList& list, std::vector<TColumn> columns, QObject* parent)
    : QAbstractTableModel(parent), columns_(std::move(columns)), view_(list.CreateView()) {
  view_->OnElemAdded = [this](TDListView*, TSerializable* elem) { ElemAdded(*elem); };
  view_->OnElemUpdated = [this](TDListView*, TSerializable* elem) { ElemUpdated(*elem); };
  view_->OnElemDeleted = [this](TDListView*, TSerializable* elem) { ElemDeleted(*elem); };
  view_->OnLoaded = [this](TDListView*) { Reset(); };
  view_->OnListFreed = [this](TDListView*) { Reset(); };
  // The list may already hold elements when the model is made, so the rows are filled once here.
  Reset();
}

TDListModel::~TDListModel() = default;

int TDListModel::rowCount(const QModelIndex& parent) const {
  // A valid parent is a cell, and cells of a flat table have no children.
  return parent.isValid() ? 0 : static_cast<int>(keys_.size());
}

int TDListModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

QVariant TDListModel::data(const QModelIndex& index, int role) const {
  // The index check also turns away rows and columns out of range, so the lookups below stay
  // within keys_ and columns_.
  if (role != Qt::DisplayRole ||
      !checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
    return QVariant();
  }
  // The key may no longer be in the list, or the list may be gone; the cell is then blank.
  const TSerializable* elem = ElemOfKey(keys_[index.row()]);
  const TColumn& column = columns_[index.column()];
  if (elem == nullptr || !column.Value) return QVariant();
  // Asked for by the view's painting: nothing may raise into the event loop.
  try {
    return column.Value(*elem);
  } catch (const std::exception& e) {
    LogToClient("TDListModel.data - Exception in column " + column.Header.toStdString() + ": " +
                e.what());
    return QVariant();
  }
}

QVariant TDListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
      section < columnCount()) {
    return columns_[section].Header;
  }
  return QAbstractTableModel::headerData(section, orientation, role);
}

std::optional<uint32_t> TDListModel::KeyOfRow(int row) const {
  if (row < 0 || row >= rowCount()) return std::nullopt;
  return keys_[row];
}

int TDListModel::RowOfKey(uint32_t key) const {
  const auto found = rows_.find(key);
  return found == rows_.end() ? -1 : found->second;
}

void TDListModel::Reset() {
  beginResetModel();
  keys_.clear();
  rows_.clear();
  // Without a list the model ends up with no rows.
  if (const TClientDList* list = view_->List()) {
    // Keys 7, 9, 7 give keys_ 7, 9 and rows_ 7 to 0, 9 to 1: the second 7 fails to insert and
    // takes no row.
    for (int i = 0; i < list->Count(); ++i) {
      const uint32_t key = list->GetElemId(*list->Items(i));
      // A key the list holds twice shows once.
      if (rows_.emplace(key, static_cast<int>(keys_.size())).second) keys_.push_back(key);
    }
  }
  endResetModel();
}

void TDListModel::ElemAdded(const TSerializable& elem) {
  const uint32_t key = view_->List()->GetElemId(elem);
  // A key already shown is treated as an update, since a second row for it would break the
  // one-to-one match of keys_ and rows_.
  if (RowOfKey(key) >= 0) {
    ElemUpdated(elem);
    return;
  }
  AppendRow(key);
}

void TDListModel::ElemUpdated(const TSerializable& elem) {
  const uint32_t key = view_->List()->GetElemId(elem);
  const int row = RowOfKey(key);
  // An update for a key without a row adds the row, so the element appears even if its addition
  // was not seen.
  if (row < 0) {
    AppendRow(key);
    return;
  }
  // Without columns there is no last cell to name, and the range would be made of invalid indexes.
  if (columns_.empty()) return;
  emit dataChanged(index(row, 0), index(row, columnCount() - 1));
}

// The element must still be readable here, because its row is found through its key.
void TDListModel::ElemDeleted(const TSerializable& elem) {
  const uint32_t key = view_->List()->GetElemId(elem);
  const int row = RowOfKey(key);
  if (row < 0) return;
  beginRemoveRows(QModelIndex(), row, row);
  keys_.erase(keys_.begin() + row);
  rows_.erase(key);
  // Rows after the removed one move up by one: with keys 4, 7, 9, deleting 7 changes the row of 9
  // from 2 to 1. This must be done before endRemoveRows, when views may ask again.
  for (int r = row; r < static_cast<int>(keys_.size()); ++r) rows_[keys_[r]] = r;
  endRemoveRows();
}

// The key must not have a row yet: emplace would keep the old row number while keys_ still grew.
// The callers check this through RowOfKey.
void TDListModel::AppendRow(uint32_t key) {
  const int row = static_cast<int>(keys_.size());
  beginInsertRows(QModelIndex(), row, row);
  keys_.push_back(key);
  rows_.emplace(key, row);
  endInsertRows();
}

const TSerializable* TDListModel::ElemOfKey(uint32_t key) const {
  TClientDList* list = view_->List();
  return list != nullptr ? list->FindByKey(key) : nullptr;
}
