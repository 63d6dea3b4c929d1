#pragma once

// TDataSet: a small in-memory table of named, typed fields, the data set that query results and
// lists are shown through. Records are rows of values; one record is current. Changes go through
// a pending record: Append (or Edit) starts it, field assignments fill it, Post stores it and
// Cancel drops it. A filter predicate hides records from navigation and from RecordCount.
//
// The data set owns its fields; a TField pointer stays valid as long as the data set. One thread
// at a time.

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

enum class TFieldType : uint8_t {
  String,
  Integer,   // signed 64-bit
  Unsigned,  // unsigned 64-bit
  Float,
  DateTime,  // days since 1899-12-30 as a double
  Boolean,
};

// A field's value; monostate is a field without a value (null).
using TFieldValue = std::variant<std::monostate, std::string, int64_t, uint64_t, double, bool>;

enum class TDataSetState : uint8_t { Browse, Edit, Insert };

// A misuse of the data set (no record to edit, a field changed outside Edit or Insert, a second
// field of one name) or a value its field's type cannot hold.
class EDataSetError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TDataSet;

class TField {
 public:
  TField(TDataSet& dataSet, int index, std::string name, TFieldType type, int size);
  TField(const TField&) = delete;
  TField& operator=(const TField&) = delete;

  const std::string& FieldName() const { return name_; }
  TFieldType DataType() const { return type_; }
  // Declared width of a String field (for display); values are not cut to it.
  int Size() const { return size_; }
  int Index() const { return index_; }

  // The value in the pending record while editing, else in the current record; monostate when
  // there is no current record.
  TFieldValue Value() const;
  bool IsNull() const { return std::holds_alternative<std::monostate>(Value()); }
  // Only in Edit or Insert state. The value is converted to the field's type: numbers between
  // the integer, unsigned and float types when they fit; text parsed as a decimal number ("."
  // separator) or "True"/"False" in any case, an empty text giving null; anything else raises
  // EDataSetError. A String field takes every value as text.
  void SetValue(const TFieldValue& value);

  // "" for null; numbers in decimal ("." separator; a DateTime as its day count), flags as
  // "True"/"False".
  std::string AsString() const;
  void SetAsString(const std::string& value) { SetValue(value); }

 private:
  TDataSet& dataSet_;
  int index_;
  std::string name_;
  TFieldType type_;
  int size_;
};

class TDataSet {
 public:
  // Decides whether the current record shows; reads it through the fields.
  using TFilterPredicate = std::function<bool(const TDataSet&)>;

  TDataSet() = default;
  TDataSet(const TDataSet&) = delete;
  TDataSet& operator=(const TDataSet&) = delete;

  // Defines a field; records already present get null for it. A second field of one name (any
  // ASCII case) raises EDataSetError.
  TField& AddField(std::string name, TFieldType type, int size = 0);
  int FieldCount() const { return static_cast<int>(fields_.size()); }
  TField& Fields(int index) const { return *fields_.at(index); }
  // The field of that name in any ASCII case, or nullptr.
  TField* FieldByName(std::string_view name) const;
  TField* FindField(std::string_view name) const { return FieldByName(name); }

  TDataSetState State() const { return state_; }

  // Starts a new record after the last one, every field null; a pending change is posted first.
  void Append();
  // Starts changing the current record; raises EDataSetError when there is none.
  void Edit();
  // Stores the pending record; an appended one becomes current (or, when the filter hides it,
  // the first record shown). Does nothing in Browse state.
  void Post();
  // Drops the pending record. Does nothing in Browse state.
  void Cancel();

  // Navigation over the records the filter shows; a pending change is posted first.
  void First();
  void Next();
  // True once Next has passed the last record, or when no record shows.
  bool Eof() const { return eof_; }
  // Records the filter shows.
  int RecordCount() const;
  // 1-based position of the current record among those shown, 0 without one.
  int RecNo() const;
  // Makes the recNo-th record shown current (a pending change is posted first); false, and the
  // current record kept, when no shown record has that position.
  bool SetRecNo(int recNo);

  // An empty predicate shows every record. Setting it posts a pending change and moves to the
  // first record shown.
  void SetFilter(TFilterPredicate filter);

 private:
  friend class TField;
  using TRow = std::vector<TFieldValue>;

  bool Shows(size_t row) const;
  // The first shown record at or after row, or -1.
  long NextShown(size_t row) const;
  const TFieldValue& ValueAt(int field) const;
  TFieldValue& PendingValue(int field);

  std::vector<std::unique_ptr<TField>> fields_;
  std::vector<TRow> rows_;
  // Index into rows_, -1 without a current record.
  long current_ = -1;
  bool eof_ = true;
  TDataSetState state_ = TDataSetState::Browse;
  TRow pending_;
  // The record being edited (Edit state).
  long editing_ = -1;
  TFilterPredicate filter_;
  // While the filter looks at a record, the fields read that one.
  mutable long probe_ = -1;
};
