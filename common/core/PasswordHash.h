#pragma once
// The management password of the settings file ([KEY] key): kept either as a salted hash in
// libsodium's Argon2id string form ("$argon2id$v=19$m=<KiB>,t=<passes>,p=1$<salt>$<hash>",
// the scheme$params$salt$hash form) or, as older installations wrote it, as plain text.
// Thread-safe.
#include <QString>

namespace orvane {

// True when stored is in the hashed form.
bool isPasswordHash(const QString &stored);

// A new salted hash of password (UTF-8); "" when hashing failed.
QString hashPassword(const QString &password);

// Whether entry matches stored: a hash is verified; a plain value is compared exactly
// (whole text, case-sensitive), so an empty stored value is matched by an empty entry.
bool passwordMatches(const QString &stored, const QString &entry);

} // namespace orvane
