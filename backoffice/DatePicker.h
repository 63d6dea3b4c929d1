#pragma once

// The date pickers of the back office's dialogs: a QDateEdit that shows and reads its dates in the
// C locale (English month names, whatever the user's locale) with a calendar drop-down, and the
// one conversion between its QDate and a TDateTime's whole day. GUI thread only.

#include <QDate>
#include <QDateEdit>

#include "framework/DateTime.h"

// A picker named name (objectName) showing format ("dd-MMM-yy", "d-MMM-yyyy").
QDateEdit* NamedDatePicker(const char* name, const QString& format, QWidget* parent);
// The whole day of value as a QDate, and back (a whole day).
QDate ToQDate(TDateTime value);
TDateTime FromQDate(const QDate& date);
// The picker's date as a whole day, and setting it from a TDateTime (its time of day dropped).
TDateTime PickerDate(const QDateEdit& picker);
void SetPickerDate(QDateEdit& picker, TDateTime value);
