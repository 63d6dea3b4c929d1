/*
 * Shows the client's session list in a table: the list feeds the data set, the data set feeds the
 * model and the model feeds the grid. Execute hands over the client and the list before it opens
 * the data set, and the columns are sized whenever the model resets. Teardown runs the other way,
 * from grid to model to data set.
 */
#include "backoffice/datasets/SessionInformationFm.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QVBoxLayout>
#include <algorithm>

#include "broker/BrokerAppClient.h"
#include "desktop/MainServices.h"

TSessionInformationForm::TSessionInformationForm(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName("SessionInformationForm");
  setWindowTitle("Session Information");
  resize(720, 300);
  DataSource1 = new TDataSetModel(DListDataset1, this);
  DataSource1->setObjectName("DataSource1");
  DBGrid1 = new QTableView(this);
  DBGrid1->setObjectName("DBGrid1");
  DBGrid1->setModel(DataSource1);
  DBGrid1->setItemDelegate(new TDataSetDelegate(*DataSource1, DBGrid1));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(DBGrid1);
  // Connected before Execute opens the data set, so the columns that the opening brings are sized
  // too.
  connect(DataSource1, &QAbstractItemModel::modelReset, this, [this] { SizeColumns(); });
}

TSessionInformationForm::~TSessionInformationForm() {
  // The grid's model lets go of the data set before the data set goes.
  DBGrid1->setModel(nullptr);
  // Members are destroyed before QWidget deletes its children, so a model left to its parent would
  // outlive DListDataset1.
  delete DataSource1;
}

TSessionInformationForm* TSessionInformationForm::Execute(QWidget* owner) {
  TBrokerAppClient* client = MainClient();
  if (client == nullptr) return nullptr;
  auto* form = new TSessionInformationForm(owner);
  form->DListDataset1.Client = client;
  form->DListDataset1.SetDList(client->GetDLSSessionInfoDList());
  form->DListDataset1.Open();
  form->show();
  return form;
}

void TSessionInformationForm::SizeColumns() {
  const QFontMetrics metrics(DBGrid1->font());
  for (int column = 0; column < DListDataset1.FieldCount(); ++column) {
    const TField& field = DListDataset1.Fields(column);
    // Numbers, dates and flags as wide as their title or a date.
    const int characters = field.DisplayWidth() > 0 ? field.DisplayWidth() : 0;
    const int title = metrics.horizontalAdvance(QString::fromLatin1(field.FieldName())) + 12;
    // A display width of 25 at an average of 6 pixels a character gives 25 * 6 + 8 = 158 pixels.
    const int width = characters > 0
                          ? metrics.averageCharWidth() * characters + 8
                          : std::max(title, metrics.horizontalAdvance("30/12/1899 00:00:00") + 8);
    DBGrid1->setColumnWidth(column, width);
  }
}
