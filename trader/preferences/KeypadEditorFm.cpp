/*
 * Lets the user give each keypad button either a user or a security, and keeps the choices as
 * strings: a user's id as it is, a security's id with a minus sign, empty for neither. Load copies
 * the record into values_, a click on a key opens the panel for that key, the panel's OK writes
 * the new string into values_, and only the form's OK carries values_ back to the caller through
 * Store. Delete watches set up by Load keep lists and captions current meanwhile, and remember
 * deletions that make the panel's or the form's OK refuse.
 */
#include "trader/preferences/KeypadEditorFm.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QMargins>
#include <QSize>
#include <QVBoxLayout>
#include <algorithm>
#include <tuple>
#include <utility>
#include <vector>

#include "broker/BrokerAppClient.h"
#include "desktop/DeletionWatch.h"
#include "desktop/DialogParts.h"
#include "desktop/MainServices.h"
#include "desktop/ShownText.h"
#include "framework/text/NumberText.h"
#include "platform/WinText.h"

namespace {

// FillSortedBox adds this ahead of the sorted entries, so it sits at index 0. ResetSides,
// ChooseSide and ButtonClick rely on that position.
constexpr const char* kNone = " - None -";
constexpr const char* kSpeedKeysDeleted = "The speed keys were deleted on the server";
// A key button, and the room its caption keeps from the button's edges: the caption wraps over
// what is left.
const QSize kKeySize(130, 56);
// Leaves a caption 122 wide (130 - 4 - 4) and 52 high (56 - 2 - 2). The button's layout and
// SetKeyCaption must use the same margins, or the text is fitted to a room it does not get.
const QMargins kCaptionMargins(4, 2, 4, 2);

// The record's keys in button order.
constexpr std::array<std::string TSpeedKeys::*, TKeypadEditorForm::kKeyCount> kKeyMembers = {
    &TSpeedKeys::Key1, &TSpeedKeys::Key2,  &TSpeedKeys::Key3,  &TSpeedKeys::Key4,
    &TSpeedKeys::Key5, &TSpeedKeys::Key6,  &TSpeedKeys::Key7,  &TSpeedKeys::Key8,
    &TSpeedKeys::Key9, &TSpeedKeys::Key10, &TSpeedKeys::Key11, &TSpeedKeys::Key12,
};

QComboBox* FixedList(const char* name, QWidget* parent) {
  auto* list = Named(new QComboBox(parent), name);
  list->setEditable(false);
  // Accounts, users, groups and assets are records' texts: they never widen the editor.
  HoldComboWidth(*list, 24);
  return list;
}

// Fills list with the entries (text, key) in text order, ignoring case; " - None -" (no key)
// first when withNone.
void FillSortedBox(QComboBox& list, TKeypadEditorForm::TEntries entries, bool withNone) {
  // Stable, so entries whose texts differ only in case, or not at all, keep the order in which the
  // client's list holds them.
  std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
    return QString::compare(a.first, b.first, Qt::CaseInsensitive) < 0;
  });
  list.clear();
  if (withNone) list.addItem(QString::fromLatin1(kNone));
  for (const auto& [text, key] : entries) AddItemLine(list, text, QVariant::fromValue(key));
}

// The entry holding key; -1 when none does. The " - None -" entry holds no key.
int IndexOfKey(const QComboBox& list, uint32_t key) {
  return list.findData(QVariant::fromValue(key));
}

// No value both for an empty list (index -1) and for " - None -", whose data is invalid, so
// callers treat the two alike.
std::optional<uint32_t> SelectedKey(const QComboBox& list) {
  const QVariant data = list.currentData();
  if (list.currentIndex() < 0 || !data.isValid()) return std::nullopt;
  return data.value<uint32_t>();
}

}  // namespace

// The one reading of a stored key, shared by the captions and the panel. The sign tells the kind:
// "17" is user 17, "-42" is security 42. Text that yields no whole number gives no value.
std::optional<int64_t> SpeedKeyNumber(std::string_view value) { return ReadInteger(value).Whole(); }

// Copies the key strings alone; the other members of to, such as its DLSUserID, stay as they are.
void CopySpeedKeys(const TSpeedKeys& from, TSpeedKeys& to) {
  for (std::string TSpeedKeys::*key : kKeyMembers) to.*key = from.*key;
}

