/*
 * Edits a list of tab names in a modal dialog whose list widget is the only working copy: Load
 * fills it, the buttons change its items, and Names reads them back once OK was pressed. Cancel
 * therefore has nothing to undo. Names are Windows-1252 outside the dialog and QString inside,
 * converted at Load, at Names and around the prompt. An item the user added or renamed carries
 * kNamedByUserRole, by which KeptNames tells those names from ones that were only passed through.
 */
#include "trader/preferences/TabEditorFm.h"

#include <QHBoxLayout>
#include <QVBoxLayout>
#include <optional>
#include <tuple>

#include "desktop/DialogParts.h"
#include "desktop/ItemKeys.h"
#include "desktop/KeptValues.h"
#include "desktop/ShownText.h"
#include "desktop/SlotGuards.h"
#include "framework/text/ShownValue.h"
#include "framework/text/TextConvert.h"
#include "platform/MessageBox.h"
#include "platform/WinText.h"

namespace {

// Whether the prompt's one-line box holds name as it is: one line whose bytes come back the same.
bool PromptHolds(const std::string& name) {
  const QString text = FromCp1252(name);
  // The first test turns down a name with a line break, the second one whose bytes change on the
  // way to QString and back.
  return FirstLine(text) == text && ToCp1252(text) == name;
}

// The prompt's answer when it names a tab: not cancelled and not blank once trimmed. The prompt
// offers value, or "??" for a name it cannot hold; that answer unchanged gives back value.
std::optional<std::string> AskTabName(const std::string& value) {
  const std::string offered = PromptHolds(value) ? value : std::string(kUnshown);
  std::optional<std::string> name = PromptText("New Tab", "Enter Tab Name", offered);
  // Trimming serves this test only: " A " comes back with its spaces, while a lone space counts as
  // no answer, like Cancel.
  if (!name || Trim(*name).empty()) return std::nullopt;
  if (*name == offered) return value;
  return name;
}

}  // namespace

TTabEditorForm::TTabEditorForm(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("TabEditorForm"));
  setWindowTitle(QStringLiteral("Tab Editor"));
  resize(300, 280);

  ListBox1 = new QListWidget(this);
  ListBox1->setObjectName(QStringLiteral("ListBox1"));
  AddBtn = NamedButton("AddBtn", QStringLiteral("Add"), this);
  EditBtn = NamedButton("EditBtn", QStringLiteral("Edit"), this);
  DeleteBtn = NamedButton("DeleteBtn", QStringLiteral("Delete"), this);
  UpBtn = NamedButton("UpBtn", QStringLiteral("Up"), this);
  DownBtn = NamedButton("DownBtn", QStringLiteral("Down"), this);
  std::tie(OKBtn, CancelBtn) = OkCancelButtons(this);
  for (QPushButton* button : {AddBtn, EditBtn, DeleteBtn, UpBtn, DownBtn}) {
    // Buttons in a QDialog are auto-default from the start, so Enter in the list could press one
    // of these.
    button->setAutoDefault(false);
  }
  connect(AddBtn, &QPushButton::clicked, this, [this] { ShowingErrors([this] { AddClick(); }); });
  connect(EditBtn, &QPushButton::clicked, this, [this] { ShowingErrors([this] { EditClick(); }); });
  connect(DeleteBtn, &QPushButton::clicked, this, [this] { DeleteClick(); });
  connect(UpBtn, &QPushButton::clicked, this, [this] { MoveSelected(-1); });
  connect(DownBtn, &QPushButton::clicked, this, [this] { MoveSelected(1); });
  connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
  connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);

  auto* side = new QVBoxLayout;
  for (QPushButton* button : {AddBtn, EditBtn, DeleteBtn, UpBtn, DownBtn}) side->addWidget(button);
  side->addStretch(1);
  auto* body = new QHBoxLayout;
  body->addWidget(ListBox1, 1);
  body->addLayout(side);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(body, 1);
  layout->addLayout(ButtonRow({OKBtn, CancelBtn}));
}

void TTabEditorForm::Execute(std::vector<std::string>& names, QWidget* parent) {
  TTabEditorForm form(parent);
  form.Load(names);
  if (form.exec() != QDialog::Accepted) return;
  // KeptNames counts positions after any moves, so its "Tab 2" is the second entry of the names
  // just handed back.
  names = form.Names();
  TellKeptFields(form.KeptNames());
}

// Fresh items carry no kNamedByUserRole, so each loaded name starts as not renamed.
void TTabEditorForm::Load(const std::vector<std::string>& names) {
  ListBox1->clear();
  for (const std::string& name : names)
    SetWholeItemText(*new QListWidgetItem(ListBox1), FromCp1252(name));
}

std::vector<std::string> TTabEditorForm::Names() const {
  std::vector<std::string> names;
  for (int i = 0; i < ListBox1->count(); ++i)
    names.push_back(ToCp1252(ItemWholeText(*ListBox1->item(i))));
  return names;
}

QStringList TTabEditorForm::KeptNames() const {
  QStringList kept;
  for (int i = 0; i < ListBox1->count(); ++i) {
    const QListWidgetItem& item = *ListBox1->item(i);
    if (!item.data(kNamedByUserRole).toBool() && !PromptHolds(ToCp1252(ItemWholeText(item)))) {
      kept.append(QStringLiteral("Tab %1").arg(i + 1));
    }
  }
  return kept;
}

void TTabEditorForm::AddClick() {
  if (const std::optional<std::string> name = AskTabName("")) {
    // Made with the list as parent, the item is appended at the end and owned by the list.
    auto* item = new QListWidgetItem(ListBox1);
    SetWholeItemText(*item, FromCp1252(*name));
    item->setData(kNamedByUserRole, true);
  }
}

void TTabEditorForm::EditClick() {
  QListWidgetItem* item = ListBox1->currentItem();
  if (item == nullptr) return;
  const std::string value = ToCp1252(ItemWholeText(*item));
  // An unchanged answer leaves the flag unset, so KeptNames still reports a name the prompt could
  // not hold.
  if (const std::optional<std::string> name = AskTabName(value); name && *name != value) {
    SetWholeItemText(*item, FromCp1252(*name));
    item->setData(kNamedByUserRole, true);
  }
}

void TTabEditorForm::DeleteClick() {
  const int row = ListBox1->currentRow();
  // takeItem hands the item over to the caller, so it must be deleted here.
  if (row >= 0) delete ListBox1->takeItem(row);
}

void TTabEditorForm::MoveSelected(int by) {
  const int row = ListBox1->currentRow();
  const int to = row + by;
  // row needs its own test: with nothing selected it is -1, and moving down would make to a valid
  // 0.
  if (row < 0 || to < 0 || to >= ListBox1->count()) return;
  QListWidgetItem* item = ListBox1->takeItem(row);
  // The index is right in both directions although the list is one shorter: B down in A, B, C
  // leaves A, C, and inserting at 2 gives A, C, B. Moving the item itself takes its flag along.
  ListBox1->insertItem(to, item);
  ListBox1->setCurrentRow(to);
}
