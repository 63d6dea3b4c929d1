#include "backoffice/DatePicker.h"

#include <QLocale>
#include <QVariant>
#include <cmath>
#include <optional>

#include "desktop/DialogParts.h"
#include "desktop/KeptValues.h"
#include "framework/text/ShownValue.h"

namespace {

// Day 0 of TDateTime.
const QDate kEpoch(1899, 12, 30);
// The picker's lowest date stands for a value it cannot show or "none", and shows as text instead
// (QAbstractSpinBox's special value); the dates a picker shows begin a day later.
const QDate kNoShownDate(1, 1, 1);
const QDate kLastDate(9999, 12, 31);
// Where a picker keeps the value it was set to and what it showed for it.
constexpr const char* kStoredValue = "storedValue";
constexpr const char* kShownValue = "shownValue";

// value as the picker's date and time, when it lies in the days a picker shows.
std::optional<QDateTime> Showable(TDateTime value) {
  if (!std::isfinite(value) || value == 0) return std::nullopt;
  const std::optional<TDateTimeParts> p = TryDecodeDateTime(value);
  if (!p) return std::nullopt;
  const QDate date(p->Year, p->Month, p->Day);
  if (!date.isValid() || date <= kNoShownDate || date > kLastDate) return std::nullopt;
  return QDateTime(date, QTime(p->Hour, p->Minute, p->Second, p->Millisecond), Qt::UTC);
}

void Show(QDateTimeEdit& picker, TDateTime value, bool wholeDay) {
  picker.setMinimumDate(kNoShownDate);
  picker.setMaximumDate(kLastDate);
  std::optional<QDateTime> shown = Showable(value);
  if (shown && wholeDay) shown->setTime(QTime(0, 0));
  // A blank special text would not be drawn: one space shows the "none" of a zero date.
  picker.setSpecialValueText(shown ? QString()
                             : value == 0
                                 ? QStringLiteral(" ")
                                 : QString::fromLatin1(kUnshown.data(),
                                                       static_cast<int>(kUnshown.size())));
  picker.setDateTime(shown ? *shown : QDateTime(kNoShownDate, QTime(0, 0), Qt::UTC));
  picker.setProperty(kStoredValue, value);
  picker.setProperty(kShownValue, picker.dateTime());
  // "None" is an ordinary value: only a date the picker cannot show is one it keeps unshown.
  RememberShown(picker, !shown && value != 0);
}

// The stored value while the picker shows what it was set to.
std::optional<TDateTime> Untouched(const QDateTimeEdit& picker) {
  const QVariant stored = picker.property(kStoredValue);
  if (!stored.isValid() || picker.dateTime() != picker.property(kShownValue).toDateTime()) {
    return std::nullopt;
  }
  return stored.toDouble();
}

}  // namespace

QDateEdit* NamedDatePicker(const char* name, const QString& format, QWidget* parent) {
  auto* picker = Named(new QDateEdit(parent), name);
  picker->setLocale(QLocale::c());
  picker->setDisplayFormat(format);
  picker->setCalendarPopup(true);
  return picker;
}

QDate ToQDate(TDateTime value) { return kEpoch.addDays(static_cast<qint64>(std::floor(value))); }

TDateTime FromQDate(const QDate& date) { return static_cast<TDateTime>(kEpoch.daysTo(date)); }

TDateTime PickerDate(const QDateEdit& picker) {
  if (const std::optional<TDateTime> stored = Untouched(picker)) return *stored;
  return FromQDate(picker.date());
}

void SetPickerDate(QDateEdit& picker, TDateTime value) { Show(picker, value, true); }

TDateTime PickerDateTime(const QDateTimeEdit& picker) {
  if (const std::optional<TDateTime> stored = Untouched(picker)) return *stored;
  const QDateTime value = picker.dateTime();
  const QDate date = value.date();
  const QTime time = value.time();
  return EncodeDateTime({date.year(), date.month(), date.day(), time.hour(), time.minute(),
                         time.second(), time.msec()});
}

void SetPickerDateTime(QDateTimeEdit& picker, TDateTime value) { Show(picker, value, false); }

bool PickerKeepsUnshown(const QDateTimeEdit& picker) {
  const std::optional<TDateTime> stored = Untouched(picker);
  return stored && !Showable(*stored);
}
