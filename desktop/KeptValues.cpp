#include "desktop/KeptValues.h"

#include <QAbstractSpinBox>
#include <QByteArray>
#include <QCheckBox>
#include <QDateTimeEdit>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QRadioButton>
#include <QVariant>

#include "desktop/ShownText.h"
#include "framework/text/ShownValue.h"
#include "framework/text/TextConvert.h"
#include "platform/MessageBox.h"
#include "platform/WinText.h"

namespace {

// Where a control keeps what it showed, whether that was a stand-in, the field's name and, for a
// line edit, the stored bytes.
constexpr const char* kKeptShown = "keptShown";
constexpr const char* kKeptUnshown = "keptUnshown";
constexpr const char* kKeptField = "keptField";
constexpr const char* kKeptText = "keptText";
constexpr const char* kKeptValue = "keptValue";

QString UnshownMark() {
  return QString::fromLatin1(kUnshown.data(), static_cast<int>(kUnshown.size()));
}

// What control shows, as one comparable value.
QVariant ShownState(const QWidget& control) {
  if (const auto* edit = qobject_cast<const QLineEdit*>(&control)) return edit->text();
  if (const auto* combo = qobject_cast<const QComboBox*>(&control)) {
    return QStringList{QString::number(combo->currentIndex()), combo->currentText()};
  }
  if (const auto* picker = qobject_cast<const QDateTimeEdit*>(&control)) {
    return picker->dateTime();
  }
  if (const auto* spin = qobject_cast<const QAbstractSpinBox*>(&control)) return spin->text();
  if (const auto* check = qobject_cast<const QCheckBox*>(&control)) {
    return static_cast<int>(check->checkState());
  }
  // A check list: its entries, each with its tick.
  if (const auto* list = qobject_cast<const QListWidget*>(&control)) {
    QStringList entries;
    for (int i = 0; i < list->count(); ++i) {
      const QListWidgetItem& item = *list->item(i);
      entries.append(QString::number(static_cast<int>(item.checkState())) + item.text());
    }
    return entries;
  }
  // A group of radio buttons: which of them are checked.
  if (const auto* group = qobject_cast<const QGroupBox*>(&control)) {
    QString checked;
    for (const QRadioButton* button : group->findChildren<QRadioButton*>()) {
      checked += button->isChecked() ? QLatin1Char('1') : QLatin1Char('0');
    }
    return checked;
  }
  return {};
}

// A text a box would not show truly: a line break, or a control character (a tab too, which it
// paints as a blank; a byte Windows-1252 leaves undefined reads as one) that it would paint as an
// empty box. What a shown text leaves out (desktop/ShownText.h) is exactly what a box cannot hold.
bool HoldsUnshowable(const QString& text) { return !IsDrawableLine(text); }

// The label of control in a form layout of window, without its mnemonic and colon.
QString FormLabel(const QWidget& window, const QWidget& control) {
  for (const QFormLayout* form : window.findChildren<QFormLayout*>()) {
    if (const auto* label =
            qobject_cast<const QLabel*>(form->labelForField(const_cast<QWidget*>(&control)))) {
      QString text = label->text();
      text.remove(QLatin1Char('&'));
      if (text.endsWith(QLatin1Char(':'))) text.chop(1);
      text = text.trimmed();
      if (!text.isEmpty()) return text;
    }
  }
  return {};
}

}  // namespace

void RememberShown(QWidget& control, bool unshown, const QString& field) {
  control.setProperty(kKeptShown, ShownState(control));
  control.setProperty(kKeptUnshown, unshown);
  if (!field.isEmpty()) NameField(control, field);
}

void NameField(QWidget& control, const QString& field) { control.setProperty(kKeptField, field); }

bool ShowsAsRemembered(const QWidget& control) {
  const QVariant shown = control.property(kKeptShown);
  return shown.isValid() && shown == ShownState(control);
}

bool KeepsUnshown(const QWidget& control) {
  return control.property(kKeptUnshown).toBool() && ShowsAsRemembered(control);
}

void ShowKeptText(QLineEdit& box, const std::string& stored, const QString& field) {
  const QString text = FromCp1252(stored);
  SetEditText(box, text);
  const bool holds = box.text() == text && !HoldsUnshowable(text) && ToCp1252(text) == stored;
  if (!holds) SetEditText(box, UnshownMark());
  box.setProperty(kKeptText, QByteArray(stored.data(), static_cast<qsizetype>(stored.size())));
  RememberShown(box, !holds, field);
}

void ShowKeptTrimmedText(QLineEdit& box, const std::string& stored, const QString& field) {
  ShowKeptText(box, stored, field);
  if (KeepsUnshown(box)) return;
  SetEditText(box, FromCp1252(Trim(stored)));
  RememberShown(box, false);
}

void ShowKeptNumberText(QLineEdit& box, const std::string& stored, const QString& field) {
  ShowKeptTrimmedText(box, stored, field);
  if (KeepsUnshown(box) || !NamesNonFinite(stored)) return;
  SetEditText(box, UnshownMark());
  RememberShown(box, true, field);
}

std::string KeptText(const QLineEdit& box) {
  const QVariant stored = box.property(kKeptText);
  if (stored.isValid() && ShowsAsRemembered(box)) return stored.toByteArray().toStdString();
  return ToCp1252(box.text());
}

void ShowKeptItem(QComboBox& box, int index, bool none, const QString& field) {
  const bool unshown = index < 0 && !none;
  box.setPlaceholderText(unshown ? UnshownMark() : QString());
  box.setCurrentIndex(index);
  RememberShown(box, unshown, field);
}

void KeepValue(QWidget& control, const QVariant& stored) {
  control.setProperty(kKeptValue, stored);
}

QVariant KeptValue(const QWidget& control) {
  return ShowsAsRemembered(control) ? control.property(kKeptValue) : QVariant();
}

QStringList KeptFields(const QWidget& window) {
  QStringList fields;
  for (const QWidget* control : window.findChildren<QWidget*>()) {
    if (!KeepsUnshown(*control)) continue;
    QString field = control->property(kKeptField).toString();
    if (field.isEmpty()) field = FormLabel(window, *control);
    if (const auto* group = qobject_cast<const QGroupBox*>(control); field.isEmpty() && group) {
      field = group->title();
    }
    if (const auto* check = qobject_cast<const QCheckBox*>(control); field.isEmpty() && check) {
      field = check->text().remove(QLatin1Char('&')).trimmed();
    }
    if (field.isEmpty()) field = control->objectName();
    if (!fields.contains(field)) fields.append(field);
  }
  return fields;
}

void TellKeptFields(const QWidget& window) { TellKeptFields(KeptFields(window)); }

void TellKeptFields(const QStringList& fields) {
  if (fields.isEmpty()) return;
  ShowNoticeBox("Kept as they were, as this window cannot show them: " +
                ToCp1252(fields.join(QStringLiteral(", "))));
}
