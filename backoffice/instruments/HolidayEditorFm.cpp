/*
 * Edits the holiday flags of the coming weekdays on private copies and sends the changes once the
 * dialog is accepted. The constructor builds a row per weekday from the holiday list, a press
 * flips a flag through sgMouseDown, and sgDrawCell mirrors the working record into the cells.
 * Execute calls SaveChanges after the modal loop has ended with OK, while the form and its rows
 * are still alive. Meanwhile the deletion watch calls HolidayDeleted, which either refreshes an
 * untouched row or marks the dialog so that accept refuses.
 */
#include "backoffice/instruments/HolidayEditorFm.h"

#include <QHeaderView>
#include <QVBoxLayout>
#include <unordered_map>

#include "backoffice/BackOfficeParts.h"
#include "backoffice/instruments/YieldCalculations.h"
#include "broker/BrokerAppClient.h"
#include "desktop/DeletionWatch.h"
#include "desktop/DialogParts.h"
#include "desktop/MainServices.h"
#include "desktop/RecordEdits.h"
#include "desktop/SlotGuards.h"
#include "framework/errors/Exceptions.h"
#include "framework/text/ShownValue.h"
#include "platform/WinText.h"

namespace {

// Returns a reference into record, so that sgMouseDown can flip the flag in place. Any column
// other than 1 and 2 gives USD; the callers keep to 1 to 3.
bool& Flag(THolidayRecord& record, int column) {
  return column == 1 ? record.EUR : column == 2 ? record.GBP : record.USD;
}

bool AnyFlag(const THolidayRecord& record) { return record.EUR || record.GBP || record.USD; }

// A row's working record: a copy of the day's record, or a new one of the day without a flag.
std::unique_ptr<THolidayRecord> DayRecord(const THolidayRecord* found, int64_t day) {
  // The clone keeps its HolidayRecordID, by which SaveChanges tells an existing holiday from a new
  // day.
  if (found != nullptr)
    return std::unique_ptr<THolidayRecord>(static_cast<THolidayRecord*>(found->Clone().release()));
  auto record = std::make_unique<THolidayRecord>();
  record->HolidayDate = static_cast<TDateTime>(day);
  return record;
}

}  // namespace

THolidayEditorForm::THolidayEditorForm(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("HolidayEditorForm"));
  setWindowTitle(QStringLiteral("Holiday Editor"));
  sg = new QTableWidget(this);
  sg->setObjectName(QStringLiteral("sg"));
  sg->setColumnCount(4);
  sg->setHorizontalHeaderLabels({"Date", "EUR", "GBP", "USD"});
  sg->verticalHeader()->hide();
  sg->setEditTriggers(QAbstractItemView::NoEditTriggers);
  sg->setSelectionMode(QAbstractItemView::NoSelection);
  sg->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  sg->verticalHeader()->setDefaultSectionSize(20);
  std::tie(btnOK, btnCancel) = OkCancelButtons(this);
  btnOK->setObjectName(QStringLiteral("btnOK"));
  btnCancel->setObjectName(QStringLiteral("btnCancel"));
  connect(btnOK, &QPushButton::clicked, this, [this] { accept(); });
  connect(btnCancel, &QPushButton::clicked, this, [this] { reject(); });
  connect(sg, &QTableWidget::cellPressed, this,
          [this](int row, int column) { ShowingErrors([&] { sgMouseDown(row, column); }); });
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(sg, 1);
  layout->addLayout(ButtonRow({btnOK, btnCancel}));
  resize(480, 520);

  // The first record of each day shown, in list order. A date outside the days shown (NaN, the
  // infinities, 1e10 among them) is never a row's and is left as it is.
  THolidayRecordClientDList& list = *RequireClient().GetHolidayRecordDList();
  const int64_t today = WholeDay(Now());
  const auto shown = [today](TDateTime date) {
    // The bounds are compared before WholeDay is called on the date, and NaN fails both
    // comparisons. With today 46000 the range runs from 46000.0 up to but not including 46731.0,
    // so a record at 46730.75 still belongs to the last day.
    return date >= static_cast<TDateTime>(today) &&
           date < static_cast<TDateTime>(today + kDays + 1);
  };
  std::unordered_map<int64_t, const THolidayRecord*> byDay;
  for (int k = 0; k < list.Count(); ++k) {
    const THolidayRecord* record = list.Item(k);
    if (record != nullptr && shown(record->HolidayDate)) {
      // emplace leaves an existing entry alone, which is what makes the first record in list order
      // win.
      byDay.emplace(WholeDay(record->HolidayDate), record);
    }
  }
  for (int64_t day = today; day <= today + kDays; ++day) {
    const int weekday = DayOfWeek(static_cast<TDateTime>(day));
    // DayOfWeek gives 0 and 6 for the weekend. Both ends of the loop are included, so 731 calendar
    // days are visited; a record on a weekend day gets no row and is never sent.
    if (weekday == 0 || weekday == 6) continue;
    TRow row;
    const auto found = byDay.find(day);
    row.record = DayRecord(found != byDay.end() ? found->second : nullptr, day);
    rows_.push_back(std::move(row));
  }
  // rows_ must be complete here: RowCount is its size, and the loop below reads its records.
  sg->setRowCount(RowCount());
  for (int row = 0; row < RowCount(); ++row) {
    auto* date = new QTableWidgetItem(QString::fromStdString(
        FormatDateTimeOr("dddd, mmmm d, yyyy", rows_[row].record->HolidayDate, kUnshown)));
    sg->setItem(row, 0, date);
    // sgDrawCell writes into existing items, so the flag cells get theirs before the first draw.
    for (int column = 1; column <= 3; ++column) {
      auto* cell = new QTableWidgetItem;
      cell->setTextAlignment(Qt::AlignCenter);
      sg->setItem(row, column, cell);
    }
    sgDrawCell(row);
  }
  SizeColumns();
  // Set up last, because HolidayDeleted walks rows_ and redraws cells: both must exist before a
  // notice can arrive.
  gone_ = std::make_unique<TDeletionWatch>(
      list, [this](uint32_t key, const TSerializable&) { HolidayDeleted(key); });
}

