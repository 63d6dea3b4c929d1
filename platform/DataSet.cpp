/*
 * Keeps a table of typed fields with a cursor, over rows held here or read from a record source.
 * Assignments are converted to the field's type and collected in pending_ until Post stores them;
 * the moves of the cursor post first, so a change is not carried to another record. Filters are
 * evaluated by pointing probe_ at a row, which makes the ordinary field reads answer for that row.
 * Row numbers are zero-based positions among all rows, hidden ones included, and -1 means no
 * current record.
 */
#include "platform/DataSet.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <system_error>

namespace {

char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Folds ASCII letters only; other bytes must match exactly, whatever the locale.
bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
  }
  return true;
}

// Removes spaces only, not tabs or line ends. The result points into the caller's text and must
// not outlive it.
std::string_view TrimSpaces(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// Shortest text that reads back as the same double, "." as separator.
std::string FloatText(double value) {
  // The longest shortest-form double takes 24 characters, so the conversion cannot run out of room
  // and its error code needs no test.
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

// The whole text as one number of type T (an optional leading "+" allowed for integers).
template <class T>
std::optional<T> ParseNumber(std::string_view s) {
  // std::from_chars accepts a minus but no plus, so the plus is taken off here; a lone "+" is then
  // empty and refused.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty() || s.front() == '+') return std::nullopt;
  T value{};
  const auto result = std::from_chars(s.data(), s.data() + s.size(), value);
  // Parsing stops at the first character that does not fit, so the end must be checked too: "12x"
  // reads 12 but is refused. A number too large for T sets the error code.
  if (result.ec != std::errc() || result.ptr != s.data() + s.size()) return std::nullopt;
  if constexpr (std::is_floating_point_v<T>) {
    // std::from_chars also reads "inf" and "nan", which no field should receive from text.
    if (!std::isfinite(value)) return std::nullopt;
  }
  return value;
}

const char* TypeText(TFieldType type) {
  switch (type) {
    case TFieldType::String:
      return "string";
    case TFieldType::Integer:
      return "integer";
    case TFieldType::Unsigned:
      return "unsigned integer";
    case TFieldType::Float:
      return "floating-point";
    case TFieldType::DateTime:
      return "date and time";
    case TFieldType::Boolean:
      return "boolean";
  }
  return "";
}

// Gives the text for AsString, for String fields and for error messages. A null value becomes an
// empty text, so the two look alike here.
std::string ValueText(const TFieldValue& value) {
  struct {
    std::string operator()(std::monostate) const { return std::string(); }
    std::string operator()(const std::string& v) const { return v; }
    std::string operator()(int64_t v) const { return std::to_string(v); }
    std::string operator()(uint64_t v) const { return std::to_string(v); }
    std::string operator()(double v) const { return FloatText(v); }
    std::string operator()(bool v) const { return v ? "True" : "False"; }
  } visitor;
  return std::visit(visitor, value);
}

[[noreturn]] void RaiseInvalid(const TFieldValue& value, const TField& field) {
  throw EDataSetError("'" + ValueText(value) + "' is not a valid " + TypeText(field.DataType()) +
                      " value for field " + field.FieldName());
}

// A number that an integer field of type T holds exactly, or nothing.
template <class T>
std::optional<T> ToInteger(const TFieldValue& value) {
  constexpr auto kMax = std::numeric_limits<T>::max();
  if (const auto* v = std::get_if<int64_t>(&value)) {
    // Without this test, -1 would wrap to the largest unsigned value.
    if (*v < 0 && std::is_unsigned_v<T>) return std::nullopt;
    return static_cast<T>(*v);
  }
  if (const auto* v = std::get_if<uint64_t>(&value)) {
    if (*v > static_cast<uint64_t>(kMax)) return std::nullopt;
    return static_cast<T>(*v);
  }
  if (const auto* v = std::get_if<double>(&value)) {
    // Whole numbers inside the range only; 2^63 and 2^64 are the first doubles past it.
    const double limit = std::is_unsigned_v<T> ? 18446744073709551616.0 : 9223372036854775808.0;
    const double low = std::is_unsigned_v<T> ? 0.0 : -limit;
    // Written as a negated range test so that NaN, for which every comparison is false, is refused
    // as well. 3.0 passes, 3.5 does not; the lower limit itself is allowed, as -2^63 fits a signed
    // field.
    if (!(*v >= low && *v < limit) || std::trunc(*v) != *v) return std::nullopt;
    return static_cast<T>(*v);
  }
  if (const auto* v = std::get_if<std::string>(&value)) return ParseNumber<T>(TrimSpaces(*v));
  return std::nullopt;
}

// Integers beyond 2^53 may be rounded to the nearest double. Booleans are refused, and text is too
// unless acceptText is set.
std::optional<double> ToFloat(const TFieldValue& value, bool acceptText) {
  if (const auto* v = std::get_if<int64_t>(&value)) return static_cast<double>(*v);
  if (const auto* v = std::get_if<uint64_t>(&value)) return static_cast<double>(*v);
  if (const auto* v = std::get_if<double>(&value)) return *v;
  if (const auto* v = std::get_if<std::string>(&value); v && acceptText) {
    return ParseNumber<double>(TrimSpaces(*v));
  }
  return std::nullopt;
}

// Takes a boolean or the words True and False in any case; numbers are refused, even 0 and 1.
std::optional<bool> ToBoolean(const TFieldValue& value) {
  if (const auto* v = std::get_if<bool>(&value)) return *v;
  if (const auto* v = std::get_if<std::string>(&value)) {
    const std::string_view text = TrimSpaces(*v);
    if (SameName(text, "True")) return true;
    if (SameName(text, "False")) return false;
  }
  return std::nullopt;
}

// The value as the field's type holds it.
TFieldValue Convert(const TFieldValue& value, const TField& field) {
  if (std::holds_alternative<std::monostate>(value)) return value;
  // Comes before the test for empty text, so a String field keeps "" as a text distinct from null,
  // and keeps surrounding spaces. A number is stored as its text: 42 becomes "42".
  if (field.DataType() == TFieldType::String) return ValueText(value);
  // An empty text is no value.
  if (const auto* text = std::get_if<std::string>(&value); text && TrimSpaces(*text).empty()) {
    return std::monostate();
  }
  std::optional<TFieldValue> converted;
  switch (field.DataType()) {
    case TFieldType::Integer:
      if (auto v = ToInteger<int64_t>(value)) converted = *v;
      break;
    case TFieldType::Unsigned:
      if (auto v = ToInteger<uint64_t>(value)) converted = *v;
      break;
    case TFieldType::Float:
      if (auto v = ToFloat(value, true)) converted = *v;
      break;
    // Dates have no text form at this level: windows convert them.
    case TFieldType::DateTime:
      if (auto v = ToFloat(value, false)) converted = *v;
      break;
    case TFieldType::Boolean:
      if (auto v = ToBoolean(value)) converted = *v;
      break;
    case TFieldType::String:
      break;
  }
  // Still empty when the value did not fit or had the wrong kind; null has already been returned
  // above, so it does not end here.
  if (!converted) RaiseInvalid(value, field);
  return *converted;
}

}  // namespace

TField::TField(TDataSet& dataSet, int index, std::string name, TFieldType type, int size)
    : dataSet_(dataSet), index_(index), name_(std::move(name)), type_(type), size_(size) {}

TFieldValue TField::Value() const { return dataSet_.ValueAt(index_); }

// Works only while a record is being edited or inserted. Conversion and range check come before
// PendingValue, so a refused value leaves both the pending value and its changed flag as they
// were.
void TField::SetValue(const TFieldValue& value) {
  if (dataSet_.State() == TDataSetState::Browse) {
    throw EDataSetError("Dataset not in edit or insert mode");
  }
  TFieldValue converted = Convert(value, *this);
  // Only signed integers are held to the bounds; null and the other types pass by.
  if (const auto* v = std::get_if<int64_t>(&converted); v && (*v < minValue_ || *v > maxValue_)) {
    throw EDataSetError(std::to_string(*v) + " is not a valid value for field '" + name_ +
                        "'. The allowed range is " + std::to_string(minValue_) + " to " +
                        std::to_string(maxValue_));
  }
  dataSet_.PendingValue(index_) = std::move(converted);
}

std::string TField::AsString() const { return ValueText(Value()); }

// The bounds apply to later SetValue calls; values already stored are not checked again.
void TField::SetBounds(int64_t minValue, int64_t maxValue) {
  minValue_ = minValue;
  maxValue_ = maxValue;
}

// Names must be unique regardless of ASCII case. Each field is allocated separately, so a
// reference returned here stays good when more fields are added, until ClearFields.
TField& TDataSet::AddField(std::string name, TFieldType type, int size) {
  if (FieldByName(name) != nullptr) throw EDataSetError("Duplicate field name '" + name + "'");
  fields_.push_back(std::make_unique<TField>(*this, FieldCount(), std::move(name), type, size));
  // Every row gets a null cell for the new field, since Cell indexes a row without checking the
  // field. An open pending record is widened likewise.
  for (TRow& row : rows_) row.emplace_back();
  if (state_ != TDataSetState::Browse) {
    pending_.emplace_back();
    changed_.push_back(false);
  }
  return *fields_.back();
}

TField* TDataSet::FieldByName(std::string_view name) const {
  for (const auto& field : fields_) {
    if (SameName(field->FieldName(), name)) return field.get();
  }
  return nullptr;
}

// Starts a record of nulls, after storing any open change. Values that NewRecord puts into the row
// do not set changed flags, so Post names only fields assigned through SetValue. The state changes
// last, so an exception from the source leaves no half-open insert.
void TDataSet::Append() {
  Post();
  pending_.assign(fields_.size(), TFieldValue());
  changed_.assign(fields_.size(), false);
  if (source_ != nullptr) source_->NewRecord(pending_);
  state_ = TDataSetState::Insert;
}

void TDataSet::Edit() {
  // Returning early keeps a second Edit from posting the changes made so far.
  if (state_ == TDataSetState::Edit) return;
  Post();
  if (current_ < 0 || static_cast<size_t>(current_) >= RowCount()) {
    throw EDataSetError("Cannot edit: the data set has no current record");
  }
  pending_ = ReadRow(current_);
  changed_.assign(fields_.size(), false);
  // The key is taken when editing starts, so Update names the record by it and not by a row number
  // that may have shifted meanwhile.
  if (source_ != nullptr) editKey_ = source_->RecordKey(current_);
  editing_ = current_;
  state_ = TDataSetState::Edit;
}

// Stores the open change and returns to browsing, then settles the cursor before telling
// listeners. Does nothing while browsing, which lets every move call it freely.
void TDataSet::Post() {
  if (state_ == TDataSetState::Browse) return;
  long posted = editing_;
  if (source_ != nullptr) {
    // A refusal leaves the change pending, to be mended or cancelled.
    std::vector<int> changed;
    // The source gets the indexes of assigned fields along with the whole row: flags {false, true,
    // true} give {1, 2}.
    for (size_t k = 0; k < changed_.size(); ++k) {
      if (changed_[k]) changed.push_back(static_cast<int>(k));
    }
    posted = state_ == TDataSetState::Insert ? source_->Insert(changed, pending_)
                                             : source_->Update(editKey_, changed, pending_);
    // A negative answer names no row, so the cursor stays where it was if that row still shows.
    if (posted < 0) posted = current_;
  } else if (state_ == TDataSetState::Insert) {
    rows_.push_back(std::move(pending_));
    posted = static_cast<long>(rows_.size()) - 1;
  } else {
    rows_[editing_] = std::move(pending_);
  }
  pending_.clear();
  changed_.clear();
  editing_ = -1;
  // Must be set before First below, which calls Post again; in Browse that inner call returns at
  // once.
  state_ = TDataSetState::Browse;
  if (posted >= 0 && static_cast<size_t>(posted) < RowCount() && Shows(posted)) {
    current_ = posted;
    eof_ = false;
  } else {
    // The stored row is out of range or hidden by the filter, so the cursor goes to the first
    // shown row.
    First();
  }
  if (OnRecordsChanged) OnRecordsChanged();
}

// Drops the pending row without touching stored rows or the cursor.
void TDataSet::Cancel() {
  pending_.clear();
  changed_.clear();
  editing_ = -1;
  state_ = TDataSetState::Browse;
}

void TDataSet::First() {
  Post();
  current_ = NextShown(0);
  eof_ = current_ < 0;
  bof_ = true;
}

void TDataSet::Next() {
  Post();
  if (current_ < 0) {
    eof_ = true;
    return;
  }
  const long next = NextShown(current_ + 1);
  if (next < 0) {
    // The cursor stays on the last shown record; only the flag tells the caller that the end was
    // passed.
    eof_ = true;
  } else {
    current_ = next;
    bof_ = false;
  }
}

// With a source this counts all its records, whatever the filters; local rows are counted only if
// shown.
int TDataSet::RecordCount() const {
  if (source_ != nullptr) return StoredCount();
  int count = 0;
  for (size_t row = 0; row < rows_.size(); ++row) count += Shows(row) ? 1 : 0;
  return count;
}

// One-based position among shown rows, or 0 with no current record. With row 1 of rows 0 to 3
// hidden, row 3 is number 3. Each call tests the filter on every row up to the cursor.
int TDataSet::RecNo() const {
  if (current_ < 0) return 0;
  int position = 0;
  for (long row = 0; row <= current_; ++row) position += Shows(row) ? 1 : 0;
  return position;
}

bool TDataSet::SetRecNo(int recNo) {
  Post();
  if (recNo < 1) return false;
  int position = 0;
  for (size_t row = 0, count = RowCount(); row < count; ++row) {
    // Hidden rows skip the increment, so the count matches RecNo. If recNo exceeds the shown rows,
    // the search leaves the cursor alone.
    if (!Shows(row) || ++position < recNo) continue;
    current_ = static_cast<long>(row);
    eof_ = false;
    return true;
  }
  return false;
}

void TDataSet::SetFilter(TFilterPredicate filter) {
  // Stores the open change while the old filter still applies, then First finds a row that passes
  // the new one.
  Post();
  filter_ = std::move(filter);
  First();
}

// A row must pass the predicate whenever one is set, and the filter text and event only when
// filtered_ is on.
bool TDataSet::Shows(TBookmark row) const {
  if (!filter_ && !filtered_) return true;
  // Restores the probe however the predicate returns.
  struct TProbe {
    long& probe;
    long saved;
    ~TProbe() { probe = saved; }
  } restore{probe_, probe_};
  // From here field reads inside the predicate or event give this row's stored values, even while
  // another record is being edited.
  probe_ = row;
  if (filter_ && !filter_(*this)) return false;
  if (!filtered_) return true;
  bool accept = FilterTextAccepts();
  // The event receives the filter text's verdict and may reverse it either way.
  if (OnFilterRecord) OnFilterRecord(*this, accept);
  return accept;
}

// The search includes the starting row itself; callers add 1 to go past it.
long TDataSet::NextShown(size_t row) const {
  for (const size_t count = RowCount(); row < count; ++row) {
    if (Shows(static_cast<long>(row))) return static_cast<long>(row);
  }
  return -1;
}

// The order matters: a row under filter test comes first, then the pending record, then the
// current one. Reading pending values first would judge every row by the record being edited.
TFieldValue TDataSet::ValueAt(int field) const {
  if (probe_ >= 0) return Cell(probe_, field);
  if (state_ != TDataSetState::Browse) return pending_[field];
  return Cell(current_, field);
}

// Marks the field as changed even if the value assigned equals the old one. There must be an open
// record, or the index has nothing to point at.
TFieldValue& TDataSet::PendingValue(int field) {
  changed_[field] = true;
  return pending_[field];
}

size_t TDataSet::RowCount() const {
  return source_ != nullptr ? static_cast<size_t>(source_->Count()) : rows_.size();
}

// A row out of range reads as null, so fields are readable on an empty data set. The field index
// is not checked.
TFieldValue TDataSet::Cell(long row, int field) const {
  if (row < 0 || static_cast<size_t>(row) >= RowCount()) return TFieldValue();
  if (source_ != nullptr) return source_->Value(static_cast<int>(row), field);
  return rows_[row][field];
}

// Copies a row for editing; a local row number must be valid, which Edit checks first.
TDataSet::TRow TDataSet::ReadRow(long row) const {
  if (source_ == nullptr) return rows_[row];
  TRow values;
  values.reserve(fields_.size());
  for (int field = 0; field < FieldCount(); ++field) values.push_back(Cell(row, field));
  return values;
}

void TDataSet::SetRecordSource(TRecordSource* source) {
  // Cancels instead of posting, because First would otherwise send the open change to the new
  // source.
  Cancel();
  source_ = source;
  First();
}

int TDataSet::StoredCount() const { return static_cast<int>(RowCount()); }

// During an insert this only abandons the new record. During an edit the changes are dropped and
// the stored record is removed.
void TDataSet::Delete() {
  if (state_ == TDataSetState::Insert) {
    Cancel();
    return;
  }
  Cancel();
  if (current_ < 0 || static_cast<size_t>(current_) >= RowCount()) {
    throw EDataSetError("Cannot perform this operation on an empty dataset");
  }
  if (source_ != nullptr) {
    source_->Remove(static_cast<int>(current_));
  } else {
    rows_.erase(rows_.begin() + current_);
  }
  // Erasing a local row moves the next one into its place, so the search starts at the same
  // number. With A, B, C, deleting B leaves the cursor on C at row 1; deleting C then finds
  // nothing there and falls back to A.
  const long next = NextShown(current_);
  current_ = next >= 0 ? next : PriorShown(current_ - 1);
  eof_ = current_ < 0;
  bof_ = current_ < 0;
  if (OnRecordsChanged) OnRecordsChanged();
}

long TDataSet::PriorShown(long row) const {
  // Clamps a number past the end to the last row; with no rows it becomes -1 and the loop does not
  // run.
  row = std::min(row, static_cast<long>(RowCount()) - 1);
  for (; row >= 0; --row) {
    if (Shows(row)) return row;
  }
  return -1;
}

// Without an earlier shown record the cursor stays and only the flag is set, mirroring Next.
void TDataSet::Prior() {
  Post();
  const long prior = current_ < 0 ? -1 : PriorShown(current_ - 1);
  if (prior < 0) {
    bof_ = true;
  } else {
    current_ = prior;
    eof_ = false;
  }
}

void TDataSet::Last() {
  Post();
  current_ = PriorShown(static_cast<long>(RowCount()) - 1);
  // Standing on the last record is not yet the end; Next sets the flag when it finds nothing
  // further.
  eof_ = current_ < 0;
  bof_ = current_ < 0;
}

// Brings the cursor back to a shown row after rows changed, without posting or dropping an open
// edit. A row number that still shows is kept; otherwise the next shown row is taken, then the
// last one before it.
void TDataSet::Refresh() {
  if (current_ < 0 || static_cast<size_t>(current_) >= RowCount() || !Shows(current_)) {
    const long next = current_ < 0 ? NextShown(0) : NextShown(current_);
    current_ = next >= 0 ? next : PriorShown(static_cast<long>(RowCount()) - 1);
  }
  eof_ = current_ < 0;
  if (current_ < 0) bof_ = true;
  if (OnRecordsChanged) OnRecordsChanged();
}

// Checks the range only, not whether the filter shows the row. A bookmark is a row number, so
// deleting an earlier row makes it refer to a different record.
bool TDataSet::BookmarkValid(TBookmark bookmark) const {
  return bookmark >= 0 && static_cast<size_t>(bookmark) < RowCount();
}

void TDataSet::GotoBookmark(TBookmark bookmark) {
  // Posting can change the number of rows, so it comes before the check.
  Post();
  if (!BookmarkValid(bookmark)) throw EDataSetError("Record not found");
  current_ = bookmark;
  eof_ = false;
  bof_ = false;
}

// Reads the stored value, so changes pending on that record are not seen.
TFieldValue TDataSet::FieldValueAt(TBookmark record, int field) const {
  return Cell(record, field);
}

std::vector<TField*> TDataSet::FieldList(std::string_view names) const {
  std::vector<TField*> list;
  while (true) {
    // Without a further semicolon the end is the text's length, which marks the last name. "Bank;
    // Desk" gives Bank and Desk; a trailing semicolon adds a lookup of the empty name.
    const size_t end = std::min(names.find(';'), names.size());
    const std::string_view name = TrimSpaces(names.substr(0, end));
    TField* field = FieldByName(name);
    if (field == nullptr) throw EDataSetError("Field '" + std::string(name) + "' not found");
    list.push_back(field);
    if (end == names.size()) return list;
    names.remove_prefix(end + 1);
  }
}

// Returns the first shown row whose fields all match, or -1, without moving the cursor. Unknown
// field names and a wrong number of values raise.
long TDataSet::Find(std::string_view keyFields, const std::vector<TFieldValue>& keyValues,
                    TLocateOptions options) const {
  const std::vector<TField*> fields = FieldList(keyFields);
  if (fields.size() != keyValues.size()) {
    throw EDataSetError("Locate: " + std::to_string(fields.size()) + " key fields but " +
                        std::to_string(keyValues.size()) + " values");
  }
  // Each key as its field holds it; a key that no value of the field can equal matches nothing.
  std::vector<std::optional<TFieldValue>> keys;
  for (size_t k = 0; k < fields.size(); ++k) {
    try {
      keys.emplace_back(Convert(keyValues[k], *fields[k]));
    } catch (const EDataSetError&) {
      return -1;
    }
  }
  const auto fold = [&](std::string text) {
    if (options.CaseInsensitive) {
      for (char& c : text) c = AsciiUpper(c);
    }
    return text;
  };
  for (long row = NextShown(0); row >= 0; row = NextShown(row + 1)) {
    bool match = true;
    for (size_t k = 0; k < fields.size() && match; ++k) {
      const TFieldValue value = Cell(row, fields[k]->Index());
      if (fields[k]->DataType() != TFieldType::String) {
        // Variants are equal only if they hold the same type, which is why keys were converted
        // first: the text "5" finds 5 in an Integer field. Null equals null.
        match = value == *keys[k];
        continue;
      }
      const auto* text = std::get_if<std::string>(&value);
      const auto* key = std::get_if<std::string>(&*keys[k]);
      if (text == nullptr || key == nullptr) {
        // A null key matches only a null text, not an empty one.
        match = text == nullptr && key == nullptr;
        continue;
      }
      std::string shown = *text;
      // Cuts the stored text to the key's length, so "Lon" finds "London"; an empty key then
      // matches any text that is not null.
      if (options.PartialKey && key->size() < shown.size()) shown.resize(key->size());
      match = fold(std::move(shown)) == fold(*key);
    }
    if (match) return row;
  }
  return -1;
}

bool TDataSet::Locate(std::string_view keyFields, const std::vector<TFieldValue>& keyValues,
                      TLocateOptions options) {
  // Find reads stored rows only, so an open change must be stored first to be found. Posting may
  // move the cursor even if the search then fails.
  Post();
  const long found = Find(keyFields, keyValues, options);
  if (found < 0) return false;
  current_ = found;
  eof_ = false;
  bof_ = false;
  return true;
}

// Reads fields of the matching record without moving the cursor to it; text keys must match in
// full and in case. No match gives nullopt, whereas a matching record with empty fields gives
// nulls.
std::optional<std::vector<TFieldValue>> TDataSet::Lookup(std::string_view keyFields,
                                                         const std::vector<TFieldValue>& keyValues,
                                                         std::string_view resultFields) {
  Post();
  // Resolved before the search, so an unknown result field raises even when no record matches.
  const std::vector<TField*> results = FieldList(resultFields);
  const long found = Find(keyFields, keyValues, {});
  if (found < 0) return std::nullopt;
  std::vector<TFieldValue> values;
  for (const TField* field : results) values.push_back(Cell(found, field->Index()));
  return values;
}

void TDataSet::SetFilterText(std::string text) {
  // An unchanged text returns early and leaves an open edit and the cursor alone.
  if (text == filterText_) return;
  filterText_ = std::move(text);
  FilterTextChanged();
}

void TDataSet::SetFilterOptions(uint8_t options) {
  if (options == filterOptions_) return;
  filterOptions_ = options;
  FilterTextChanged();
}

void TDataSet::SetFiltered(bool filtered) {
  // The open change is stored under the old setting, before the set of shown rows changes.
  Post();
  filtered_ = filtered;
  First();
  if (OnRecordsChanged) OnRecordsChanged();
}

// Destroys the field objects, so pointers from FieldByName and references from AddField become
// invalid. The open change is dropped first, because its values are laid out by the old fields.
// The record source stays set.
void TDataSet::ClearFields() {
  Cancel();
  fields_.clear();
  rows_.clear();
  current_ = -1;
  eof_ = true;
  bof_ = true;
}
