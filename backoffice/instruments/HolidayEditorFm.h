#pragma once

// THolidayEditorForm: the holiday calendar of the three currencies, one row a weekday from today
// to today + 730 days, the flags EUR, GBP and USD shown "Yes". A press on a flag cell toggles it
// on the row's working record (a copy of the day's holiday record, or a new one); OK sends each
// changed row: an update (or, with no flag left, a delete) for a day the server has, an add for a
// new day with a flag; a new day without a flag is dropped. Cancel sends nothing.
//
// Two records of one day: the first in list order is the row's; the other is left alone.
//
// A holiday the server deletes while the editor is open leaves its row, which shows the day's
// next record or none; a row the user changed keeps the change, and the editor says at its top
// that its holiday was deleted while OK refuses, saying why: saved, the row would bring the
// holiday back. GUI thread only; Execute makes, runs and frees the dialog.

#include <QDialog>
#include <QPushButton>
#include <QTableWidget>
#include <cstdint>
#include <memory>
#include <vector>

#include "broker/BrokerRecordsMarket.h"

class TDeletionWatch;

class THolidayEditorForm : public QDialog {
  Q_OBJECT

 public:
  // How far the calendar reaches from today.
  static constexpr int kDays = 730;

  explicit THolidayEditorForm(QWidget* parent = nullptr);
  ~THolidayEditorForm() override;
  static bool Execute();

  QTableWidget* sg;
  QPushButton* btnOK;
  QPushButton* btnCancel;

  // Toggles the flag of column (1 EUR, 2 GBP, 3 USD) on data row row (0 the first day); other
  // cells do nothing.
  void sgMouseDown(int row, int column);
  // Writes the cells of row from its working record.
  void sgDrawCell(int row);
  // Sends every changed row, in row order.
  void SaveChanges();
  int RowCount() const { return static_cast<int>(rows_.size()); }
  const THolidayRecord& WorkingRecord(int row) const { return *rows_[row].record; }
  // Refused, saying why, while a changed row's holiday is deleted on the server.
  void accept() override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  struct TRow {
    std::unique_ptr<THolidayRecord> record;
    bool changed = false;
  };
  void SizeColumns();
  // The server deletes the holiday keyed key; the holiday list still holds it.
  void HolidayDeleted(uint32_t key);
  std::vector<TRow> rows_;
  std::unique_ptr<TDeletionWatch> gone_;
};
