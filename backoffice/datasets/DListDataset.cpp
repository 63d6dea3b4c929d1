#include "backoffice/datasets/DListDataset.h"

#include <cstdint>
#include <limits>
#include <string>
#include <type_traits>

#include "desktop/RecordEdits.h"
#include "framework/records/MemberAccess.h"
#include "framework/records/Record.h"
#include "platform/MessageBox.h"

namespace {

// Shown width of String fields, in characters.
constexpr int kStringDisplayWidth = 25;

const TSerializableClass* RecordClassOf(const TClientDList& list) {
  if (!list.IsWrapped) return &list.ElemClass();
  if (list.LocalClassId == 0 || list.LocalClassId > UINT16_MAX) return nullptr;
  return FindSerializableClass(static_cast<uint16_t>(list.LocalClassId));
}

// The member's value as its field holds it; every whole-number member fits an integer field, a
// ULONG zero-extended.
TFieldValue MemberValue(const TSerializable& object, const TMemberRow& row) {
  return VisitMemberValue(object, row, [](const auto& member) -> TFieldValue {
    using V = std::decay_t<decltype(member)>;
    if constexpr (std::is_same_v<V, std::string> || std::is_same_v<V, bool> ||
                  std::is_same_v<V, double>) {
      return member;
    } else {
      return static_cast<int64_t>(member);
    }
  });
}

}  // namespace

TDListDataset::TDListDataset()
    : filter_(*this), refresh_(std::make_unique<TCoalescedCall>([this] { Follow(); })) {}

TDListDataset::~TDListDataset() {
  // The view first: no list callback may reach a data set being taken apart.
  view_.reset();
  CloseCursor();
}

void TDListDataset::SetDList(TSerializable* list) {
  auto* clientList = dynamic_cast<TClientDList*>(list);
  if (list != nullptr && clientList == nullptr) {
    throw EDataSetError(std::string("Class ") + list->ClassName() +
                        " is Not derived from TClientDList / TServerDList");
  }
  const TSerializableClass* itemClass = nullptr;
  std::unique_ptr<TSerializable> sample;
  if (clientList != nullptr) {
    itemClass = RecordClassOf(*clientList);
    if (itemClass != nullptr) sample = itemClass->Create();
    if (sample == nullptr || sample->Members() == nullptr) {
      const std::string name =
          itemClass != nullptr ? itemClass->ClassName : std::to_string(clientList->LocalClassId);
      throw EDataSetError("Class " + name + " not derived from TObject");
    }
  }
  const bool wasActive = active_;
  CloseCursor();
  view_.reset();
  list_ = clientList;
  itemClass_ = itemClass;
  table_ = sample != nullptr ? sample->Members() : nullptr;
  if (list_ == nullptr) return;
  view_ = list_->CreateView();
  const auto changed = [this](TSerializableEvent& event, TSerializable* elem, bool now) {
    if (event && list_ != nullptr) event(*list_, *elem);
    if (now) {
      Follow();
    } else {
      // The element leaves the list after the views are told.
      refresh_->Request();
    }
  };
  view_->OnElemAdded = [this, changed](TDListView*, TSerializable* e) {
    changed(OnSerObjectAdd, e, true);
  };
  view_->OnElemUpdated = [this, changed](TDListView*, TSerializable* e) {
    changed(OnSerObjectUpdate, e, true);
  };
  view_->OnElemDeleted = [this, changed](TDListView*, TSerializable* e) {
    changed(OnSerObjectDelete, e, false);
  };
  view_->OnListFreed = [this](TDListView*) { ListFreed(); };
  view_->SetOnLoaded([this](TDListView*) {
    if (OnSerObjectList && list_ != nullptr) OnSerObjectList(*list_);
    Follow();
  });
  if (wasActive) Open();
}

