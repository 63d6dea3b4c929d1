/*
 * Presents a data set as table rows by way of rows_, which maps each row to the bookmark of a
 * record the filters let through. Reload rebuilds that map inside a model reset, at construction
 * and whenever the data set reports a change. Reading a cell turns its field value into
 * Windows-1252 text and then into a QString; an edit goes the other way, through the data set's
 * own edit cycle.
 */
#include "backoffice/DataSetModel.h"

#include <charconv>
#include <exception>
#include <string>
#include <variant>

#include "framework/MemberAccess.h"
#include "framework/TextConvert.h"
#include "platform/MessageBox.h"
#include "platform/WinText.h"

namespace {

// The value as a cell shows it (whole: the caller cuts strings).
std::string CellText(const TField& field, const TFieldValue& value) {
  // One lambda for each type a field value can hold; an unset value gives an empty cell.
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
                          // to_chars writes the shortest text that reads back as the same double,
                          // at most 24 characters. It adds no terminating zero, so the string is
                          // built from the two pointers.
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
  // The handler captures this, so the model must stay at its address and the destructor has to
  // take the handler away.
  dataSet_.OnRecordsChanged = [this] { Reload(); };
  Reload();
}

TDataSetModel::~TDataSetModel() { dataSet_.OnRecordsChanged = nullptr; }

// The map and the column count change between beginResetModel and endResetModel, so views drop
// their old indexes and never see half of the change.
void TDataSetModel::Reload() {
  beginResetModel();
  rows_.clear();
  const int count = dataSet_.StoredCount();
  for (TDataSet::TBookmark record = 0; record < count; ++record) {
    // With records 0 to 3 and record 1 filtered out, rows_ becomes 0, 2, 3, and row 1 stands for
    // record 2.
    if (dataSet_.Shows(record)) rows_.push_back(record);
  }
  columns_ = dataSet_.FieldCount();
  endResetModel();
}

int TDataSetModel::rowCount(const QModelIndex& parent) const {
  // A table's cells have no children, so a valid parent has no rows.
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int TDataSetModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : columns_;
}

TDataSet::TBookmark TDataSetModel::RecordOfRow(int row) const {
  return row >= 0 && row < rowCount() ? rows_[row] : -1;
}

QVariant TDataSetModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole)) return QVariant();
  // Asks the data set itself, since columns_ is only as fresh as the last Reload.
  if (index.column() >= dataSet_.FieldCount()) return QVariant();
  const TField& field = dataSet_.Fields(index.column());
  std::string text =
      CellText(field, dataSet_.FieldValueAt(RecordOfRow(index.row()), field.Index()));
  // Only the display is cut. The edit role gives the whole text, so opening and committing a cell
  // does not lose its tail. The cut is made on the Windows-1252 bytes, where one byte is one
  // character.
  if (role == Qt::DisplayRole && field.DataType() == TFieldType::String && field.Size() > 0 &&
      text.size() > static_cast<size_t>(field.Size())) {
    text.resize(field.Size());
  }
  return FromCp1252(text);
}

QVariant TDataSetModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole) return QVariant();
  // Sections count from 0, row captions from 1.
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
  TField& field = dataSet_.Fields(index.column());
  try {
    const std::string text = ToCp1252(value.toString());
    // Edit works on the current record, so the cell's record is made current first.
    dataSet_.GotoBookmark(RecordOfRow(index.row()));
    dataSet_.Edit();
    // Date text has to be parsed into a number; a blank date skips the parser and goes to the
    // field as text.
    if (field.DataType() == TFieldType::DateTime && !Trim(text).empty()) {
      field.SetValue(XMLTextToDateTime(text));
    } else {
      field.SetAsString(text);
    }
    dataSet_.Post();
    return true;
  } catch (const std::exception& e) {
    // Ends the edit that the error interrupted. Returning false tells the view that the cell did
    // not take the value.
    dataSet_.Cancel();
    TMessageBoxRequest box;
    box.Kind = TMessageBoxKind::Error;
    box.Text = e.what();
    PostMessageBox(std::move(box));
    return false;
  }
}
