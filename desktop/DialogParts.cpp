#include "desktop/DialogParts.h"

#include "platform/WinText.h"

QPushButton* NamedButton(const char* name, const QString& text, QWidget* parent) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(QString::fromLatin1(name));
  return button;
}

QLabel* NamedLabel(const char* name, const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(QString::fromLatin1(name));
  return label;
}

QLineEdit* NamedEdit(const char* name, QWidget* parent) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(QString::fromLatin1(name));
  return edit;
}

std::string EditText(const QLineEdit& edit) { return ToCp1252(edit.text()); }

QLineEdit* PasswordEdit(const char* name, QWidget* parent) {
  QLineEdit* edit = NamedEdit(name, parent);
  edit->setEchoMode(QLineEdit::Password);
  edit->setStyleSheet(QStringLiteral("lineedit-password-character: 42"));
  return edit;
}

std::pair<QPushButton*, QPushButton*> OkCancelButtons(QWidget* parent) {
  QPushButton* ok = NamedButton("OKBtn", QStringLiteral("OK"), parent);
  ok->setDefault(true);
  return {ok, NamedButton("CancelBtn", QStringLiteral("Cancel"), parent)};
}

QHBoxLayout* ButtonRow(std::initializer_list<QWidget*> buttons) {
  auto* row = new QHBoxLayout;
  row->addStretch();
  for (QWidget* button : buttons) row->addWidget(button);
  return row;
}
