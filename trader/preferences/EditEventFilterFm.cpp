#include "trader/preferences/EditEventFilterFm.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdint>
#include <optional>
#include <set>
#include <string_view>
#include <tuple>
#include <utility>

#include "broker/BrokerAppClient.h"
#include "desktop/CheckLists.h"
#include "desktop/DeletionWatch.h"
#include "desktop/DialogParts.h"
#include "desktop/KeptValues.h"
#include "desktop/MainServices.h"
#include "desktop/ShownText.h"
#include "desktop/SlotGuards.h"
#include "framework/client/ClientDList.h"
#include "framework/text/NumberText.h"
#include "framework/text/ShownValue.h"
#include "framework/text/TextConvert.h"
#include "platform/WinText.h"

namespace {

// Item data of a group or asset entry: its GroupId or SecurityId. Term and class entries have
// none and are stored by their text.

// The terms an asset is listed under by its own Term, and the entry that admits every term.
const char* const kFixedTerms[] = {"3", "5", "7", "10"};
constexpr const char* kOtherTerm = "Other";
const char* const kClasses[] = {"SNR", "SUB", "other"};
// The class entry that admits a blank class.
constexpr const char* kOtherClass = "other";

// The items of a stored list: split at ",", blanks around an item dropped, empty items skipped.
std::vector<std::string> ListItems(std::string_view text) {
  std::vector<std::string> items;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(',', start);
    if (end == std::string_view::npos) end = text.size();
    std::string item = Trim(text.substr(start, end - start));
    if (!item.empty()) items.push_back(std::move(item));
    start = end + 1;
  }
  return items;
}

// The id an item names; nothing for an item that is no whole number of the ids' range.
std::optional<uint32_t> IdOfItem(const std::string& item) {
  TIntegerForm form;
  form.Min = 0;
  form.Max = UINT32_MAX;
  const std::optional<int64_t> value = ReadInteger(item, form).Whole();
  if (!value) return std::nullopt;
  return static_cast<uint32_t>(*value);
}

// Whether list has a ticked entry whose text is text, without regard to case.
bool TickedText(const QListWidget& list, std::string_view text) {
  for (int i = 0; i < list.count(); ++i) {
    const QListWidgetItem& item = *list.item(i);
    if (Ticked(item) && CompareText(ToCp1252(CheckText(item)), text) == 0) return true;
  }
  return false;
}

// An entry's stored form: its key when it has one, else its text.
std::string StoredEntry(const QListWidgetItem& item) {
  const QVariant key = item.data(kCheckKeyRole);
  return key.isValid() ? std::to_string(key.toUInt()) : ToCp1252(CheckText(item));
}

// The ticked entries joined by ","; empty when every entry or none is ticked.
std::string StoredList(const QListWidget& list) {
  std::string text;
  int ticked = 0;
  for (int i = 0; i < list.count(); ++i) {
    const QListWidgetItem& item = *list.item(i);
    if (!Ticked(item)) continue;
    text += (ticked++ == 0 ? "" : ",") + StoredEntry(item);
  }
  return ticked == list.count() ? std::string() : text;
}

// Ticks the entries that stored names: every entry when it is empty, else each entry named by
// an item (by key where entries have one, else by text without regard to case). False when an
// item names no entry (the list cannot show it).
bool TickStored(QListWidget& list, const std::string& stored) {
  const std::vector<std::string> items = ListItems(stored);
  std::vector<bool> found(items.size(), false);
  for (int i = 0; i < list.count(); ++i) {
    QListWidgetItem& entry = *list.item(i);
    const QVariant key = entry.data(kCheckKeyRole);
    bool named = false;
    for (size_t k = 0; k < items.size(); ++k) {
      const bool names = key.isValid() ? IdOfItem(items[k]) == key.toUInt()
                                       : CompareText(items[k], ToCp1252(CheckText(entry))) == 0;
      if (names) found[k] = named = true;
    }
    SetTicked(entry, stored.empty() || named);
  }
  return std::all_of(found.begin(), found.end(), [](bool f) { return f; });
}

// Shows stored in list and keeps it: written back as it came while the ticks stay as shown.
void ShowKeptList(QListWidget& list, const std::string& stored, const char* field) {
  const bool shown = TickStored(list, stored);
  KeepValue(list, QByteArray(stored.data(), static_cast<qsizetype>(stored.size())));
  RememberShown(list, !shown, QString::fromLatin1(field));
}

// What list stores: the stored text while it shows as loaded, else its ticked entries.
std::string KeptList(const QListWidget& list) {
  const QVariant kept = KeptValue(list);
  return kept.isValid() ? kept.toByteArray().toStdString() : StoredList(list);
}

