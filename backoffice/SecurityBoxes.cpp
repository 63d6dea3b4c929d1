/*
 * Makes the edits and boxes for one security and moves a record's values into them and back.
 * MakeSecurityBoxes has to run first, because the other methods use the widgets it creates.
 * ShowSecurity and SaveSecurity name the same fields in the same order, so a field added to one
 * belongs in the other. Values without a visible box still pass through hidden widgets.
 */
#include "backoffice/SecurityBoxes.h"

#include "backoffice/BackOfficeParts.h"
#include "broker/BrokerRecordsMarket.h"
#include "desktop/DialogParts.h"
#include "desktop/ShownText.h"
#include "framework/NumberText.h"
#include "platform/WinText.h"

void TSecurityBoxes::MakeSecurityBoxes(QWidget* parent, QFormLayout& form, bool enabled) {
  // Takes the member pointer by reference, so the call itself sets the member to the new edit.
  const auto edit = [&](QLineEdit*& box, const char* name, const char* labelName,
                        const char* caption) {
    box = NamedEdit(name, parent);
    box->setEnabled(enabled);
    if (labelName != nullptr) {
      form.addRow(NamedLabel(labelName, QString::fromLatin1(caption), parent), box);
    } else {
      // An edit without a label gets no form row. Left visible, it would be drawn at the parent's
      // top left corner, outside the layout.
      box->hide();
    }
  };
  edit(edtInstName, "edtInstName", "lblInstName", "Name");
  edtInstName->setMinimumWidth(200);
  edit(edtTicker, "edtTicker", "lblTicker", "Ticker");
  cbTier = new QComboBox(parent);
  cbTier->setObjectName(QStringLiteral("cbTier"));
  // The empty entry comes first, at index 0, which SelectTier falls back on.
  cbTier->addItems({QString(), QStringLiteral("SNR"), QStringLiteral("SUB")});
  cbTier->setEnabled(enabled);
  form.addRow(NamedLabel("lblTier", QStringLiteral("Tier"), parent), cbTier);
  edit(edtTerm, "edtTerm", "lblTerm", "Term");
  edit(edtLabel, "edtLabel", "lblLabel", "Label");
  edit(edtISIN, "edtISIN", "lblISIN", "ISIN");
  edit(edtRefOb, "edtRefOb", "lblRefOb", "RefOb");
  edit(edtRefEnt, "edtRefEnt", "lblRefEnt", "RefEnt");
  edit(edtDefaultAmount, "edtDefaultAmount", "lblDefaultAmount", "Default Amount");
  edit(edtIncriment, "edtIncriment", nullptr, nullptr);
  cbFraction = NamedCheck("cbFraction", QStringLiteral("Fractions"), parent);
  cbInactive = NamedCheck("cbInactive", QStringLiteral("Inactive"), parent);
  cbInstDeleted = NamedCheck("cbInstDeleted", QStringLiteral("Deleted"), parent);
  // These begin hidden and outside the form, yet they still carry the record's flags from
  // ShowSecurity to SaveSecurity.
  for (QCheckBox* box : {cbFraction, cbInactive, cbInstDeleted}) {
    box->setEnabled(enabled);
    box->hide();
  }
  // The dialog offers the inactive box; the panel keeps it hidden.
  if (enabled) {
    // Adding the box to the form does not undo the explicit hide above, so it also needs show().
    form.addRow(cbInactive);
    cbInactive->show();
  }
}

void TSecurityBoxes::SelectTier(const std::string& text) {
  // MatchFixedString alone ignores case; with the second flag "SNR" is found and "snr" is not. A
  // text that is not found selects the empty entry.
  const int index =
      cbTier->findText(FromCp1252(text), Qt::MatchFixedString | Qt::MatchCaseSensitive);
  cbTier->setCurrentIndex(index < 0 ? 0 : index);
}

void TSecurityBoxes::ShowSecurity(const TSecurityDefinition& r) {
  SetEditText(*edtInstName, FromCp1252(r.Description));
  SetEditText(*edtTicker, FromCp1252(r.Ticker));
  SelectTier(r.BondClass);
  SetEditText(*edtTerm, FromCp1252(r.Term));
  SetEditText(*edtLabel, FromCp1252(r.BoardLabel));
  SetEditText(*edtISIN, FromCp1252(r.ISIN));
  SetEditText(*edtRefOb, FromCp1252(r.RefObligation));
  SetEditText(*edtRefEnt, FromCp1252(r.RefEntity));
  SetEditText(*edtDefaultAmount, FromCp1252(r.DefaultAmount));
  edtIncriment->setText(QString::number(r.PipsIncrement));
  cbFraction->setChecked(r.Fractions);
  cbInactive->setChecked(r.Inactive);
  cbInstDeleted->setChecked(r.IsDeleted);
}

// Writes into the caller's record and leaves the fields without a widget as they were, so an edit
// should start from the existing record.
void TSecurityBoxes::SaveSecurity(TSecurityDefinition& r) const {
  r.Description = EditText(*edtInstName);
  r.Ticker = EditText(*edtTicker);
  r.BondClass = ToCp1252(cbTier->currentText());
  r.Term = EditText(*edtTerm);
  r.BoardLabel = EditText(*edtLabel);
  r.ISIN = EditText(*edtISIN);
  r.RefObligation = EditText(*edtRefOb);
  r.RefEntity = EditText(*edtRefEnt);
  r.DefaultAmount = EditText(*edtDefaultAmount);
  // A text that yields no whole number is saved as 0.
  r.PipsIncrement = static_cast<int32_t>(ReadInteger(EditText(*edtIncriment)).Whole().value_or(0));
  r.Fractions = cbFraction->isChecked();
  r.Inactive = cbInactive->isChecked();
  r.IsDeleted = cbInstDeleted->isChecked();
}
