/*
 * Shows the terms of use in a modal dialog and reports whether the user agreed. Agree and Disagree
 * end the modal loop as accepted and rejected, and Execute turns that result into a bool. Nothing
 * is remembered here: the start-up stores an acceptance in the registry, skips the dialog once it
 * finds one, and ends the program on a refusal. Escape is swallowed, so that key cannot refuse by
 * accident.
 */
#include "trader/mainwindow/DisclaimerFm.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QVBoxLayout>

#include "desktop/DialogParts.h"

namespace {

// The terms every user accepts before the first logon from a profile.
constexpr const char* kAgreementText = R"(
<h3>Vantric Electronic Trading System &mdash; Terms of Use</h3>
<p>Vantric is operated by Ashgrove Meridian Securities Ltd. (&ldquo;Ashgrove&rdquo;) for its
institutional clients. By pressing <b>Agree</b> you accept these terms on behalf of yourself and
the firm you represent.</p>
<p><b>1. Authorised use.</b> Access is granted only to persons named by your firm and approved by
Ashgrove. Your user name and password are personal; do not share them. Every order, hit, lift and
cancellation entered under your user name is binding on your firm.</p>
<p><b>2. Prices and information.</b> Prices shown in Vantric are indications or firm orders of
other participants and may change without notice. Ashgrove gives no warranty that any price,
yield or market data is accurate, complete or current, and none of it is investment advice.</p>
<p><b>3. Trades.</b> A trade is done when the system confirms it. Confirmations are issued by
Ashgrove's back office and are subject to the master agreement in force between your firm and
Ashgrove. Report any error in a confirmation at once.</p>
<p><b>4. Availability.</b> The service may be interrupted for maintenance or by events outside
Ashgrove's control. Ashgrove is not liable for any loss caused by a delay, failure or interruption
of the system, of your connection, or of any third-party network.</p>
<p><b>5. Records.</b> Your activity in Vantric, including messages and telephone calls connected
with it, is recorded and kept as the regulations governing Ashgrove require.</p>
<p><b>6. Confidentiality.</b> The system, its screens and the information shown in it are
confidential to Ashgrove and its clients. Do not copy, redistribute or publish them.</p>
<p>If you do not accept these terms, press <b>Disagree</b>; the program will close.</p>
)";

}  // namespace

// CustomizeWindowHint turns off the default title bar buttons and WindowTitleHint brings back the
// title alone, so the window asks for no close button and the choice is made with the two buttons
// below the text.
TDisclaimerForm::TDisclaimerForm(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  setObjectName(QStringLiteral("DisclaimerForm"));
  setWindowTitle(QStringLiteral("Disclaimer"));
  resize(560, 420);

  RichEdit1 = new QTextEdit(this);
  RichEdit1->setObjectName(QStringLiteral("RichEdit1"));
  RichEdit1->setReadOnly(true);
  // The text wraps to the box: a horizontal bar would only ever scroll nothing.
  RichEdit1->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  RichEdit1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // The text is HTML in UTF-8; a character such as & or < in its wording has to be written as an
  // entity.
  RichEdit1->setHtml(QString::fromUtf8(kAgreementText));
  // Read-only, but the user may still move through it with the keyboard and copy from it.
  RichEdit1->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);

  AgreeBtn = NamedButton("AgreeBtn", QStringLiteral("Agree"), this);
  DisagreeBtn = NamedButton("DisagreeBtn", QStringLiteral("Disagree"), this);
  connect(AgreeBtn, &QPushButton::clicked, this, &QDialog::accept);
  connect(DisagreeBtn, &QPushButton::clicked, this, &QDialog::reject);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(AgreeBtn);
  buttons->addWidget(DisagreeBtn);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(RichEdit1);
  layout->addLayout(buttons);

  // Tab goes from the text to Agree and then to Disagree.
  setTabOrder(RichEdit1, AgreeBtn);
  setTabOrder(AgreeBtn, DisagreeBtn);
  // The focus starts on the refusal, so a Space pressed before reading does not accept the terms.
  DisagreeBtn->setFocus();
}

// Anything but Agree counts as a refusal, including the window being closed by the system, which
// QDialog treats as a reject. The caller must take false as no consent.
bool TDisclaimerForm::Execute(QWidget* parent) {
  TDisclaimerForm form(parent);
  return form.exec() == QDialog::Accepted;
}

// QDialog rejects on Escape, which here would end the program at start-up. Accepting the event
// also keeps it from travelling on to a parent widget.
void TDisclaimerForm::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    event->accept();
    return;
  }
  // The other keys keep QDialog's own handling, such as Enter pressing the default button.
  QDialog::keyPressEvent(event);
}
