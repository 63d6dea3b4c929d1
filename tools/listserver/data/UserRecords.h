#pragma once

// The DLS users as the list server compares and shows them: names match as a logon matches them,
// and a user's password digest reaches only the sessions that may read it. A digest is what a
// logon sends in place of the password, so whoever reads another user's digest can log on as that
// user: only the system administrator's sessions read every digest, a user's own sessions read the
// user's own (the password dialog checks the old password against it), and every other session
// reads 0 in its place. Server thread only.

#include <memory>
#include <string>
#include <string_view>

#include "framework/protocol/DListDefs.h"
#include "tools/listserver/data/ClientSession.h"
#include "tools/listserver/data/ListStore.h"

// The user whose sessions read every digest, named as logons compare names.
inline constexpr std::string_view kSystemAdministrator = "SYSADMIN";

// The form of a user name that logons compare: blanks around it dropped, ASCII letters in upper
// case. Two users whose names have the same key cannot be told apart at logon.
std::string UserNameKey(std::string_view name);

// True when session may read the password digest of user.
bool SeesDigestOf(const TClientSession& session, const TDLSUserInfo& user);

// A clone of user with the digest 0.
std::unique_ptr<TSerializable> HideDigest(const TDLSUserInfo& user);

// A clone of record with its digest read as 0, when record is a user whose digest session may not
// read; nullptr when session may read record as it is.
std::unique_ptr<TSerializable> WithoutHiddenDigest(const TSerializable& record,
                                                   const TClientSession& session);

// A session that was shown 0 for a user's digest sends 0 back when it changes anything else of
// that user; the stored digest stays then (held is the stored record, nullptr for a new one).
// Without this, renaming a user would clear the user's password.
void KeepHiddenDigest(TSerializable& incoming, const TSerializable* held,
                      const TClientSession& session);

// The other user of users whose name has the key of incoming's name, when incoming is a user;
// nullptr otherwise. A change that would give two users one name is refused with it: logons could
// not tell them apart, and one of them could no longer log on.
const TDLSUserInfo* UserOfSameName(const TSerializable& incoming, const TStoredList* users);
