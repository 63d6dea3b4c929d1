/*
 * Builds a small modal prompt around a single edit; Execute loads it, runs it and copies the text
 * back, converting between Windows-1252 and the edit's Unicode on the way in and out.
 */
#include "trader/orders/GetTextFm.h"

#include <QVBoxLayout>

#include "desktop/DialogParts.h"
#include "desktop/ShownText.h"
#include "platform/WinText.h"

// The window flags leave out the close button, so the title bar offers no third way out beside OK
// and Cancel.
TGetTextForm::TGetTextForm(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  setObjectName(QStringLiteral("GetTextForm"));
  resize(360, 90);

  TextEdit = NamedEdit("TextEdit", this);
  QFont bold = TextEdit->font();
  bold.setBold(true);
  TextEdit->setFont(bold);
  std::tie(OKBtn, CancelBtn) = OkCancelButtons(this);
  connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
  connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(TextEdit);
  layout->addStretch();
  layout->addLayout(ButtonRow({OKBtn, CancelBtn}));
}

bool TGetTextForm::Execute(const std::string& caption, std::string& text) {
  TGetTextForm form;
  form.Load(caption, text);
  // The caller's string is written only after this test, so a cancelled prompt cannot change it.
  if (form.exec() != QDialog::Accepted) return false;
  text = form.Text();
  return true;
}

void TGetTextForm::Load(const std::string& caption, const std::string& text) {
  SetTitleLine(*this, FromCp1252(caption));
  TextEdit->setText(FromCp1252(text));
  TextEdit->selectAll();
  TextEdit->setFocus();
}

std::string TGetTextForm::Text() const { return ToCp1252(TextEdit->text()); }