TKeypadEditorForm::TKeypadEditorForm(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  setObjectName(QStringLiteral("KeypadEditorForm"));
  setWindowTitle(QStringLiteral("KeypadEditorForm"));

  auto* keys = new QGridLayout;
  for (int i = 0; i < kKeyCount; ++i) {
    auto* button = new QPushButton(this);
    button->setObjectName(QStringLiteral("Button%1").arg(i + 1));
    button->setFixedSize(kKeySize);
    // A push button does not wrap its text: a label inside it does.
    auto* caption = new QLabel(button);
    caption->setObjectName(QStringLiteral("Caption%1").arg(i + 1));
    caption->setWordWrap(true);
    caption->setAlignment(Qt::AlignCenter);
    // Clicks on the label must reach the button beneath it, or the middle of a key would be dead.
    caption->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* inside = new QHBoxLayout(button);
    inside->setContentsMargins(kCaptionMargins);
    inside->addWidget(caption);
    Buttons[static_cast<size_t>(i)] = button;
    captions_[static_cast<size_t>(i)] = caption;
    // Four keys to a row: index 4 (Button5) starts the second row, index 11 (Button12) ends the
    // third.
    keys->addWidget(button, i / 4, i % 4);
    // i is captured by value, since the loop's variable is gone by the time a key is clicked.
    connect(button, &QPushButton::clicked, this, [this, i] { ButtonClick(i); });
  }

  Panel = new QFrame(this);
  Panel->setObjectName(QStringLiteral("Panel"));
  Panel->setFrameShape(QFrame::StyledPanel);
  cbAcct = FixedList("cbAcct", Panel);
  cbUser = FixedList("cbUser", Panel);
  cbGroups = FixedList("cbGroups", Panel);
  cbAsset = FixedList("cbAsset", Panel);
  Button15 = NamedButton("Button15", QStringLiteral("OK"), Panel);
  Button16 = NamedButton("Button16", QStringLiteral("Cancel"), Panel);
  auto* panelLayout = new QGridLayout(Panel);
  panelLayout->addWidget(new QLabel(QStringLiteral("Account / User"), Panel), 0, 0, 1, 2);
  panelLayout->addWidget(cbAcct, 1, 0);
  panelLayout->addWidget(cbUser, 1, 1);
  auto* orLabel = new QLabel(QStringLiteral("OR"), Panel);
  orLabel->setAlignment(Qt::AlignCenter);
  panelLayout->addWidget(orLabel, 2, 0, 1, 2);
  panelLayout->addWidget(new QLabel(QStringLiteral("Group / Asset"), Panel), 3, 0, 1, 2);
  panelLayout->addWidget(cbGroups, 4, 0);
  panelLayout->addWidget(cbAsset, 4, 1);
  panelLayout->addLayout(ButtonRow({Button15, Button16}), 5, 0, 1, 2);
  Panel->hide();
  // Only the user's choices run the handlers; the panel's own selections call them itself.
  connect(cbAcct, &QComboBox::activated, this, [this] { cbAcctChange(); });
  connect(cbGroups, &QComboBox::activated, this, [this] { cbGroupsChange(); });
  connect(Button15, &QPushButton::clicked, this, [this] { Button15Click(); });
  connect(Button16, &QPushButton::clicked, this, [this] { Button16Click(); });

  std::tie(OKBtn, CancelBtn) = OkCancelButtons(this);
  connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
  connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);

  auto* layout = new QVBoxLayout(this);
  // The window follows its contents, growing when the panel is shown and shrinking when it is
  // hidden.
  layout->setSizeConstraint(QLayout::SetFixedSize);
  layout->addLayout(keys);
  layout->addWidget(Panel);
  layout->addLayout(ButtonRow({OKBtn, CancelBtn}));
}

TKeypadEditorForm::~TKeypadEditorForm() = default;

// Returns true on OK with keys rewritten, false on Cancel with keys untouched, since all edits
// stay in the form until Store.
bool TKeypadEditorForm::Execute(TSpeedKeys& keys, QWidget* parent) {
  TKeypadEditorForm form(parent);
  if (TMainServices* services = MainServices()) services->SetFormPos(form);
  form.Load(keys);
  const bool ok = form.exec() == QDialog::Accepted;
  if (ok) form.Store(keys);
  // Looked up again: the main window may have gone while the form was open.
  if (TMainServices* services = MainServices()) services->SaveFormPos(form);
  return ok;
}

