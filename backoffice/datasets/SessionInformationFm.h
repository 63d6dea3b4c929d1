#pragma once

// TSessionInformationForm: "Session Information", the server's sessions (the client's
// DLSSessionInfoDList) as a grid over a TDListDataset: one row a session, one column a member,
// headed "Prop_<member>", text columns 25 characters wide. The grid follows the list; an edited
// cell is posted back to the server as the data set posts.
//
// Execute makes a new window each time, a window of its own owned by owner, and shows it;
// closing only hides it. GUI thread only.

#include <QTableView>
#include <QWidget>

#include "backoffice/datasets/DListDataset.h"
#include "backoffice/datasets/DataSetModel.h"

class TSessionInformationForm : public QWidget {
  Q_OBJECT

 public:
  explicit TSessionInformationForm(QWidget* parent = nullptr);
  ~TSessionInformationForm() override;

  // A new window on the main window's client's session list, shown; nullptr without a client.
  static TSessionInformationForm* Execute(QWidget* owner);

  // Declared before the grid's model, which borrows it.
  TDListDataset DListDataset1;
  TDataSetModel* DataSource1;
  QTableView* DBGrid1;

 private:
  // Column widths from the fields' display widths.
  void SizeColumns();
};