// Whether the filter saved now would name the record keyed key in list (all entries ticked name
// none).
bool NamesKey(const QListWidget& list, uint32_t key) {
  const std::vector<std::string> items = ListItems(KeptList(list));
  return std::any_of(items.begin(), items.end(),
                     [key](const std::string& item) { return IdOfItem(item) == key; });
}

// Whether a stored tab name can be an entry of the tab list: one line whose bytes come back the
// same.
bool ShowsAsTab(const std::string& tab) {
  const QString text = FromCp1252(tab);
  return ToCp1252(text) == tab && FirstLine(text) == text;
}

// The users a filter's events come from, as the radio buttons My, My Account and Any.
constexpr bool TEventFilter::*kUserBits[] = {&TEventFilter::My, &TEventFilter::MyAcct,
                                             &TEventFilter::Any};

// An entry's text and key (nothing for an entry stored by its text).
using TEntry = std::pair<std::string, std::optional<uint32_t>>;

// Adds an unticked entry to list.
void AddEntry(QListWidget& list, const std::string& text, std::optional<uint32_t> key) {
  AddCheckItem(list, FromCp1252(text), false, key);
}

// Fills list with entries, sorted by text without regard to case, each unticked.
void FillSorted(QListWidget& list, std::vector<TEntry> entries) {
  SortByText(entries, &TEntry::first);
  list.clear();
  for (const auto& [text, key] : entries) AddEntry(list, text, key);
}

// A check list in a titled box, with its "All" and "None" below it.
struct TCheckListBox {
  QGroupBox* box;
  QListWidget* list;
  QPushButton* all;
  QPushButton* none;
};
TCheckListBox CheckListBox(const char* name, const char* title, QWidget* parent) {
  TCheckListBox parts;
  parts.box = new QGroupBox(QString::fromLatin1(title), parent);
  parts.list = Named(new QListWidget(parts.box), name);
  const std::string prefix = std::string("btn") + title;
  parts.all = NamedButton((prefix + "All").c_str(), QStringLiteral("All"), parts.box);
  parts.none = NamedButton((prefix + "None").c_str(), QStringLiteral("None"), parts.box);
  // Narrow enough for the term and class lists.
  for (QPushButton* button : {parts.all, parts.none}) button->setFixedWidth(48);
  auto* layout = new QVBoxLayout(parts.box);
  layout->addWidget(parts.list);
  layout->addLayout(ButtonRow({parts.all, parts.none}));
  return parts;
}

}  // namespace

