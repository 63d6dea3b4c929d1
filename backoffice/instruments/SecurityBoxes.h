#pragma once

// The boxes of a security's own members, shared by the instrument editor's read-only panel and
// the asset dialog: name, ticker, tier (an empty item, "SNR", "SUB"), term, label, ISIN, reference
// obligation and entity, default amount, and the hidden pips increment, fractions and deleted
// boxes with the inactive box. Each is named (objectName) as its member. GUI thread only.

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLineEdit>
#include <string>

class TSecurityDefinition;

struct TSecurityBoxes {
  QLineEdit* edtInstName = nullptr;
  QLineEdit* edtTicker = nullptr;
  QComboBox* cbTier = nullptr;
  QLineEdit* edtTerm = nullptr;
  QLineEdit* edtLabel = nullptr;
  QLineEdit* edtISIN = nullptr;
  QLineEdit* edtRefOb = nullptr;
  QLineEdit* edtRefEnt = nullptr;
  QLineEdit* edtDefaultAmount = nullptr;
  QLineEdit* edtIncriment = nullptr;
  QCheckBox* cbFraction = nullptr;
  QCheckBox* cbInactive = nullptr;
  QCheckBox* cbInstDeleted = nullptr;

  // Makes the boxes in parent, the visible ones as labelled rows of form (the inactive box last);
  // enabled says whether the user may change them.
  void MakeSecurityBoxes(QWidget* parent, QFormLayout& form, bool enabled);
  // The boxes from record's members; a text a box cannot hold shows "??", a tier the list lacks
  // too (desktop/KeptValues.h).
  void ShowSecurity(const TSecurityDefinition& record);
  // The boxes back into record's members; a box left as shown keeps its member as stored. A pips
  // increment that is not a whole number is 0.
  void SaveSecurity(TSecurityDefinition& record) const;
};
