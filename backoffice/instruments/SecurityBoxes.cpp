/*
 * Builds the input boxes for a security and carries a record's values into them and back.
 * MakeSecurityBoxes has to run first, because the other two methods dereference box pointers that
 * start out null. ShowSecurity then fills the boxes and has the text, tier and number boxes
 * remember what they showed; SaveSecurity relies on that memory, so that an untouched box gives
 * back the stored value and not its displayed form.
 */
#include "backoffice/instruments/SecurityBoxes.h"

#include "backoffice/BackOfficeParts.h"
#include "broker/BrokerRecordsMarket.h"
#include "desktop/DialogParts.h"
#include "desktop/KeptValues.h"
#include "desktop/ShownText.h"
#include "framework/text/NumberText.h"
#include "platform/WinText.h"

void TSecurityBoxes::MakeSecurityBoxes(QWidget* parent, QFormLayout& form, bool enabled) {
  // Assigns through the reference, so the member pointer itself is set. A null labelName makes a
  // box without a row, hidden but still holding its value.
  const auto edit = [&](QLineEdit*& box, const char* name, const char* labelName,
                        const char* caption) {
    box = NamedEdit(name, parent);
    box->setEnabled(enabled);
    if (labelName != nullptr) {
      form.addRow(NamedLabel(labelName, QString::fromLatin1(caption), parent), box);
    } else {
      box->hide();
    }
  };
  edit(edtInstName, "edtInstName", "lblInstName", "Name");
  edtInstName->setMinimumWidth(200);
  edit(edtTicker, "edtTicker", "lblTicker", "Ticker");
  cbTier = new QComboBox(parent);
  cbTier->setObjectName(QStringLiteral("cbTier"));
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
  // Hidden boxes still carry state: ShowSecurity sets them and SaveSecurity reads them back, so
  // dropping one would lose its flag.
  for (QCheckBox* box : {cbFraction, cbInactive, cbInstDeleted}) {
    box->setEnabled(enabled);
    box->hide();
  }
  // The dialog offers the inactive box; the panel keeps it hidden.
  if (enabled) {
    form.addRow(cbInactive);
    // Qt keeps an explicitly hidden child hidden when its parent shows, so the hide in the loop
    // has to be undone.
    cbInactive->show();
  }
}

void TSecurityBoxes::ShowSecurity(const TSecurityDefinition& r) {
  ShowKeptText(*edtInstName, r.Description);
  ShowKeptText(*edtTicker, r.Ticker);
  // Fixed-string matching ignores case unless told otherwise; here a stored "snr" finds nothing
  // and gives -1, and the last argument below tells that from an empty tier.
  const int tier =
      cbTier->findText(FromCp1252(r.BondClass), Qt::MatchFixedString | Qt::MatchCaseSensitive);
  ShowKeptItem(*cbTier, tier, r.BondClass.empty());
  ShowKeptText(*edtTerm, r.Term);
  ShowKeptText(*edtLabel, r.BoardLabel);
  ShowKeptText(*edtISIN, r.ISIN);
  ShowKeptText(*edtRefOb, r.RefObligation);
  ShowKeptText(*edtRefEnt, r.RefEntity);
  ShowKeptNumberText(*edtDefaultAmount, r.DefaultAmount);
  edtIncriment->setText(QString::number(r.PipsIncrement));
  // Has to follow setText, since it records the text now in the box for the comparison in
  // SaveSecurity.
  RememberShown(*edtIncriment, false);
  cbFraction->setChecked(r.Fractions);
  cbInactive->setChecked(r.Inactive);
  cbInstDeleted->setChecked(r.IsDeleted);
}

void TSecurityBoxes::SaveSecurity(TSecurityDefinition& r) const {
  r.Description = KeptText(*edtInstName);
  r.Ticker = KeptText(*edtTicker);
  // A tier left as shown keeps the stored one, a tier the list lacks too.
  if (!ShowsAsRemembered(*cbTier)) r.BondClass = ToCp1252(cbTier->currentText());
  r.Term = KeptText(*edtTerm);
  r.BoardLabel = KeptText(*edtLabel);
  r.ISIN = KeptText(*edtISIN);
  r.RefObligation = KeptText(*edtRefOb);
  r.RefEntity = KeptText(*edtRefEnt);
  r.DefaultAmount = KeptText(*edtDefaultAmount);
  if (!ShowsAsRemembered(*edtIncriment)) {
    r.PipsIncrement =
        static_cast<int32_t>(ReadInteger(EditText(*edtIncriment)).Whole().value_or(0));
  }
  // Check boxes need no memory, as their two states hold a bool exactly.
  r.Fractions = cbFraction->isChecked();
  r.Inactive = cbInactive->isChecked();
  r.IsDeleted = cbInstDeleted->isChecked();
}