TEditEventFilterForm::TEditEventFilterForm(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("EditEventFilterForm"));
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);

  edtName = NamedEdit("edtName", this);
  auto* nameRow = new QHBoxLayout;
  nameRow->addWidget(NamedLabel("lblName", QStringLiteral("Name"), this));
  nameRow->addWidget(edtName, 1);

  auto* gbUsers = Named(new QGroupBox(QStringLiteral("Users"), this), "gbUsers");
  rbMy = Named(new QRadioButton(QStringLiteral("My"), gbUsers), "rbMy");
  rbMyAccts = Named(new QRadioButton(QStringLiteral("My Account"), gbUsers), "rbMyAccts");
  rbAny = Named(new QRadioButton(QStringLiteral("Any"), gbUsers), "rbAny");
  auto* usersLayout = new QVBoxLayout(gbUsers);
  for (QRadioButton* button : {rbMy, rbMyAccts, rbAny}) usersLayout->addWidget(button);

  auto* gbActions = Named(new QGroupBox(QStringLiteral("Actions"), this), "gbActions");
  cbBidOfr = Named(new QCheckBox(QStringLiteral("Bid / Offer"), gbActions), "cbBidOfr");
  cbBettered = Named(new QCheckBox(QStringLiteral("Bettered / Topped"), gbActions), "cbBettered");
  cbBuySell = Named(new QCheckBox(QStringLiteral("Buy / Sell"), gbActions), "cbBuySell");
  auto* actionsLayout = new QVBoxLayout(gbActions);
  for (QCheckBox* box : {cbBidOfr, cbBettered, cbBuySell}) actionsLayout->addWidget(box);

  const TCheckListBox groups = CheckListBox("clbGroups", "Groups", this);
  const TCheckListBox terms = CheckListBox("clbTerms", "Terms", this);
  const TCheckListBox classes = CheckListBox("clbClasses", "Classes", this);
  const TCheckListBox assets = CheckListBox("clbAssets", "Assets", this);
  std::tie(clbGroups, btnGroupsAll, btnGroupsNone) =
      std::tuple(groups.list, groups.all, groups.none);
  std::tie(clbTerms, btnTermsAll, btnTermsNone) = std::tuple(terms.list, terms.all, terms.none);
  std::tie(clbClasses, btnClassesAll, btnClassesNone) =
      std::tuple(classes.list, classes.all, classes.none);
  std::tie(clbAssets, btnAssetsAll, btnAssetsNone) =
      std::tuple(assets.list, assets.all, assets.none);
  for (QListWidget* list : {clbGroups, clbAssets}) list->setFixedSize(200, 220);
  for (QListWidget* list : {clbTerms, clbClasses}) list->setFixedSize(100, 220);
  // Terms and classes keep their own order.
  for (const char* term : kFixedTerms) AddEntry(*clbTerms, term, std::nullopt);
  AddEntry(*clbTerms, kOtherTerm, std::nullopt);
  for (const char* cls : kClasses) AddEntry(*clbClasses, cls, std::nullopt);
  for (const TCheckListBox* parts : {&groups, &terms, &classes, &assets}) {
    QListWidget* list = parts->list;
    connect(parts->all, &QPushButton::clicked, this,
            [this, list] { ShowingErrors([this, list] { CheckAll(*list, true); }); });
    connect(parts->none, &QPushButton::clicked, this,
            [this, list] { ShowingErrors([this, list] { CheckAll(*list, false); }); });
  }
  for (QListWidget* list : {clbGroups, clbTerms, clbClasses}) {
    connect(list, &QListWidget::itemChanged, this,
            [this] { ShowingErrors([this] { CriteriaChanged(); }); });
  }

  cbPopUp = Named(new QCheckBox(QStringLiteral("Pop Up Message"), this), "cbPopUp");
  cbAddToTab = Named(new QCheckBox(QStringLiteral("Show in tab"), this), "cbAddToTab");
  cbTabs = Named(new QComboBox(this), "cbTabs");
  cbTabs->setEditable(true);
  cbTabs->setInsertPolicy(QComboBox::NoInsert);
  cbTabs->setMinimumWidth(160);
  // Tab names are records' texts: they never widen the editor.
  HoldComboWidth(*cbTabs, 20);

  std::tie(OKBtn, CancelBtn) = OkCancelButtons(this);
  connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
  connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);

  auto* top = new QHBoxLayout;
  top->addWidget(gbUsers);
  top->addWidget(gbActions);
  top->addStretch();
  auto* lists = new QHBoxLayout;
  for (const TCheckListBox* parts : {&groups, &terms, &classes, &assets}) {
    lists->addWidget(parts->box);
  }
  auto* tabRow = new QHBoxLayout;
  tabRow->addWidget(cbPopUp);
  tabRow->addSpacing(20);
  tabRow->addWidget(cbAddToTab);
  tabRow->addWidget(cbTabs);
  tabRow->addStretch();
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(nameRow);
  layout->addLayout(top);
  layout->addLayout(lists, 1);
  layout->addLayout(tabRow);
  layout->addLayout(ButtonRow({OKBtn, CancelBtn}));
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

TEditEventFilterForm::~TEditEventFilterForm() = default;

bool TEditEventFilterForm::Execute(const std::string& caption, TEventFilter& filter,
                                   const std::vector<std::string>& tabs, QStringList& kept,
                                   QWidget* parent) {
  // Freed with its parent should that go while the dialog runs.
  QPointer<TEditEventFilterForm> form = new TEditEventFilterForm(parent);
  SetTitleLine(*form, FromCp1252(caption));
  form->LoadFromFilter(filter, tabs);
  // A filter the server deletes, or marks deleted (as "Delete" does), while it is edited: the
  // editor says so and its OK refuses; saved, the filter would come back.
  std::unique_ptr<TDListView> gone;
  TBrokerAppClient* client = MainClient();
  if (client != nullptr && filter.EventFilterID != 0 &&
      client->GetEventFilterDList()->FindElem(filter.EventFilterID) != nullptr) {
    gone = client->GetEventFilterDList()->CreateView();
    const auto mark = [form, key = filter.EventFilterID](TSerializable* elem, bool removed) {
      const auto* edited = dynamic_cast<const TEventFilter*>(elem);
      if (form == nullptr || edited == nullptr || edited->EventFilterID != key) return;
      if (removed || edited->IsDeleted) MarkRecordDeleted(*form, kFilterDeleted);
    };
    gone->OnElemDeleted = [mark](TDListView*, TSerializable* elem) { mark(elem, true); };
    gone->OnElemUpdated = [mark](TDListView*, TSerializable* elem) { mark(elem, false); };
  }
  const bool ok = form->exec() == QDialog::Accepted && form;
  if (ok) {
    form->SaveToFilter(filter);
    kept = KeptFields(*form);
  }
  delete form.data();
  return ok;
}

