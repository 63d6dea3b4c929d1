#pragma once

// The fields the filter language's tests and fuzz target filter on: one of each kind a filter
// compares, named as the tests' filter texts name them.

#include "platform/DataSet.h"

inline void AddFilterFields(TDataSet& dataSet) {
  dataSet.AddField("Name", TFieldType::String, 20);
  dataSet.AddField("Amount", TFieldType::Float);
  dataSet.AddField("a", TFieldType::Integer);
  dataSet.AddField("b", TFieldType::Integer);
  dataSet.AddField("c", TFieldType::Integer);
  dataSet.AddField("Id", TFieldType::Integer).SetBounds(0, 4294967295);
  dataSet.AddField("Deleted", TFieldType::Boolean);
  dataSet.AddField("When", TFieldType::DateTime);
}
