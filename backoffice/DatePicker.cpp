#include "backoffice/DatePicker.h"

#include <QLocale>
#include <cmath>

namespace {

// Day 0 of TDateTime.
const QDate kEpoch(1899, 12, 30);

}  // namespace

QDateEdit* NamedDatePicker(const char* name, const QString& format, QWidget* parent) {
  auto* picker = new QDateEdit(parent);
  picker->setObjectName(QString::fromLatin1(name));
  picker->setLocale(QLocale::c());
  picker->setDisplayFormat(format);
  picker->setCalendarPopup(true);
  return picker;
}

QDate ToQDate(TDateTime value) { return kEpoch.addDays(static_cast<qint64>(std::floor(value))); }

TDateTime FromQDate(const QDate& date) { return static_cast<TDateTime>(kEpoch.daysTo(date)); }

TDateTime PickerDate(const QDateEdit& picker) { return FromQDate(picker.date()); }

void SetPickerDate(QDateEdit& picker, TDateTime value) { picker.setDate(ToQDate(value)); }
