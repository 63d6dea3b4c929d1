/*
 * A dialog with one list and OK and Cancel. The caller fills ListBox1 with items that carry
 * kItemKeyRole, runs the dialog and then asks for the selected key.
 */
#include "backoffice/ListSelectFm.h"

#include <QVBoxLayout>

#include "desktop/DialogParts.h"
#include "desktop/ItemKeys.h"

TListSelectForm::TListSelectForm(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("ListSelectForm"));
  ListBox1 = new QListWidget(this);
  ListBox1->setObjectName(QStringLiteral("ListBox1"));
  std::tie(OKBtn, CancelBtn) = OkCancelButtons(this);
  connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
  connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(ListBox1);
  layout->addLayout(ButtonRow({OKBtn, CancelBtn}));
  resize(300, 360);
}

std::optional<uint32_t> TListSelectForm::SelectedKey() const {
  const QListWidgetItem* item = ListBox1->currentItem();
  // In Qt the current item can be one that is not selected, so both are tested. An empty result
  // means no choice, which keeps it apart from a key of 0.
  if (item == nullptr || !item->isSelected()) return std::nullopt;
  return item->data(kItemKeyRole).value<uint32_t>();
}