void TDListDataset::Open() {
  if (active_) return;
  if (list_ == nullptr || table_ == nullptr) throw EDataSetError("No list bound to the data set");
  members_.clear();
  for (const TMemberRow& row : table_->Rows()) {
    if (row.ValueKind == TMemberKind::Object || row.ValueKind == TMemberKind::DontSerialize) {
      continue;
    }
    const std::string name = std::string("Prop_") + row.Name;
    TField* field = nullptr;
    switch (row.ValueKind) {
      case TMemberKind::ULong:
        field = &AddField(name, TFieldType::Integer);
        field->SetBounds(0, std::numeric_limits<uint32_t>::max());
        break;
      case TMemberKind::Long:
        field = &AddField(name, TFieldType::Integer);
        field->SetBounds(std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
        break;
      case TMemberKind::UShort:
        field = &AddField(name, TFieldType::Integer);
        field->SetBounds(0, std::numeric_limits<uint16_t>::max());
        break;
      case TMemberKind::Int64:
        field = &AddField(name, TFieldType::Integer);
        break;
      case TMemberKind::String:
        field = &AddField(name, TFieldType::String, StringWidth);
        field->SetDisplayWidth(kStringDisplayWidth);
        break;
      case TMemberKind::Bit:
      case TMemberKind::Boolean:
        field = &AddField(name, TFieldType::Boolean);
        break;
      case TMemberKind::DateTime:
        field = &AddField(name, TFieldType::DateTime);
        break;
      case TMemberKind::Object:
      case TMemberKind::DontSerialize:
        break;
    }
    members_.push_back(&row);
  }
  active_ = true;
  // The compiled nodes name the fields just dropped.
  filter_.SetText(filter_.Text());
  SetRecordSource(this);
  Refresh();
}

void TDListDataset::Close() {
  CloseCursor();
  view_.reset();
  list_ = nullptr;
  itemClass_ = nullptr;
  table_ = nullptr;
  if (OnRecordsChanged) OnRecordsChanged();
}

void TDListDataset::CloseCursor() {
  if (!active_) return;
  active_ = false;
  SetRecordSource(nullptr);
  ClearFields();
  members_.clear();
  newObject_.reset();
  deleted_.clear();
}

void TDListDataset::Follow() {
  if (!active_) return;
  try {
    Refresh();
  } catch (const std::exception&) {
    // A refresh that fails leaves the data set as it was; the next change tries again.
  }
}

void TDListDataset::ListFreed() {
  // The elements go with the list: nothing may read them from now on.
  CloseCursor();
  list_ = nullptr;
  if (OnRecordsChanged) OnRecordsChanged();
}

bool TDListDataset::FilterTextAccepts() const {
  try {
    return filter_.Evaluate();
  } catch (const std::exception& e) {
    if (!filterErrorShown_) {
      filterErrorShown_ = true;
      // Queued: the error is found while records are being read, perhaps while a grid paints.
      TMessageBoxRequest box;
      box.Kind = TMessageBoxKind::Error;
      box.Text = e.what();
      PostMessageBox(std::move(box));
    }
    return false;
  }
}

void TDListDataset::FilterTextChanged() {
  if (!active_) return;
  Post();
  filter_.SetText(FilterText());
  filter_.SetOptions(FilterOptions());
  filterErrorShown_ = false;
  First();
  Refresh();
}

TSerializable* TDListDataset::Element(int record) const {
  if (list_ == nullptr || record < 0 || record >= list_->Count()) return nullptr;
  TSerializable* elem = list_->Items(record);
  // An element of another layout would be read as stray memory.
  return elem != nullptr && elem->Members() == table_ ? elem : nullptr;
}

int TDListDataset::Count() const { return active_ && list_ != nullptr ? list_->Count() : 0; }

TFieldValue TDListDataset::Value(int record, int field) const {
  const TSerializable* elem = Element(record);
  return elem != nullptr ? MemberValue(*elem, *members_[field]) : TFieldValue();
}

uint64_t TDListDataset::RecordKey(int record) const {
  const TSerializable* elem = Element(record);
  if (elem == nullptr) throw EDataSetError("Record not found");
  return list_->GetElemId(*elem);
}

void TDListDataset::Write(TSerializable& object, const std::vector<int>& changed,
                          const std::vector<TFieldValue>& values) const {
  for (const int field : changed) {
    const TFieldValue& value = values[field];
    VisitMemberValue(object, *members_[field], [&value](auto& member) {
      // No value gives the member's empty value.
      using V = std::decay_t<decltype(member)>;
      if constexpr (std::is_same_v<V, std::string> || std::is_same_v<V, bool> ||
                    std::is_same_v<V, double>) {
        const auto* v = std::get_if<V>(&value);
        member = v != nullptr ? *v : V();
      } else {
        // The field's bounds are the member's range, so the value fits.
        const auto* number = std::get_if<int64_t>(&value);
        member = number != nullptr ? static_cast<V>(*number) : V();
      }
    });
  }
}

int TDListDataset::Update(uint64_t key, const std::vector<int>& changed,
                          const std::vector<TFieldValue>& values) {
  // A linear walk: a key search would sort the list under the data set's positions.
  for (int record = 0; record < Count(); ++record) {
    const TSerializable* elem = Element(record);
    if (elem == nullptr || list_->GetElemId(*elem) != key) continue;
    // An edit that changed nothing asks nothing of the server.
    if (changed.empty()) return record;
    const std::unique_ptr<TSerializable> copy = elem->Clone();
    Write(*copy, changed, values);
    // The element changes with the server's notice, when the data set follows the list.
    SendEdit(*list_, *copy);
    return record;
  }
  throw EDataSetError("The record edited is no longer in the list");
}

void TDListDataset::NewRecord(std::vector<TFieldValue>& values) {
  std::unique_ptr<TSerializable> object = OnObjectCreate ? OnObjectCreate() : itemClass_->Create();
  if (object == nullptr || object->Members() != table_) {
    throw EDataSetError("The new record's object is not of the class " +
                        std::string(itemClass_->ClassName));
  }
  newObject_ = std::move(object);
  // The new object is read as an element would be.
  for (int field = 0; field < FieldCount(); ++field) {
    values[field] = MemberValue(*newObject_, *members_[field]);
  }
}

int TDListDataset::Insert(const std::vector<int>& changed, const std::vector<TFieldValue>& values) {
  if (newObject_ == nullptr) throw EDataSetError("No record is being appended");
  Write(*newObject_, changed, values);
  SendAdd(*list_, *newObject_);
  newObject_.reset();
  return -1;
}

void TDListDataset::Remove(int record) {
  TSerializable* elem = Element(record);
  if (elem == nullptr) throw EDataSetError("Record not found");
  list_->RemoveElem(elem);
  deleted_.emplace_back(elem);
}
