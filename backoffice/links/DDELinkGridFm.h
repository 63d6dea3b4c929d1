#pragma once

// TDDELinkGridForm ("Excel Link..."): one run of the indicative import
// (backoffice/links/IndicativeImport.h) for one instrument group, as a small modal window that
// reads "Retrieving <group>" while it works and closes by itself. The curve matrix's pop-ups and
// buttons call Execute. GUI thread only.

#include <QDialog>
#include <QLabel>
#include <QTimer>
#include <string>

#include "backoffice/links/IndicativeImport.h"
#include "platform/LinkConversation.h"

class TInstrumentGroup;

class TDDELinkGridForm : public QDialog {
  Q_OBJECT

 public:
  // Imports group's indicatives from the range its extended group names. False at once without a
  // group, and with an empty error text for a group without an extended group (nothing shown).
  // True when the import succeeded; the extended group's LastIndicativeUpdate is then set to now
  // and sent. errorText: why it failed, empty otherwise.
  static bool Execute(const TInstrumentGroup* group, std::string& errorText);
  // Tests and the benchmark shorten the request time-out and the pacing.
  static TIndicativeImportOptions Options;

  TDDELinkGridForm(uint32_t groupId, const std::string& description, QWidget* parent = nullptr);

  QLabel* Panel1;
  QTimer* Timer1;
  TLinkConversation ExcelDDE;
  // The last run's block and table, and its failure text.
  TIndicativeImportResult Result;

  void Timer1Timer();

 private:
  uint32_t groupId_;
  std::string description_;
};
