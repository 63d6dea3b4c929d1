/*
 * Builds the named controls that dialogs share and keeps the deleted-record mark. The mark is a
 * dynamic property on the dialog: MarkRecordDeleted sets it and adds a red line,
 * SaveRefusedAsDeleted only reads it, and ClearRecordDeleted removes both, after which the dialog
 * can be marked again.
 */
#include "desktop/DialogParts.h"

#include <QBoxLayout>
#include <QVariant>

#include "desktop/SlotGuards.h"
#include "platform/MessageBox.h"
#include "platform/WinText.h"

QPushButton* NamedButton(const char* name, const QString& text, QWidget* parent) {
  return Named(new QPushButton(text, parent), name);
}

QLabel* NamedLabel(const char* name, const QString& text, QWidget* parent) {
  return Named(new QLabel(text, parent), name);
}

QLineEdit* NamedEdit(const char* name, QWidget* parent) {
  return Named(new QLineEdit(parent), name);
}

QCheckBox* NamedCheck(const char* name, const QString& caption, QWidget* parent) {
  return Named(new QCheckBox(caption, parent), name);
}

QRadioButton* NamedRadio(const char* name, const QString& caption, QWidget* parent) {
  return Named(new QRadioButton(caption, parent), name);
}

std::string EditText(const QLineEdit& edit) { return ToCp1252(edit.text()); }

void RefuseEntry(const char* caption, const char* text, QWidget& focus) {
  ShowErrorBox(caption, text);
  focus.setFocus();
}

QLineEdit* PasswordEdit(const char* name, QWidget* parent) {
  QLineEdit* edit = NamedEdit(name, parent);
  edit->setEchoMode(QLineEdit::Password);
  // 42 is the character code of "*".
  edit->setStyleSheet(QStringLiteral("lineedit-password-character: 42"));
  return edit;
}

// Neither button is connected here, unlike in SaveCancelButtons: the caller wires both.
std::pair<QPushButton*, QPushButton*> OkCancelButtons(QWidget* parent) {
  QPushButton* ok = NamedButton("OKBtn", QStringLiteral("OK"), parent);
  ok->setDefault(true);
  return {ok, NamedButton("CancelBtn", QStringLiteral("Cancel"), parent)};
}

std::pair<QPushButton*, QPushButton*> SaveCancelButtons(QDialog& dialog,
                                                        std::function<void()> save) {
  QPushButton* saveButton = NamedButton("btnSave", QStringLiteral("Save"), &dialog);
  saveButton->setDefault(true);
  QPushButton* cancel = NamedButton("btnCancel", QStringLiteral("Cancel"), &dialog);
  // With the dialog as context the connection ends when the dialog is destroyed, so save is not
  // called after that.
  QObject::connect(saveButton, &QPushButton::clicked, &dialog,
                   [save = std::move(save)] { ShowingErrors(save); });
  QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
  return {saveButton, cancel};
}

QHBoxLayout* ButtonRow(std::initializer_list<QWidget*> buttons) {
  auto* row = new QHBoxLayout;
  // The stretch ahead of the buttons takes the spare width and so pushes them to the right.
  row->addStretch();
  for (QWidget* button : buttons) row->addWidget(button);
  return row;
}

namespace {

// The dialog property that holds the text of a deleted record's editor.
constexpr const char* kRecordDeletedProperty = "RecordDeletedText";

}  // namespace

void MarkRecordDeleted(QDialog& dialog, const QString& text) {
  // The test is whether the property exists, not what it says, so an empty text marks the dialog
  // too and a second mark adds no second line.
  if (dialog.property(kRecordDeletedProperty).isValid()) return;
  dialog.setProperty(kRecordDeletedProperty, text);
  QLabel* line = NamedLabel("lblRecordDeleted", text, &dialog);
  line->setStyleSheet(QStringLiteral("color: white; background: red; font-weight: bold; "
                                     "padding: 2px"));
  if (auto* box = qobject_cast<QBoxLayout*>(dialog.layout())) {
    box->insertWidget(0, line);
    // Shown now, not on the layout's next pass: the dialog is open already.
    line->show();
    // Lays the dialog out at once, so the new line has its place and the rest moves down.
    box->activate();
  } else {
    // Without a box layout there is no row to insert, so the line lies over the dialog's top left
    // corner.
    line->move(0, 0);
    line->show();
  }
}

bool SaveRefusedAsDeleted(QDialog& dialog) {
  const QVariant text = dialog.property(kRecordDeletedProperty);
  if (!text.isValid()) return false;
  SayDeletedNotSaved(text.toString());
  return true;
}

void ClearRecordDeleted(QDialog& dialog) {
  // Setting an invalid QVariant removes a dynamic property, so isValid answers false again for the
  // next mark or save.
  dialog.setProperty(kRecordDeletedProperty, QVariant());
  // Deleted, the line leaves the dialog's layout too.
  delete dialog.findChild<QLabel*>(QStringLiteral("lblRecordDeleted"), Qt::FindDirectChildrenOnly);
}

void SayDeletedNotSaved(const QString& text) {
  ShowErrorBox("Error", ToCp1252(text) + ": it cannot be saved.");
}