void TEditEventFilterForm::accept() {
  if (SaveRefusedAsDeleted(*this)) return;
  QDialog::accept();
}

void TEditEventFilterForm::LoadFromFilter(const TEventFilter& filter,
                                          const std::vector<std::string>& tabs) {
  filling_ = true;
  ShowKeptText(*edtName, filter.Name, QStringLiteral("Name"));
  // Unticked all first: a filter may hold none of the three, or more than the buttons can show
  // (then none is ticked and the three are kept until one is chosen).
  QRadioButton* const buttons[] = {rbMy, rbMyAccts, rbAny};
  int users = 0;
  for (int i = 0; i < 3; ++i) {
    QRadioButton* button = buttons[i];
    button->setAutoExclusive(false);
    button->setChecked(false);
    button->setAutoExclusive(true);
    users += filter.*kUserBits[i] ? 1 : 0;
  }
  for (int i = 0; i < 3 && users == 1; ++i) {
    if (filter.*kUserBits[i]) buttons[i]->setChecked(true);
  }
  auto* gbUsers = findChild<QGroupBox*>(QStringLiteral("gbUsers"));
  KeepValue(*gbUsers, QVariantList{filter.My, filter.MyAcct, filter.Any});
  RememberShown(*gbUsers, users > 1);
  cbBidOfr->setChecked(filter.BidOffer);
  cbBettered->setChecked(filter.Bettered);
  cbBuySell->setChecked(filter.Trade);

  std::vector<TEntry> groups;
  if (TBrokerAppClient* client = MainClient()) {
    // Deleted groups too, so that a filter naming one keeps it.
    TInstrumentGroupClientDList& list = *client->GetInstrumentGroupDList();
    for (int i = 0; i < list.Count(); ++i) {
      const TInstrumentGroup* group = list.Item(i);
      if (group != nullptr) groups.emplace_back(group->Description, group->GroupId);
    }
  }
  FillSorted(*clbGroups, std::move(groups));
  ShowKeptList(*clbGroups, filter.Groups, "Groups");
  ShowKeptList(*clbTerms, filter.Terms, "Terms");
  ShowKeptList(*clbClasses, filter.Classes, "Classes");
  filling_ = false;

  OnFilterAssets();
  ShowKeptList(*clbAssets, filter.Instrumnets, "Assets");

  cbPopUp->setChecked(filter.PopUp);
  cbAddToTab->setChecked(true);
  // A tab name no entry can hold (several lines, bytes that do not come back, longer than the
  // box takes) shows "??" and is kept until a tab is chosen or typed.
  const std::string& tab = filter.TabDisplay;
  std::vector<std::string> names = tabs;
  if (!tab.empty() && ShowsAsTab(tab) &&
      std::find(names.begin(), names.end(), tab) == names.end()) {
    names.push_back(tab);
  }
  SortByText(names);
  cbTabs->clear();
  // Each item shows its name's first line; chosen, it gives the whole name.
  for (const std::string& name : names) {
    AddItemLine(*cbTabs, FromCp1252(name),
                QByteArray(name.data(), static_cast<qsizetype>(name.size())));
  }
  const auto chosen = std::find(names.begin(), names.end(), tab);
  const int index =
      tab.empty() || chosen == names.end() ? -1 : static_cast<int>(chosen - names.begin());
  cbTabs->setCurrentIndex(index);
  const bool shown = tab.empty() || (index >= 0 && cbTabs->currentText() == FromCp1252(tab));
  if (!shown && index >= 0) cbTabs->removeItem(index);
  cbTabs->setCurrentIndex(shown ? index : -1);
  if (cbTabs->currentIndex() < 0) {
    cbTabs->setEditText(
        shown ? QString()
              : QString::fromLatin1(kUnshown.data(), static_cast<qsizetype>(kUnshown.size())));
  }
  KeepValue(*cbTabs, QByteArray(tab.data(), static_cast<qsizetype>(tab.size())));
  RememberShown(*cbTabs, !shown, QStringLiteral("Show in tab"));

  watches_.clear();
  if (TBrokerAppClient* client = MainClient()) {
    const auto follow = [this](TClientDList& records, QListWidget& list, const char* said) {
      watches_.push_back(std::make_unique<TDeletionWatch>(
          records, [this, &list, said](uint32_t key, const TSerializable&) {
            EntryDeleted(list, key, said);
          }));
    };
    follow(*client->GetInstrumentGroupDList(), *clbGroups, kGroupDeleted);
    follow(*client->GetSecurityDefinitionDList(), *clbAssets, kAssetDeleted);
  }
}

