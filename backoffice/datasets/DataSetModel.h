#pragma once

// TDataSetModel: a data set as a Qt table, in place of a data-aware grid. A row is a record the
// data set's filters show, in the data set's order; a column is a field, headed by its name. A
// cell shows the field's value as text, a string cut to its field's size and dates as
// "d/m/yyyy hh:nn:ss"; an edit goes through the data set's Edit, the field and Post, and an error
// of the edit shows in an error box (queued) with the record unchanged.
//
// Every change the data set reports (OnRecordsChanged, which the model takes over) is told as
// the rows that went, moved and came, found by their record keys, and a change of every cell
// shown, so an editor open in a grid stays open. Only new fields reset the model, and that reset
// waits while an editor made by TDataSetDelegate is open.
//
// The model borrows the data set, which must outlive it. GUI thread only.

#include <QAbstractTableModel>
#include <QPointer>
#include <QStyledItemDelegate>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/DataSet.h"

class TDataSetModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  explicit TDataSetModel(TDataSet& dataSet, QObject* parent = nullptr);
  ~TDataSetModel() override;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

  // The record shown in row, or -1.
  TDataSet::TBookmark RecordOfRow(int row) const;
  // Reads the rows and columns again.
  void Reload();

  // An editor opened over a cell, and one closed; a reset held meanwhile runs from the event
  // loop once none is open.
  void EditorOpened();
  void EditorClosed();

 private:
  struct TRow {
    TDataSet::TBookmark record;
    // What finds the record again after the store changed: its key, or its number without one.
    uint64_t key;
  };
  std::vector<TRow> ShownRows() const;
  std::vector<std::string> FieldNames() const;
  // Tells the views the rows went from rows_ to next; false when keys repeat and only a reset
  // can tell it.
  bool FollowRows(std::vector<TRow> next);
  void Reset();

  TDataSet& dataSet_;
  std::vector<TRow> rows_;
  // The fields the columns show.
  std::vector<std::string> fields_;
  int editors_ = 0;
  bool resetHeld_ = false;
};

// A grid's delegate that tells its model when editors open and close, so that the model holds
// a reset back while one is open, and that loads an editor once, when it opens: a change of the
// cell arriving meanwhile leaves the typing as it is.
class TDataSetDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  TDataSetDelegate(TDataSetModel& model, QObject* parent);
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                        const QModelIndex& index) const override;
  void setEditorData(QWidget* editor, const QModelIndex& index) const override;

 private:
  QPointer<TDataSetModel> model_;
};
