#pragma once

// TKeypadEditorForm: the speed-key editor, which edits the twelve keys of a TSpeedKeys record.
// A key holds a decimal whole number: a DLS user id when above 0 (that user, with the user's
// default account), minus a SecurityId otherwise; empty or anything else is no key. Each key
// button shows its key as "account ShortName: UserName" or "group Description: BoardLabel", empty
// when the user and the account, or the security and its group, are not in the lists.
//
// A key button opens the panel on that key: an account with one of its users, OR a group with one
// of its securities. Choosing one side resets the other, so the panel's OK makes the key a user
// key, an asset key or no key. Opening the panel on a key first resets both sides, so a key whose
// user or security is gone never takes what the panel showed for the key before.
//
// The editor follows deletes on the server while it is open: a key whose user, account, security
// or group goes shows an empty caption (its value stays, as for any key naming nothing known), a
// deleted entry leaves the panel's lists, and an entry chosen in the open panel that is deleted
// stays, while the editor says so at its top and the panel's OK refuses, saying why, until the
// panel closes or turns to another key. When the speed-keys record itself goes, the editor says
// so and its OK refuses: saved, the keys would come back as a new record.
//
// The lists are read from the main window's client when they are used. GUI thread only. Execute
// makes the form, runs it modally and frees it before it returns; the handlers are members so
// that tests drive them without exec().

#include <QComboBox>
#include <QDialog>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "broker/BrokerRecordsScreens.h"

class TBrokerAppClient;
class TDeletionWatch;
class TSerializable;

// A speed key's value as a whole number; nothing when it is empty or not a 32-bit integer.
std::optional<int64_t> SpeedKeyNumber(std::string_view value);
// Copies the twelve keys of from into to; to's other members stay.
void CopySpeedKeys(const TSpeedKeys& from, TSpeedKeys& to);

class TKeypadEditorForm : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kKeyCount = 12;

  explicit TKeypadEditorForm(QWidget* parent = nullptr);
  ~TKeypadEditorForm() override;

  // Edits the twelve keys of keys modally: true with the keys changed after OK, false with keys
  // untouched after Cancel. The caller owns keys (never a list's element: the dialog runs the
  // event loop) and sends it.
  static bool Execute(TSpeedKeys& keys, QWidget* parent = nullptr);

  // Takes the twelve keys with their captions, fills the account and group lists and follows
  // the deletes of the lists it shows, and of the speed-keys record keyed keys.DLSUserID when the
  // list holds it.
  void Load(const TSpeedKeys& keys);
  // Refused, saying why, once the speed-keys record was deleted on the server.
  void accept() override;
  // Writes the twelve keys as the buttons hold them.
  void Store(TSpeedKeys& keys) const;

  // key: 0 to 11. The value the button holds, and the caption made from it, which the button
  // shows wrapped over its lines and cut with a mark where it does not fit.
  const std::string& KeyValue(int key) const { return values_.at(static_cast<size_t>(key)); }
  const QString& KeyCaption(int key) const { return captionTexts_.at(static_cast<size_t>(key)); }
  // Sets key's caption from its value.
  void SetKeyCaption(int key);
  // The key the panel edits; nothing while it is hidden.
  std::optional<int> EditedKey() const { return editedKey_; }

  // Handlers: a key button, the two lists' choices, the panel's OK and Cancel.
  void ButtonClick(int key);
  void cbAcctChange();
  void cbGroupsChange();
  void Button15Click();
  void Button16Click();

  // List entries: the text shown and the record's key.
  using TEntries = std::vector<std::pair<QString, uint32_t>>;

  std::array<QPushButton*, kKeyCount> Buttons;  // Button1 to Button12
  QFrame* Panel;
  QComboBox* cbAcct;
  QComboBox* cbUser;
  QComboBox* cbGroups;
  QComboBox* cbAsset;
  QPushButton* Button15;  // the panel's OK
  QPushButton* Button16;  // the panel's Cancel
  QPushButton* OKBtn;
  QPushButton* CancelBtn;

 private:
  // " - None -" on both sides, no users and no assets.
  void ResetSides();
  void HidePanel();
  // A choice in owners (an account or a group): items lists what listItems gives for it, sorted,
  // the first chosen, and the other side goes back to " - None -". For " - None -" items only
  // empties.
  using TListItems = std::function<TEntries(TBrokerAppClient& client, uint32_t owner)>;
  void ChooseSide(QComboBox& owners, QComboBox& items, QComboBox& otherOwners,
                  QComboBox& otherItems, const TListItems& listItems);
  // Fills the account and the group lists from the client's lists.
  void FillOwners();
  // elem, keyed key, leaves its list: its entry leaves box unless the open panel has it chosen,
  // which marks the editor with said; every caption is set again without elem.
  void EntryDeleted(QComboBox& box, const TSerializable& elem, uint32_t key, const char* said);
  // The panel's mark goes (the speed keys' stays), and the lists lose what was kept for it.
  void ClearPanelMark();
  // found, unless it is the element leaving its list.
  template <class T>
  const T* Present(const T* found) const {
    const TSerializable* elem = found;
    return elem != nullptr && elem == leaving_ ? nullptr : found;
  }

  std::array<std::string, kKeyCount> values_;
  std::array<QLabel*, kKeyCount> captions_;
  std::array<QString, kKeyCount> captionTexts_;
  std::optional<int> editedKey_;
  std::vector<std::unique_ptr<TDeletionWatch>> watches_;
  // The element a deletion is about, while its list still holds it.
  const TSerializable* leaving_ = nullptr;
  // What the panel's mark says; empty while the panel's choice stands.
  QString panelGone_;
  bool keysGone_ = false;
};