void TKeypadEditorForm::Load(const TSpeedKeys& keys) {
  for (int i = 0; i < kKeyCount; ++i) {
    values_[static_cast<size_t>(i)] = keys.*kKeyMembers[static_cast<size_t>(i)];
    SetKeyCaption(i);
  }
  FillOwners();
  ResetSides();
  // The watches of an earlier Load go first; otherwise each deletion would be handled twice.
  watches_.clear();
  TBrokerAppClient* client = MainClient();
  if (client == nullptr) return;
  // box is captured by reference and said as a pointer: the boxes are children of this form and
  // the texts are literals, so both outlast the watches that the form holds.
  const auto follow = [this](TClientDList& list, QComboBox& box, const char* said) {
    watches_.push_back(std::make_unique<TDeletionWatch>(
        list, [this, &box, said](uint32_t key, const TSerializable& elem) {
          EntryDeleted(box, elem, key, said);
        }));
  };
  follow(*client->GetTradingAccountDList(), *cbAcct, "The account was deleted on the server");
  follow(*client->GetUserInfoDList(), *cbUser, "The user was deleted on the server");
  follow(*client->GetInstrumentGroupDList(), *cbGroups, "The group was deleted on the server");
  follow(*client->GetSecurityDefinitionDList(), *cbAsset, "The asset was deleted on the server");
  TSpeedKeysClientDList& speedKeys = *client->GetSpeedKeysDList();
  // Followed only when the list already holds the record; keys without an id, or not yet in the
  // list, have nothing there to be deleted.
  if (keys.DLSUserID != 0 && speedKeys.FindElem(keys.DLSUserID) != nullptr) {
    watches_.push_back(std::make_unique<TDeletionWatch>(
        speedKeys, [this, id = keys.DLSUserID](uint32_t key, const TSerializable&) {
          if (key != id) return;
          keysGone_ = true;
          MarkRecordDeleted(*this, QString::fromLatin1(kSpeedKeysDeleted));
        }));
  }
}

// Refills the account and group lists without records marked deleted. Without a client each holds
// just " - None -". The users and assets are left to ChooseSide, as they depend on the owner
// chosen.
void TKeypadEditorForm::FillOwners() {
  TEntries accounts;
  TEntries groups;
  if (TBrokerAppClient* client = MainClient()) {
    TTradingAccountClientDList& accountList = *client->GetTradingAccountDList();
    for (int i = 0; i < accountList.Count(); ++i) {
      const TTradingAccount& account = *accountList.Item(i);
      if (!account.IsDeleted)
        accounts.emplace_back(FromCp1252(account.Description), account.AccountId);
    }
    TInstrumentGroupClientDList& groupList = *client->GetInstrumentGroupDList();
    for (int i = 0; i < groupList.Count(); ++i) {
      const TInstrumentGroup& group = *groupList.Item(i);
      if (!group.IsDeleted) groups.emplace_back(FromCp1252(group.Description), group.GroupId);
    }
  }
  FillSortedBox(*cbAcct, std::move(accounts), true);
  FillSortedBox(*cbGroups, std::move(groups), true);
}

// Saves what values_ holds: a choice still open in the panel is not taken, so a deleted panel
// entry does not stop the form's OK, while deleted speed keys do.
void TKeypadEditorForm::accept() {
  if (keysGone_) return SayDeletedNotSaved(QString::fromLatin1(kSpeedKeysDeleted));
  QDialog::accept();
}

// Handles a deletion in any of the four followed lists. An entry not chosen in an open panel
// simply leaves its box; a chosen one stays visible and blocks the panel's OK through panelGone_.
// Just the first such message is kept, for example the account's when its user is deleted after
// it.
void TKeypadEditorForm::EntryDeleted(QComboBox& box, const TSerializable& elem, uint32_t key,
                                     const char* said) {
  // Set for the length of this call only, as elem belongs to the client's list; it is cleared
  // again once the captions are redrawn.
  leaving_ = &elem;
  const int index = IndexOfKey(box, key);
  if (index >= 0) {
    if (editedKey_ && box.currentIndex() == index) {
      // Kept: taken away, the list would show another choice the user never made.
      if (panelGone_.isEmpty()) {
        panelGone_ = QString::fromLatin1(said);
        if (keysGone_) ClearRecordDeleted(*this);
        MarkRecordDeleted(*this, panelGone_);
      }
    } else {
      box.removeItem(index);
    }
  }
  // Done even when the box had no such entry: the user and asset boxes are empty while the panel
  // is closed, yet a caption may still name the record. Captions also depend on accounts and
  // groups, so all keys are redrawn.
  for (int i = 0; i < kKeyCount; ++i) SetKeyCaption(i);
  leaving_ = nullptr;
}

