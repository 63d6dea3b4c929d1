#pragma once

// TDataSetModel: a data set as a Qt table, in place of a data-aware grid. A row is a record the
// data set's filters show, in the data set's order; a column is a field, headed by its name. A
// cell shows the field's value as text, a string cut to its field's size and dates as
// "d/m/yyyy hh:nn:ss"; an edit goes through the data set's Edit, the field and Post, and an error
// of the edit shows in an error box (queued) with the record unchanged. Every change the data set
// reports (OnRecordsChanged, which the model takes over) resets the rows.
//
// The model borrows the data set, which must outlive it. GUI thread only.

#include <QAbstractTableModel>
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

 private:
  TDataSet& dataSet_;
  std::vector<TDataSet::TBookmark> rows_;
  int columns_ = 0;
};
