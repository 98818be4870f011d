#pragma once
// The management password of the settings file ([KEY] key): kept either as a salted hash in
// libsodium's Argon2id string form ("$argon2id$v=19$m=<KiB>,t=<passes>,p=1$<salt>$<hash>",
// the scheme$params$salt$hash form) or, as older installations wrote it, as plain text.
// Thread-safe.
#include <QString>

namespace orvane {

enum class StoredKey {
    Plain,     // plain text, compared whole
    Hash,      // a hash in the exact form above ("$argon2id$" or "$argon2i$", lower case)
    Malformed, // looks like a hash ("$argon2" in any letter case) but is not one: nothing matches
};

StoredKey storedKeyForm(const QString &stored);

// True when stored is in the hashed form.
inline bool isPasswordHash(const QString &stored) {
    return storedKeyForm(stored) == StoredKey::Hash;
}

// A new salted hash of password (UTF-8); "" when hashing failed.
QString hashPassword(const QString &password);

// Whether entry matches stored: a hash is verified; a plain value is compared exactly (whole
// text, case-sensitive) in constant time, so an empty stored value is matched by an empty
// entry; a malformed hash matches no entry, its own text included.
bool passwordMatches(const QString &stored, const QString &entry);

} // namespace orvane
