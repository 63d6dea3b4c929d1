#include "backoffice/datasets/DataSetModel.h"

#include <algorithm>
#include <charconv>
#include <exception>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <variant>

#include "desktop/ShownText.h"
#include "framework/records/MemberAccess.h"
#include "framework/text/ShownValue.h"
#include "framework/text/TextConvert.h"
#include "platform/MessageBox.h"
#include "platform/WinText.h"

namespace {

// The value as a cell shows it (whole: the caller cuts strings).
std::string CellText(const TField& field, const TFieldValue& value) {
  return std::visit(TOverloaded{
                        [](std::monostate) { return std::string(); },
                        [](const std::string& v) { return v; },
                        [](int64_t v) { return std::to_string(v); },
                        [](uint64_t v) { return std::to_string(v); },
                        [&field](double v) {
                          if (field.DataType() == TFieldType::DateTime) {
                            try {
                              return DateTimeToXMLText(v);
                            } catch (const std::exception&) {
                              // Outside the years 1 to 9999: the day count.
                            }
                          }
                          char buffer[32];
                          return std::string(buffer,
                                             std::to_chars(buffer, buffer + sizeof buffer, v).ptr);
                        },
                        [](bool v) { return std::string(v ? "True" : "False"); },
                    },
                    value);
}

}  // namespace

TDataSetModel::TDataSetModel(TDataSet& dataSet, QObject* parent)
    : QAbstractTableModel(parent), dataSet_(dataSet) {
  dataSet_.OnRecordsChanged = [this] { Reload(); };
  Reset();
}

TDataSetModel::~TDataSetModel() { dataSet_.OnRecordsChanged = nullptr; }

std::vector<TDataSetModel::TRow> TDataSetModel::ShownRows() const {
  std::vector<TRow> rows;
  TRecordSource* source = dataSet_.RecordSource();
  const int count = dataSet_.StoredCount();
  for (TDataSet::TBookmark record = 0; record < count; ++record) {
    if (!dataSet_.Shows(record)) continue;
    // Own rows are told by their numbers: one deleted among them reads as the last row going
    // and the rows after it changing.
    uint64_t key = static_cast<uint64_t>(record);
    if (source != nullptr) {
      try {
        key = source->RecordKey(static_cast<int>(record));
      } catch (const std::exception&) {
        // A record without a key is told by its number; should that repeat a key, a reset.
      }
    }
    rows.push_back({record, key});
  }
  return rows;
}

std::vector<std::string> TDataSetModel::FieldNames() const {
  std::vector<std::string> names;
  for (int field = 0; field < dataSet_.FieldCount(); ++field) {
    names.push_back(dataSet_.Fields(field).FieldName());
  }
  return names;
}

void TDataSetModel::Reload() {
  if (resetHeld_) return;
  if (FieldNames() == fields_ && FollowRows(ShownRows())) return;
  if (editors_ > 0) {
    // A reset would take the editor and its typing away: it waits for the editor to close.
    resetHeld_ = true;
    return;
  }
  Reset();
}

void TDataSetModel::Reset() {
  beginResetModel();
  resetHeld_ = false;
  rows_ = ShownRows();
  fields_ = FieldNames();
  endResetModel();
}

bool TDataSetModel::FollowRows(std::vector<TRow> next) {
  std::unordered_map<uint64_t, size_t> place;  // key -> position in next
  for (size_t k = 0; k < next.size(); ++k) {
    if (!place.emplace(next[k].key, k).second) return false;
  }
  // Rows a reset took in with repeated keys cannot be told apart either.
  std::unordered_set<uint64_t> shown;
  for (const TRow& row : rows_) {
    if (!shown.insert(row.key).second) return false;
  }
  // Every row that stays reads its record's number now, before any view looks.
  for (TRow& row : rows_) {
    const auto found = place.find(row.key);
    if (found != place.end()) row.record = next[found->second].record;
  }

  // The rows that went, last run first.
  for (int last = static_cast<int>(rows_.size()) - 1; last >= 0;) {
    if (place.count(rows_[last].key) != 0) {
      --last;
      continue;
    }
    int first = last;
    while (first > 0 && place.count(rows_[first - 1].key) == 0) --first;
    beginRemoveRows(QModelIndex(), first, last);
    rows_.erase(rows_.begin() + first, rows_.begin() + last + 1);
    endRemoveRows();
    last = first - 1;
  }

  // The rows that stay, put in the data set's order (a list sorted by key moves them).
  const auto before = [&place](const TRow& a, const TRow& b) {
    return place[a.key] < place[b.key];
  };
  if (!std::is_sorted(rows_.begin(), rows_.end(), before)) {
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    std::vector<TRow> sorted = rows_;
    std::sort(sorted.begin(), sorted.end(), before);
    std::unordered_map<uint64_t, int> newRow;
    for (size_t k = 0; k < sorted.size(); ++k) newRow[sorted[k].key] = static_cast<int>(k);
    const QModelIndexList from = persistentIndexList();
    QModelIndexList to;
    for (const QModelIndex& index : from) {
      to.push_back(index.isValid() && index.row() < static_cast<int>(rows_.size())
                       ? createIndex(newRow[rows_[index.row()].key], index.column())
                       : QModelIndex());
    }
    changePersistentIndexList(from, to);
    rows_ = std::move(sorted);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
  }

  // The rows that came, each run where it falls among those that stay.
  size_t row = 0;
  for (size_t k = 0; k < next.size();) {
    if (row < rows_.size() && rows_[row].key == next[k].key) {
      ++row;
      ++k;
      continue;
    }
    size_t end = k;
    while (end < next.size() && !(row < rows_.size() && rows_[row].key == next[end].key)) ++end;
    beginInsertRows(QModelIndex(), static_cast<int>(row), static_cast<int>(row + end - k - 1));
    rows_.insert(rows_.begin() + row, next.begin() + k, next.begin() + end);
    endInsertRows();
    row += end - k;
    k = end;
  }

  // Any cell may have changed.
  if (!rows_.empty() && !fields_.empty()) {
    emit dataChanged(index(0, 0), index(static_cast<int>(rows_.size()) - 1,
                                        static_cast<int>(fields_.size()) - 1));
  }
  return true;
}

