#pragma once

// TOffForm: the orders-off dialog ("Off "). It lists the live orders of one account, or for a
// broker of the accounts ticked in its account panel, under one bold header per instrument group,
// each order with a tick; "Off" cancels the ticked ones. A user whose own record does not ask to
// confirm off-all has the listed orders cancelled as the dialog opens, and "Off" stays disabled.
//
// Rows sort by group Description, GroupId and BoardLabel, so a group keeps one header even when
// another group shares its description. A row holds its order's OrderId, never the order: "Off"
// looks each ticked order up again and skips those gone or no longer live. Accounts hold their
// AccountId. Everything comes from the lists of MainClient(); without a client the
// dialog is empty.
//
// GUI thread only. Execute makes the form, runs it modally and frees it before it returns; the
// fill and the handlers are members so that tests drive them without exec().

#include <QDialog>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <cstdint>
#include <optional>

class QPainter;

class TOffForm : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kColumns = 5;
  static constexpr int kRowHeight = 16;

  explicit TOffForm(QWidget* parent = nullptr);

  // Lists the live orders of accountId (0: every account the user may pick) in groupId (-1:
  // every group) and cancels those the user picks. The position is restored before and saved
  // after, through the main window's services when there are any.
  static void Execute(uint32_t accountId, int32_t groupId, QWidget* parent = nullptr);

  // Fills the account panel and the grid for accountId and groupId, then, for a user who does
  // not confirm off-all, cancels what is listed and disables "Off" (Execute's steps before
  // showing).
  void Load(uint32_t accountId, int32_t groupId);

  // Refills the grid from the ticked accounts; every order row starts ticked.
  void clbAcctsClickCheck();
  // Tick or untick every account, then refill.
  void btnAllAcctsClick() { CheckAllAccounts(true); }
  void btnNoneAcctsClick() { CheckAllAccounts(false); }
  // Tick or untick every order row.
  void btnAllClick() { TickAll(true); }
  void btnNoneClick() { TickAll(false); }
  // Tick every bid (offer) row, leaving the others as they are.
  void btnBidsClick() { TickSide(true); }
  void btnOffersClick() { TickSide(false); }
  // "Off": cancels every ticked order still live, then refills. A failing cancel is shown in an
  // error box; those sent before it stay sent, and the grid is refilled all the same.
  void btnOffRestoreClick();
  // A press of any mouse button on (row, column): column 0 of an order row flips its tick.
  void sgMouseDown(int row, int column);
  // Paints one cell (the grid's delegate calls it, after the selection background).
  void sgDrawCell(QPainter& painter, const QRect& rect, int row, int column) const;
  void TickAll(bool ticked);

  // The OrderId an order row holds; nothing for a header row or outside the grid.
  std::optional<uint32_t> RowOrder(int row) const;
  bool RowTicked(int row) const;
  QString CellText(int row, int column) const;

  QWidget* Panel3;
  QListWidget* clbAccts;
  QPushButton* btnAllAccts;
  QPushButton* btnNoneAccts;
  QPushButton* btnAll;
  QPushButton* btnNone;
  QPushButton* btnBids;
  QPushButton* btnOffers;
  QPushButton* btnOffRestore;
  QPushButton* btnClose;
  QTableWidget* sg;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void CheckAllAccounts(bool checked);
  void TickSide(bool isBid);
  void SetTick(int row, bool ticked);
  void SetCell(int row, int column, const QString& text);
  // Widens the label column to its longest text: a group name in bold, or a board label.
  void FitLabelColumn();

  int32_t groupId_ = -1;
};