// Ends the state in which a deleted entry is still shown as chosen: the refill drops that entry,
// and the mark for deleted speed keys comes back if it had been replaced. Does nothing without
// such an entry, so the panel's choices survive the call.
void TKeypadEditorForm::ClearPanelMark() {
  if (panelGone_.isEmpty()) return;
  panelGone_.clear();
  ClearRecordDeleted(*this);
  if (keysGone_) MarkRecordDeleted(*this, QString::fromLatin1(kSpeedKeysDeleted));
  FillOwners();
  ResetSides();
}

void TKeypadEditorForm::Store(TSpeedKeys& keys) const {
  for (int i = 0; i < kKeyCount; ++i) {
    keys.*kKeyMembers[static_cast<size_t>(i)] = values_[static_cast<size_t>(i)];
  }
}

// Shows what the key's value names: "17" gives user 17 as "account short name: user name", "-42"
// gives security 42 as "group description: board label". Both records of the pair must be found,
// otherwise the caption is blank; the value itself stays in values_ and is still saved.
void TKeypadEditorForm::SetKeyCaption(int key) {
  std::string caption;
  const std::optional<int64_t> number = SpeedKeyNumber(values_.at(static_cast<size_t>(key)));
  TBrokerAppClient* client = MainClient();
  if (number && client != nullptr) {
    if (*number > 0) {
      const TUserInfo* user =
          Present(client->GetUserInfoDList()->FindElem(static_cast<uint32_t>(*number)));
      const TTradingAccount* account =
          user != nullptr
              ? Present(client->GetTradingAccountDList()->FindElem(user->DefaultAccountId))
              : nullptr;
      if (account != nullptr) caption = account->ShortName + ": " + user->UserName;
    } else {
      const TSecurityDefinition* security =
          Present(client->GetSecurityDefinitionDList()->FindElem(static_cast<uint32_t>(-*number)));
      const TInstrumentGroup* group =
          security != nullptr
              ? Present(client->GetInstrumentGroupDList()->FindElem(security->InstrumentGroupId))
              : nullptr;
      if (group != nullptr) caption = group->Description + ": " + security->BoardLabel;
    }
  }
  captionTexts_.at(static_cast<size_t>(key)) = FromCp1252(caption);
  ShowWrappedInRoom(*captions_.at(static_cast<size_t>(key)), captionTexts_.at(static_cast<size_t>(key)),
                    kKeySize.shrunkBy(kCaptionMargins));
}

void TKeypadEditorForm::ButtonClick(int key) {
  // The panel may still be open on another key with a deleted entry chosen; that entry and its
  // mark must go before the new key is shown.
  ClearPanelMark();
  editedKey_ = key;
  ResetSides();
  // Empty or unreadable values become 0, which takes neither branch below and leaves both sides at
  // " - None -".
  const int64_t number = SpeedKeyNumber(values_.at(static_cast<size_t>(key))).value_or(0);
  TBrokerAppClient* client = MainClient();
  if (client != nullptr && number < 0) {
    const auto securityId = static_cast<uint32_t>(-number);
    if (const TSecurityDefinition* security =
            client->GetSecurityDefinitionDList()->FindElem(securityId)) {
      const int group = IndexOfKey(*cbGroups, security->InstrumentGroupId);
      // -1 means the group is not listed and 0 is " - None -", so only a real group is selected.
      if (group > 0) {
        cbGroups->setCurrentIndex(group);
        // Setting the index from code does not emit activated, so the handler is called here. It
        // has to run before the asset is selected, because it is what fills cbAsset.
        cbGroupsChange();
        // Replaces the first asset that the handler selected. An asset no longer offered gives -1
        // and leaves the box blank instead of showing a different one.
        cbAsset->setCurrentIndex(IndexOfKey(*cbAsset, securityId));
      }
    }
  } else if (client != nullptr && number > 0) {
    const auto userId = static_cast<uint32_t>(number);
    if (const TUserInfo* user = client->GetUserInfoDList()->FindElem(userId)) {
      const int account = IndexOfKey(*cbAcct, user->DefaultAccountId);
      if (account > 0) {
        cbAcct->setCurrentIndex(account);
        cbAcctChange();
        cbUser->setCurrentIndex(IndexOfKey(*cbUser, userId));
      }
    }
  }
  Panel->show();
  // Enter in the panel takes the panel's choice.
  OKBtn->setDefault(false);
  Button15->setDefault(true);
}