void TDataSetModel::EditorOpened() { ++editors_; }

void TDataSetModel::EditorClosed() {
  if (editors_ > 0) --editors_;
  if (editors_ == 0 && resetHeld_) Reset();
}

int TDataSetModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int TDataSetModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(fields_.size());
}

TDataSet::TBookmark TDataSetModel::RecordOfRow(int row) const {
  return row >= 0 && row < rowCount() ? rows_[row].record : -1;
}

QVariant TDataSetModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() ||
      (role != Qt::DisplayRole && role != Qt::EditRole && role != Qt::ToolTipRole)) {
    return QVariant();
  }
  if (index.column() >= dataSet_.FieldCount()) return QVariant();
  const TField& field = dataSet_.Fields(index.column());
  const TFieldValue value = dataSet_.FieldValueAt(RecordOfRow(index.row()), field.Index());
  std::string text = CellText(field, value);
  // A date shows blank for none (0) and kUnshown for a day count no calendar holds; editing
  // starts from the value as it stands.
  const double* day = std::get_if<double>(&value);
  if (role == Qt::DisplayRole && field.DataType() == TFieldType::DateTime && day != nullptr) {
    if (*day == 0) return QString();
    if (FormatDateTimeOr("yyyy", *day, "").empty())
      return QString::fromLatin1(kUnshown.data(), kUnshown.size());
  }
  if (role != Qt::EditRole && field.DataType() == TFieldType::String && field.Size() > 0 &&
      text.size() > static_cast<size_t>(field.Size())) {
    text.resize(field.Size());
  }
  if (role == Qt::EditRole) return FromCp1252(text);
  // Shown on one line, as every record's text is; the whole text is the tooltip of a cut one.
  const QString whole = FromCp1252(text);
  const QString line = MarkedLine(whole);
  if (role == Qt::DisplayRole) return line;
  return line != whole ? QVariant(CutTextToolTip(whole)) : QVariant();
}

QVariant TDataSetModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole) return QVariant();
  if (orientation == Qt::Vertical) return section + 1;
  if (section < 0 || section >= dataSet_.FieldCount()) return QVariant();
  return FromCp1252(dataSet_.Fields(section).FieldName());
}

Qt::ItemFlags TDataSetModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsEditable;
}

bool TDataSetModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (!index.isValid() || role != Qt::EditRole || index.column() >= dataSet_.FieldCount()) {
    return false;
  }
  // New fields wait to reset the model: the rows it shows may no longer be the data set's.
  if (resetHeld_) return false;
  TField& field = dataSet_.Fields(index.column());
  try {
    const std::string text = ToCp1252(value.toString());
    dataSet_.GotoBookmark(RecordOfRow(index.row()));
    dataSet_.Edit();
    if (field.DataType() == TFieldType::DateTime && !Trim(text).empty()) {
      field.SetValue(XMLTextToDateTime(text));
    } else {
      field.SetAsString(text);
    }
    dataSet_.Post();
    return true;
  } catch (const std::exception& e) {
    dataSet_.Cancel();
    TMessageBoxRequest box;
    box.Kind = TMessageBoxKind::Error;
    box.Text = e.what();
    PostMessageBox(std::move(box));
    return false;
  }
}

TDataSetDelegate::TDataSetDelegate(TDataSetModel& model, QObject* parent)
    : QStyledItemDelegate(parent), model_(&model) {}

QWidget* TDataSetDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                        const QModelIndex& index) const {
  QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
  if (editor != nullptr && model_ != nullptr) {
    model_->EditorOpened();
    // Queued: an editor also goes with its view, which must not hear a reset while it goes.
    connect(editor, &QObject::destroyed, model_.data(), &TDataSetModel::EditorClosed,
            Qt::QueuedConnection);
  }
  return editor;
}

void TDataSetDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
  // Views load open editors again on every change of their cells.
  const char* const kLoaded = "DataSetEditorLoaded";
  if (editor->property(kLoaded).toBool()) return;
  editor->setProperty(kLoaded, true);
  QStyledItemDelegate::setEditorData(editor, index);
}
