/*
 * Shows lines of text in a modal dialog and, when allowed, lets the user replace the about text.
 * The constructor builds the widgets with "Change" hidden, Load fills the memo and decides whether
 * that button shows, and the dialog's result tells NewText whether to prompt. Execute runs these
 * in order; the prompt comes after the dialog has closed but while the form still exists.
 */
#include "trader/mainwindow/AboutFm.h"

#include <QHBoxLayout>
#include <QVBoxLayout>
#include <optional>

#include "desktop/DialogParts.h"
#include "desktop/ShownText.h"
#include "platform/MessageBox.h"
#include "platform/WinText.h"

TAboutForm::TAboutForm(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("AboutForm"));
  setWindowTitle(QStringLiteral("About Vantric"));
  setSizeGripEnabled(true);
  resize(480, 320);

  Memo1 = new QPlainTextEdit(this);
  Memo1->setObjectName(QStringLiteral("Memo1"));
  // setReadOnly resets the interaction flags, so it has to come before they are set.
  Memo1->setReadOnly(true);
  // Read-only, but the user may still select and copy from it.
  Memo1->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  Memo1->setFocusPolicy(Qt::ClickFocus);

  Panel1 = new QWidget(this);
  Panel1->setObjectName(QStringLiteral("Panel1"));
  Button1 = NamedButton("Button1", QStringLiteral("OK"), Panel1);
  Button1->setDefault(true);
  Button2 = NamedButton("Button2", QStringLiteral("Change"), Panel1);
  Button2->hide();
  connect(Button1, &QPushButton::clicked, this, &QDialog::accept);
  // accept gives 1 and a rejected dialog 0, so kChangeResult, 2, differs from both.
  connect(Button2, &QPushButton::clicked, this, [this] { done(kChangeResult); });
  auto* buttons = new QHBoxLayout(Panel1);
  buttons->setContentsMargins(0, 0, 0, 0);
  buttons->addStretch();
  buttons->addWidget(Button1);
  buttons->addWidget(Button2);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Memo1, 1);
  layout->addWidget(Panel1);
  Button1->setFocus();
}

void TAboutForm::Execute(const std::vector<std::string>& lines, bool mayChange,
                         std::string& newText) {
  newText.clear();
  TAboutForm form;
  form.Load(lines, mayChange);
  const int result = form.exec();
  newText = form.NewText(result);
}

void TAboutForm::Load(const std::vector<std::string>& lines, bool mayChange) {
  QStringList text;
  text.reserve(static_cast<qsizetype>(lines.size()));
  for (const std::string& line : lines) text.append(FromCp1252(line));
  Memo1->setPlainText(PageLines(text.join(QLatin1Char('\n'))));
  Button2->setVisible(mayChange);
}

// Asks isHidden because it reports the button's own state; isVisible would be false in a closed
// dialog even if "Change" had been shown.
std::string TAboutForm::NewText(int result) const {
  // A hidden "Change" cannot have closed the dialog; a result of that value from anywhere else
  // asks for nothing.
  if (result != kChangeResult || Button2->isHidden()) return {};
  const std::optional<std::string> answer =
      PromptText("About Text", "Enter the new about message text", "");
  // A cancelled prompt gives the same empty string as an empty entry, so the caller cannot tell
  // them apart.
  return answer.value_or(std::string());
}
