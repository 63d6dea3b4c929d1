#pragma once

// The parts dialogs repeat, each control named (objectName) as its member so tests find it:
// buttons and the row of them at the foot of a dialog, OK and Cancel, password fields, labels and
// edits. The parent owns what is made. GUI thread only.

#include <QCheckBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QString>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>

// widget, named name so that tests find it.
template <class T>
T* Named(T* widget, const char* name) {
  widget->setObjectName(QString::fromLatin1(name));
  return widget;
}

// A push button named name showing text.
QPushButton* NamedButton(const char* name, const QString& text, QWidget* parent);
// A label named name showing text.
QLabel* NamedLabel(const char* name, const QString& text, QWidget* parent);
// An edit named name.
QLineEdit* NamedEdit(const char* name, QWidget* parent);
// A check box named name showing caption.
QCheckBox* NamedCheck(const char* name, const QString& caption, QWidget* parent);
// A radio button named name showing caption.
QRadioButton* NamedRadio(const char* name, const QString& caption, QWidget* parent);
// What an edit holds, in the system's character set (Windows-1252).
std::string EditText(const QLineEdit& edit);
// An edit named name whose text is masked with "*" whatever the style's own mask character.
QLineEdit* PasswordEdit(const char* name, QWidget* parent);

// "OK" (OKBtn, the default button) and "Cancel" (CancelBtn), in that order.
std::pair<QPushButton*, QPushButton*> OkCancelButtons(QWidget* parent);
// "Save" (btnSave, the default button), which runs save under ShowingErrors
// (desktop/SlotGuards.h), and "Cancel" (btnCancel), which rejects dialog; in that order.
std::pair<QPushButton*, QPushButton*> SaveCancelButtons(QDialog& dialog,
                                                        std::function<void()> save);

// A refused entry: an error box with only OK under caption (empty: the error box's own, "Error"),
// then the focus on focus.
void RefuseEntry(const char* caption, const char* text, QWidget& focus);

// The row at the foot of a dialog: the buttons, in order, against its right edge.
QHBoxLayout* ButtonRow(std::initializer_list<QWidget*> buttons);

// An editor whose record the server deleted while it was open. MarkRecordDeleted shows text
// ("The asset was deleted on the server") in a line at the top of dialog (lblRecordDeleted) and
// keeps it; a later mark keeps the first text. SaveRefusedAsDeleted, called first by the dialog's
// Save, says text + ": it cannot be saved." in an error box and answers true when dialog is
// marked, so that nothing is sent for a record that is gone.
void MarkRecordDeleted(QDialog& dialog, const QString& text);
// The text of an editor of the logged-on user's own record.
inline constexpr const char* kOwnUserDeleted = "Your user record was deleted on the server";
bool SaveRefusedAsDeleted(QDialog& dialog);
// Takes the mark away, for a dialog whose panel edits one record of a list at a time: the mark
// goes with the panel that edited the record, and the next record may be saved.
void ClearRecordDeleted(QDialog& dialog);
// The error box SaveRefusedAsDeleted shows, for a record found gone after the dialog closed.
void SayDeletedNotSaved(const QString& text);
