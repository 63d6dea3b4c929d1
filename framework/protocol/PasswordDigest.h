#pragma once

// PasswordDigest: the 32-bit value that stands for a password wherever one is stored or
// travels (the logon message, the users' records, the password dialogs). Every party that makes
// or compares digests (this client, the list server's user data, the back office) includes this
// header, so they share one base. Pure; callable from any thread.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "framework/errors/Exceptions.h"

// Longest password digested: the compact form carries at most 65535 bytes of text.
inline constexpr size_t kMaxPasswordLength = 65535;

// The digest base. Its value is arbitrary but fixed for good: every stored digest depends on it.
// A digest of 0 means "no password" (and a reset), so no password may digest to 0. The byte sum
// of the longest password is at most 65535 * 255 = 16711425 < 2^24; any base from 1 to
// 2^32 - 2^24 therefore keeps base + sum between 1 and 2^32 - 1, never wrapping to 0.
inline constexpr uint32_t kPasswordDigestBase = 0x5A17C000u;
static_assert(kPasswordDigestBase >= 1 && kPasswordDigestBase <= 0xFF000000u);
static_assert(kMaxPasswordLength * 255 < (1u << 24));

// The base plus the sum of the password's bytes, read unsigned, after upper-casing a to z (other
// bytes, those from 128 on included, stay as they are). Letter case and the order of characters
// do not change the digest. Raises EInvalidParameter for a password longer than
// kMaxPasswordLength.
constexpr uint32_t PasswordDigest(std::string_view password) {
  if (password.size() > kMaxPasswordLength) {
    throw EInvalidParameter("Password longer than " + std::to_string(kMaxPasswordLength) +
                            " bytes");
  }
  uint32_t digest = kPasswordDigestBase;
  for (char c : password) {
    uint8_t b = static_cast<uint8_t>(c);
    if (b >= 'a' && b <= 'z') b = static_cast<uint8_t>(b - 'a' + 'A');
    digest += b;
  }
  return digest;
}