void TKeypadEditorForm::cbAcctChange() {
  ChooseSide(*cbAcct, *cbUser, *cbGroups, *cbAsset, [](TBrokerAppClient& client, uint32_t account) {
    TEntries users;
    TUserInfoClientDList& list = *client.GetUserInfoDList();
    for (int i = 0; i < list.Count(); ++i) {
      const TUserInfo& user = *list.Item(i);
      if (!user.IsDeleted && user.DefaultAccountId == account) {
        users.emplace_back(FromCp1252(user.UserName), user.DLSUserId);
      }
    }
    return users;
  });
}

void TKeypadEditorForm::cbGroupsChange() {
  ChooseSide(*cbGroups, *cbAsset, *cbAcct, *cbUser, [](TBrokerAppClient& client, uint32_t group) {
    TEntries assets;
    TSecurityDefinitionClientDList& list = *client.GetSecurityDefinitionDList();
    for (int i = 0; i < list.Count(); ++i) {
      const TSecurityDefinition& security = *list.Item(i);
      if (!security.IsDeleted && security.InstrumentGroupId == group) {
        assets.emplace_back(FromCp1252(security.BoardLabel), security.SecurityId);
      }
    }
    return assets;
  });
}

// Fills items with what the chosen owner holds, selects the first, and resets the other side, so
// that a key names a user or an asset but not both.
void TKeypadEditorForm::ChooseSide(QComboBox& owners, QComboBox& items, QComboBox& otherOwners,
                                   QComboBox& otherItems, const TListItems& listItems) {
  items.clear();
  const std::optional<uint32_t> owner = SelectedKey(owners);
  TBrokerAppClient* client = MainClient();
  // With " - None -" chosen, items stays empty and the other side keeps its choice.
  if (!owner || client == nullptr) return;
  FillSortedBox(items, listItems(*client, *owner), false);
  items.setCurrentIndex(items.count() > 0 ? 0 : -1);
  otherOwners.setCurrentIndex(0);
  // Cleared by hand, since resetting otherOwners from code does not run its handler.
  otherItems.clear();
}

void TKeypadEditorForm::Button15Click() {
  if (!editedKey_) return;
  if (!panelGone_.isEmpty()) return SayDeletedNotSaved(panelGone_);
  // Stays empty when neither side has a choice, which is how a key is cleared. User 17 is stored
  // as "17", asset 42 as "-42".
  std::string value;
  if (const std::optional<uint32_t> user = SelectedKey(*cbUser)) {
    value = std::to_string(*user);
  } else if (const std::optional<uint32_t> asset = SelectedKey(*cbAsset)) {
    value = "-" + std::to_string(*asset);
  }
  // Copied first, because HidePanel resets editedKey_ and the caption is redrawn after it.
  const int key = *editedKey_;
  values_.at(static_cast<size_t>(key)) = value;
  HidePanel();
  SetKeyCaption(key);
}

// values_ was not touched while the panel was open, so closing it is enough to drop the choice.
void TKeypadEditorForm::Button16Click() { HidePanel(); }

void TKeypadEditorForm::ResetSides() {
  cbAcct->setCurrentIndex(cbAcct->count() > 0 ? 0 : -1);
  cbGroups->setCurrentIndex(cbGroups->count() > 0 ? 0 : -1);
  cbUser->clear();
  cbAsset->clear();
}

// Closes the panel for both of its buttons and hands Enter back to the form's OK. Resetting
// editedKey_ also lets EntryDeleted remove any deleted entry again, since no choice is being made.
void TKeypadEditorForm::HidePanel() {
  ClearPanelMark();
  Panel->hide();
  editedKey_.reset();
  Button15->setDefault(false);
  OKBtn->setDefault(true);
}