THolidayEditorForm::~THolidayEditorForm() = default;

void THolidayEditorForm::HolidayDeleted(uint32_t key) {
  TBrokerAppClient* client = MainClient();
  // Key 0 would match rows whose day has no record on the server, so it is turned away before the
  // search.
  if (key == 0 || client == nullptr) return;
  THolidayRecordClientDList& list = *client->GetHolidayRecordDList();
  for (size_t r = 0; r < rows_.size(); ++r) {
    TRow& row = rows_[r];
    if (row.record->HolidayRecordID != key) continue;
    const std::string day = FormatDateTimeOr("dd-mmm-yyyy", row.record->HolidayDate, kUnshown);
    // A changed row keeps the user's flags; the mark on the dialog is what makes accept refuse
    // from now on.
    if (row.changed) {
      MarkRecordDeleted(*this, FromCp1252("The holiday of " + day + " was deleted on the server"));
      continue;
    }
    // The day's next record in list order, as the editor would have shown it without this one.
    // A row's day lies ahead of 1899: its records' dates are in [day, day + 1).
    const int64_t whole = WholeDay(row.record->HolidayDate);
    const auto sameDay = [whole](TDateTime date) {
      return date >= static_cast<TDateTime>(whole) && date < static_cast<TDateTime>(whole + 1);
    };
    const THolidayRecord* next = nullptr;
    for (int k = 0; k < list.Count() && next == nullptr; ++k) {
      const THolidayRecord* other = list.Item(k);
      // The list still holds the record being deleted, so without the test on the key the search
      // could pick it again.
      if (other != nullptr && other->HolidayRecordID != key && sameDay(other->HolidayDate)) {
        next = other;
      }
    }
    // The day was copied into whole first, as this assignment frees the old record. With no other
    // record for the day the row starts anew without a flag, and a flag set later goes out as an
    // add.
    row.record = DayRecord(next, whole);
    sgDrawCell(static_cast<int>(r));
  }
}

void THolidayEditorForm::accept() {
  // Returning without calling the base class keeps the dialog open with the user's changes in it.
  if (SaveRefusedAsDeleted(*this)) return;
  QDialog::accept();
}

bool THolidayEditorForm::Execute() {
  TMainServices* services = MainServices();
  THolidayEditorForm form(services != nullptr ? services->MainWindow() : nullptr);
  if (services != nullptr) services->SetFormPos(form);
  const bool ok = form.exec() == QDialog::Accepted;
  if (ok) form.SaveChanges();
  // Asked for again, since the main services may have gone while the modal loop ran.
  if (TMainServices* after = MainServices()) after->SaveFormPos(form);
  return ok;
}

void THolidayEditorForm::sgMouseDown(int row, int column) {
  if (row < 0 || row >= RowCount() || column < 1 || column > 3) return;
  bool& flag = Flag(*rows_[row].record, column);
  flag = !flag;
  // Stays set when a second press restores the flag, so SaveChanges still visits the row.
  rows_[row].changed = true;
  sgDrawCell(row);
}

void THolidayEditorForm::sgDrawCell(int row) {
  for (int column = 1; column <= 3; ++column) {
    sg->item(row, column)
        ->setText(Flag(*rows_[row].record, column) ? QStringLiteral("Yes") : QString());
  }
}

void THolidayEditorForm::SaveChanges() {
  THolidayRecordClientDList& list = *RequireClient().GetHolidayRecordDList();
  for (const TRow& row : rows_) {
    if (!row.changed) continue;
    const THolidayRecord& record = *row.record;
    // Id and flags together choose the action. An existing holiday is edited while it has a flag
    // and deleted once the last one is cleared; a new day is added if it has a flag. A new day
    // switched on and off again matches no branch and sends nothing.
    if (record.HolidayRecordID != 0) {
      if (AnyFlag(record)) {
        // The row's record is a copy: the list's changes with the server's notice.
        SendEdit(list, record, "holiday " + FormatDateTime("dd-mmm-yyyy", record.HolidayDate));
      } else {
        list.DeleteElem(record);
      }
    } else if (AnyFlag(record)) {
      SendAdd(list, record, "holiday " + FormatDateTime("dd-mmm-yyyy", record.HolidayDate));
    }
  }
}

void THolidayEditorForm::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  SizeColumns();
}

void THolidayEditorForm::SizeColumns() {
  // Half of the remaining width goes to the date and a sixth to each flag: a table 480 wide leaves
  // 450, which makes 225 and three times 75.
  const int width = sg->width() - 30;
  sg->setColumnWidth(0, width / 2);
  for (int column = 1; column <= 3; ++column) sg->setColumnWidth(column, width / 6);
}
