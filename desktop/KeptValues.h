#pragma once

// Controls of an editor that show a record's member and keep it. The server may send any value
// (a 64 KiB text with line breaks, a key that names nothing, a number out of a box's range); the
// control shows what it can hold and "??" (or blank for none) otherwise, and remembers what it
// showed. Read back while it still shows that, the stored value goes back as it came, so a Save
// without an edit writes the record as the server sent it; only what the user enters replaces a
// value. On Save an editor says which fields it kept without being able to show them
// (TellKeptFields); an ordinary record says nothing.
//
// GUI thread only.

#include <QComboBox>
#include <QLineEdit>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <string>

// Remembers what control shows now as the form of its stored value; unshown: the control could not
// show that value (it shows "??" or blank for it). field names the field in the notice; without
// one (here or by NameField) the notice takes its label in a form layout, a group box's title,
// a check box's text, else its objectName.
void RememberShown(QWidget& control, bool unshown, const QString& field = {});
// Names the field control shows, for the notice.
void NameField(QWidget& control, const QString& field);
// Whether control still shows what it showed when remembered (false when never remembered). Line
// edits, combos, date and time pickers, spin boxes, check boxes, check lists (entries and ticks)
// and group boxes of radio buttons are compared by their value.
bool ShowsAsRemembered(const QWidget& control);
// Whether control keeps a stored value it cannot show: remembered unshown and untouched since.
bool KeepsUnshown(const QWidget& control);

// A text the box holds exactly (its Windows-1252 bytes come back the same, one line, within the
// box's length) shows as it is; any other shows "??".
void ShowKeptText(QLineEdit& box, const std::string& stored, const QString& field = {});
// The same, a text the box holds shown without the blanks around it (kept with them).
void ShowKeptTrimmedText(QLineEdit& box, const std::string& stored, const QString& field = {});
// The same for a number kept as text (a rate, an amount): a text naming no finite number ("nan",
// "inf") shows "??" too.
void ShowKeptNumberText(QLineEdit& box, const std::string& stored, const QString& field = {});
// The stored text while the box shows what ShowKeptText put there, else what the box holds in
// Windows-1252. A box never given a stored text answers what it holds.
std::string KeptText(const QLineEdit& box);

// Selects item index of box, the item showing the stored value; index -1 for a value the list
// lacks shows "??", unless none says the stored value means "no item" (blank then, and kept quiet).
// A caller keeps its stored value while ShowsAsRemembered(box).
void ShowKeptItem(QComboBox& box, int index, bool none, const QString& field = {});

// The stored value a control shows (or stands for), and back: the value while the control still
// shows what it was remembered showing, nothing (an invalid QVariant) once the user changed it.
void KeepValue(QWidget& control, const QVariant& stored);
QVariant KeptValue(const QWidget& control);

// The fields under window that keep values they cannot show, in creation order.
QStringList KeptFields(const QWidget& window);
// When there are any: a notice naming them, "Kept as they were, as this window cannot show them:
// <field>, <field>". Said after a Save; nothing for an ordinary record.
void TellKeptFields(const QWidget& window);
// The same notice for fields an editor counts itself (entries of a list, say).
void TellKeptFields(const QStringList& fields);
