#pragma once

// One serializable object as one data-set record, both ways. The fields are named after the
// members (the XML element names); the caller defines them beforehand. GUI thread, like the data
// set.

#include <string>
#include <string_view>
#include <vector>

#include "framework/records/Serializable.h"
#include "platform/DataSet.h"

struct TMemberRow;

// Appends one record and assigns each member element of the object's XML form (empty tag) as text
// to the field of the element's name; nested objects and lists give ''. An element that has no
// field is skipped (its name added to skipped, when given) and the record is kept with the rest.
// When another step fails (no XML form, a text the field's type refuses) the pending record is
// cancelled and nothing is raised: the data set is left without the record. True when the record
// was stored.
bool SaveToDataSet(const TSerializable& object, TDataSet& dataSet,
                   std::vector<std::string>* skipped = nullptr);

// Sets each published member X (property "Prop_X") from the current record's field X where the
// data set has one. Flags take "Y" as True and "N" or "" as False; texts convert through the XML
// form's conversions, numbers and flags directly. A null field, or a value that does not convert,
// leaves its member unchanged and the next member is read.
void LoadFromDataSet(TSerializable& object, const TDataSet& dataSet);

// LoadFromDataSet prepared once for many records of one class from one data set: each published
// member's field is looked up when it is made, so Load reads the current record exactly as
// LoadFromDataSet would without looking anything up again. With only, just the members named
// there are read. The data set's fields must stay while it is used.
class TDataSetReader {
 public:
  TDataSetReader(const TSerializable& prototype, const TDataSet& dataSet,
                 const std::vector<std::string_view>& only = {});
  void Load(TSerializable& object) const;

 private:
  struct TBinding {
    const TField* Field;
    const TMemberRow* Row;
    bool IsFlag;
  };
  std::vector<TBinding> bindings_;
};
