#pragma once

// TDataSet: a small in-memory table of named, typed fields, the data set that query results and
// lists are shown through. Records are rows of values; one record is current. Changes go through
// a pending record: Append (or Edit) starts it, field assignments fill it, Post stores it and
// Cancel drops it. A filter predicate hides records from navigation and from RecordCount.
//
// The records are the data set's own rows, or those of a record source (a replicated list, say)
// that it reads and writes field by field; with a source, Edit and Post write only the fields
// assigned in that edit, into the record found again by its key. Filtered adds a second filter:
// the filter text, which a derived data set compiles (FilterTextAccepts), and OnFilterRecord.
//
// The data set owns its fields; a TField pointer stays valid as long as the data set. One thread
// at a time.

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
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

// How TDataSet::Locate compares texts.
struct TLocateOptions {
  // Texts compared without regard to ASCII case.
  bool CaseInsensitive = false;
  // A key shorter than the field's text matches its beginning.
  bool PartialKey = false;
};

class TField {
 public:
  TField(TDataSet& dataSet, int index, std::string name, TFieldType type, int size);
  TField(const TField&) = delete;
  TField& operator=(const TField&) = delete;

  // Integer fields: the values the field takes, a value outside them raising EDataSetError
  // (never wrapped). The whole signed 64-bit range until set.
  void SetBounds(int64_t minValue, int64_t maxValue);
  int64_t MinValue() const { return minValue_; }
  int64_t MaxValue() const { return maxValue_; }
  // Characters a grid shows of the field: Size() until set.
  int DisplayWidth() const { return displayWidth_ > 0 ? displayWidth_ : size_; }
  void SetDisplayWidth(int width) { displayWidth_ = width; }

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
  int64_t minValue_ = std::numeric_limits<int64_t>::min();
  int64_t maxValue_ = std::numeric_limits<int64_t>::max();
  int displayWidth_ = 0;
};

// Where a data set's records live when they are not its own rows: an outside store read and
// written field by field (field indexes as the data set numbers its fields). Records are numbered
// from 0 in the store's order, and the numbering may change between calls when the store changes;
// the data set is told through Refresh. Raises EDataSetError for what it refuses.
class TRecordSource {
 public:
  virtual ~TRecordSource() = default;
  virtual int Count() const = 0;
  virtual TFieldValue Value(int record, int field) const = 0;
  // What finds the record again at Post, whatever came and went meanwhile.
  virtual uint64_t RecordKey(int record) const = 0;
  // Writes the fields named by changed (from values) into the record of key, all or none, and
  // answers its number now; a record gone meanwhile raises EDataSetError, nothing written.
  virtual int Update(uint64_t key, const std::vector<int>& changed,
                     const std::vector<TFieldValue>& values) = 0;
  // A new record's starting values, filled in by Append before the caller's assignments.
  virtual void NewRecord(std::vector<TFieldValue>& values) { (void)values; }
  // Adds the new record with the changed fields assigned; answers its number, or -1 when it
  // comes into the store only later.
  virtual int Insert(const std::vector<int>& changed, const std::vector<TFieldValue>& values) = 0;
  virtual void Remove(int record) = 0;
};

class TDataSet {
 public:
  // Decides whether the current record shows; reads it through the fields.
  using TFilterPredicate = std::function<bool(const TDataSet&)>;

  TDataSet() = default;
  virtual ~TDataSet() = default;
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
  // Records the filter shows; with a record source, every record stored.
  int RecordCount() const;
  // 1-based position of the current record among those shown, 0 without one.
  int RecNo() const;
  // Makes the recNo-th record shown current (a pending change is posted first); false, and the
  // current record kept, when no shown record has that position.
  bool SetRecNo(int recNo);

  // An empty predicate shows every record. Setting it posts a pending change and moves to the
  // first record shown.
  void SetFilter(TFilterPredicate filter);

  // ---- Record source, deletion, backward navigation, bookmarks, lookups, filter text --------

