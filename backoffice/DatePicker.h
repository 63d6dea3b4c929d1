#pragma once

// The date pickers of the back office's dialogs: a QDateEdit that shows and reads its dates in the
// C locale (English month names, whatever the user's locale) with a calendar drop-down, and the
// one conversion between its QDate and a TDateTime's whole day. GUI thread only.
//
// A picker set from a record's value holds that value: read back while it still shows what it
// was set to, it gives the value as stored (its time of day, a date it cannot show), so a Save
// without an edit writes back what the server sent. A value the picker cannot show (no date in
// years 1 to 9999, NaN, the infinities) reads "??"; the zero date, "none", shows blank. Only a
// date the user picks replaces the stored value.

#include <QDate>
#include <QDateEdit>
#include <QDateTimeEdit>

#include "framework/text/DateTime.h"

// A picker named name (objectName) showing format ("dd-MMM-yy", "d-MMM-yyyy").
QDateEdit* NamedDatePicker(const char* name, const QString& format, QWidget* parent);
// The whole day of value as a QDate, and back (a whole day).
QDate ToQDate(TDateTime value);
TDateTime FromQDate(const QDate& date);
// The picker's date as a whole day (the stored value while the picker shows what it was set to),
// and setting it from a TDateTime (shown without its time of day).
TDateTime PickerDate(const QDateEdit& picker);
void SetPickerDate(QDateEdit& picker, TDateTime value);
// The same for a picker of date and time, to the millisecond.
TDateTime PickerDateTime(const QDateTimeEdit& picker);
void SetPickerDateTime(QDateTimeEdit& picker, TDateTime value);
// Whether the picker holds a stored value it shows as no date ("??", or blank for none), the user
// having picked nothing.
bool PickerKeepsUnshown(const QDateTimeEdit& picker);