void TEditEventFilterForm::EntryDeleted(QListWidget& list, uint32_t key, const char* said) {
  if (NamesKey(list, key)) MarkRecordDeleted(*this, QString::fromLatin1(said));
  // A list that shows as loaded keeps its stored text without the entry: that text names the
  // entry only when the mark above was set.
  const bool asLoaded = ShowsAsRemembered(list);
  const bool unshown = KeepsUnshown(list);
  for (int i = list.count() - 1; i >= 0; --i) {
    if (CheckKey(*list.item(i)) == key) delete list.takeItem(i);
  }
  if (asLoaded) RememberShown(list, unshown);
}

void TEditEventFilterForm::SaveToFilter(TEventFilter& filter) const {
  // The stored name while the box shows it; a name typed blank (or a new filter's) as "<NAME>".
  std::string name = KeptText(*edtName);
  if (Trim(name).empty() && (!ShowsAsRemembered(*edtName) || filter.EventFilterID == 0)) {
    name = kBlankName;
  }
  filter.Name = name;
  const auto* gbUsers = findChild<const QGroupBox*>(QStringLiteral("gbUsers"));
  const QVariantList users = KeptValue(*gbUsers).toList();
  const bool checked[] = {rbMy->isChecked(), rbMyAccts->isChecked(), rbAny->isChecked()};
  for (int i = 0; i < 3; ++i) {
    filter.*kUserBits[i] = users.size() == 3 ? users[i].toBool() : checked[i];
  }
  filter.BidOffer = cbBidOfr->isChecked();
  filter.Bettered = cbBettered->isChecked();
  filter.Trade = cbBuySell->isChecked();
  filter.Groups = KeptList(*clbGroups);
  filter.Terms = KeptList(*clbTerms);
  filter.Classes = KeptList(*clbClasses);
  filter.Instrumnets = KeptList(*clbAssets);
  filter.PopUp = cbPopUp->isChecked();
  const QVariant tab = KeptValue(*cbTabs);
  if (!cbAddToTab->isChecked()) {
    filter.TabDisplay.clear();
  } else if (tab.isValid()) {
    filter.TabDisplay = tab.toByteArray().toStdString();
  } else if (const int index = cbTabs->currentIndex();
             index >= 0 && cbTabs->currentText() == cbTabs->itemText(index)) {
    filter.TabDisplay = cbTabs->itemData(index).toByteArray().toStdString();
  } else {
    filter.TabDisplay = ToCp1252(cbTabs->currentText());
  }
}

void TEditEventFilterForm::OnFilterAssets() {
  std::set<uint32_t> groups;
  for (int i = 0; i < clbGroups->count(); ++i) {
    const QListWidgetItem& item = *clbGroups->item(i);
    if (Ticked(item)) groups.insert(CheckKey(item));
  }
  const bool anyTerm = TickedText(*clbTerms, kOtherTerm);
  const bool senior = TickedText(*clbClasses, "SNR");
  const bool subordinated = TickedText(*clbClasses, "SUB");
  const bool blankClass = TickedText(*clbClasses, kOtherClass);

  std::vector<TEntry> assets;
  if (TBrokerAppClient* client = MainClient()) {
    TSecurityDefinitionClientDList& list = *client->GetSecurityDefinitionDList();
    for (int i = 0; i < list.Count(); ++i) {
      const TSecurityDefinition* d = list.Item(i);
      if (d == nullptr || groups.count(d->InstrumentGroupId) == 0) continue;
      const bool termAdmitted =
          anyTerm ||
          std::any_of(std::begin(kFixedTerms), std::end(kFixedTerms), [&](const char* term) {
            return CompareText(d->Term, term) == 0 && TickedText(*clbTerms, term);
          });
      if (!termAdmitted) continue;
      const std::string cls = UpperCase(d->BondClass);
      if ((cls == "SNR" && !senior) || (cls == "SUB" && !subordinated)) continue;
      if (Trim(d->BondClass).empty() && !blankClass) continue;
      assets.emplace_back(d->BoardLabel, d->SecurityId);
    }
  }
  FillSorted(*clbAssets, std::move(assets));
}

void TEditEventFilterForm::CheckAll(QListWidget& list, bool checked) {
  TickAll(list, checked);
  if (&list != clbAssets) OnFilterAssets();
}

void TEditEventFilterForm::CriteriaChanged() {
  if (!filling_) OnFilterAssets();
}