  // Reads and writes source's records from now on (borrowed; nullptr: the own rows). Drops a
  // pending change and moves to the first record.
  void SetRecordSource(TRecordSource* source);
  TRecordSource* RecordSource() const { return source_; }
  // Records stored, whatever the filters; with a source, RecordCount answers this too.
  int StoredCount() const;

  // Deletes the current record (an insert is cancelled instead, an edit dropped); the next shown
  // record becomes current, else the one before. Raises EDataSetError without a current record.
  void Delete();
  void Prior();
  void Last();
  // True after First, once Prior has passed the first record, or when no record shows.
  bool Bof() const { return bof_; }
  // The records changed outside the data set: the current record stays when it still shows, else
  // the next (or last) shown one becomes current. A pending change is kept.
  void Refresh();
  // Called after a post, a delete, a refresh or a change of the filters.
  std::function<void()> OnRecordsChanged;

  // A record's number in the store; -1 is no record and orders first.
  using TBookmark = long;
  TBookmark GetBookmark() const { return current_; }
  bool BookmarkValid(TBookmark bookmark) const;
  // Makes the record current; raises EDataSetError for an invalid bookmark.
  void GotoBookmark(TBookmark bookmark);
  static int CompareBookmarks(TBookmark a, TBookmark b) { return a < b ? -1 : a > b ? 1 : 0; }
  // Whether the filters show the record, and a field's value in it, without moving.
  bool Shows(TBookmark record) const;
  TFieldValue FieldValueAt(TBookmark record, int field) const;

  // keyFields: names joined by ";", one value each. The first shown record whose key fields all
  // match becomes current (true); without one the position stays (false). Texts compare as
  // bytes; other fields take the key converted to their type, one that does not convert never
  // matching. An unknown field raises EDataSetError. A pending change is posted first.
  bool Locate(std::string_view keyFields, const std::vector<TFieldValue>& keyValues,
              TLocateOptions options = {});
  // The values of resultFields (";"-joined) in the first match, or nothing; never moves.
  std::optional<std::vector<TFieldValue>> Lookup(std::string_view keyFields,
                                                 const std::vector<TFieldValue>& keyValues,
                                                 std::string_view resultFields);

  // The filter text and its options; a derived data set decides what they mean.
  static constexpr uint8_t foCaseInsensitive = 1;
  static constexpr uint8_t foNoPartialCompare = 2;
  void SetFilterText(std::string text);
  const std::string& FilterText() const { return filterText_; }
  void SetFilterOptions(uint8_t options);
  uint8_t FilterOptions() const { return filterOptions_; }
  // Turns the filter text and OnFilterRecord on or off; moves to the first record shown.
  void SetFiltered(bool filtered);
  bool Filtered() const { return filtered_; }
  // While Filtered: may change the verdict of the filter text on the record the fields read.
  std::function<void(const TDataSet& dataSet, bool& accept)> OnFilterRecord;

 protected:
  // Whether the record the fields read passes the filter text; every record by default.
  virtual bool FilterTextAccepts() const { return true; }
  // After SetFilterText or SetFilterOptions changed either.
  virtual void FilterTextChanged() {}
  // Drops every field, record and pending change.
  void ClearFields();

 private:
  friend class TField;
  using TRow = std::vector<TFieldValue>;

  // The first shown record at or after row, or -1.
  long NextShown(size_t row) const;
  // The last shown record at or before row, or -1.
  long PriorShown(long row) const;
  TFieldValue ValueAt(int field) const;
  size_t RowCount() const;
  TFieldValue Cell(long row, int field) const;
  TRow ReadRow(long row) const;
  // The records in shown order whose key fields match, stopping at the first; -1 without.
  long Find(std::string_view keyFields, const std::vector<TFieldValue>& keyValues,
            TLocateOptions options) const;
  std::vector<TField*> FieldList(std::string_view names) const;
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
  TRecordSource* source_ = nullptr;
  bool bof_ = true;
  // The fields assigned since Append or Edit, and the key of the record being edited.
  std::vector<bool> changed_;
  uint64_t editKey_ = 0;
  std::string filterText_;
  uint8_t filterOptions_ = 0;
  bool filtered_ = false;
};
