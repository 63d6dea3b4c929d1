/*
 * Hides and restores the Password field of user records around a single test, SeesDigestOf.
 * WithoutHiddenDigest applies it to a record a session is to be shown, KeepHiddenDigest to one a
 * session sends back. The administrator check and the search for duplicate names both compare
 * through UserNameKey.
 */
#include "tools/listserver/data/UserRecords.h"

#include "framework/text/TextConvert.h"

std::string UserNameKey(std::string_view name) { return UpperCase(TrimBlanks(name)); }

bool SeesDigestOf(const TClientSession& session, const TDLSUserInfo& user) {
  if (!session.IsLoggedOn) return false;
  return session.DLSUserId == user.DLSUserId ||
         UserNameKey(session.UserName) == kSystemAdministrator;
}

std::unique_ptr<TSerializable> HideDigest(const TDLSUserInfo& user) {
  std::unique_ptr<TSerializable> copy = user.Clone();
  static_cast<TDLSUserInfo&>(*copy).Password = 0;
  return copy;
}

std::unique_ptr<TSerializable> WithoutHiddenDigest(const TSerializable& record,
                                                   const TClientSession& session) {
  const auto* user = dynamic_cast<const TDLSUserInfo*>(&record);
  // A record of another class, or a digest that is already 0, also gives nullptr, so a clone is
  // made only when there is something to hide.
  if (user == nullptr || user->Password == 0 || SeesDigestOf(session, *user)) return nullptr;
  return HideDigest(*user);
}

void KeepHiddenDigest(TSerializable& incoming, const TSerializable* held,
                      const TClientSession& session) {
  auto* user = dynamic_cast<TDLSUserInfo*>(&incoming);
  const auto* stored = dynamic_cast<const TDLSUserInfo*>(held);
  // A nonzero digest is taken as sent.
  if (user == nullptr || stored == nullptr || user->Password != 0) return;
  // A session that may read the digest was shown the real value, so its 0 stands.
  if (!SeesDigestOf(session, *stored)) user->Password = stored->Password;
}

const TDLSUserInfo* UserOfSameName(const TSerializable& incoming, const TStoredList* users) {
  const auto* user = dynamic_cast<const TDLSUserInfo*>(&incoming);
  if (user == nullptr || users == nullptr) return nullptr;
  const std::string wanted = UserNameKey(user->UserName);
  for (const auto& [key, elem] : users->Elems) {
    const auto* other = dynamic_cast<const TDLSUserInfo*>(elem.Record.get());
    // The user's own key is skipped, or saving a user under an unchanged name would match itself.
    if (other != nullptr && key != user->DLSUserId && UserNameKey(other->UserName) == wanted) {
      return other;
    }
  }
  return nullptr;
}
