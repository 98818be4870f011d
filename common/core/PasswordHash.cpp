/*
 * Makes and checks the management password with libsodium. storedKeyForm sorts a stored value into
 * hash, malformed or plain. passwordMatches uses that sort to choose Argon2 verification, a
 * constant-time comparison of digests, or refusal. hashPassword and passwordMatches first
 * initialise libsodium once, and give "" or false when that failed.
 */
#include "common/core/PasswordHash.h"

#include <QRegularExpression>
#include <sodium.h>

namespace orvane {

namespace {
bool sodiumReady() {
    // A thread-safe static runs sodium_init once; it returns 1 when already initialised, so any
    // non-negative result counts as ready.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// A BLAKE2b digest of text: two digests compare in constant time whatever the lengths.
QByteArray digest(const QString &text) {
    const QByteArray utf8 = text.toUtf8();
    QByteArray out(crypto_generichash_BYTES, '\0');
    crypto_generichash(reinterpret_cast<unsigned char *>(out.data()), static_cast<size_t>(out.size()),
                       reinterpret_cast<const unsigned char *>(utf8.constData()),
                       static_cast<unsigned long long>(utf8.size()), nullptr, 0);
    return out;
}
} // namespace

StoredKey storedKeyForm(const QString &stored) {
    // Accepts only lower-case argon2i or argon2id, version 19, and positive parameters without
    // leading zeros.
    static const QRegularExpression hash(
        QStringLiteral("^\\$argon2id?\\$v=19\\$m=[1-9][0-9]{0,9},t=[1-9][0-9]{0,9},p=[1-9][0-9]{0,3}\\$[A-Za-"
                       "z0-9+/]+\\$[A-Za-z0-9+/]+$"));
    if (hash.match(stored).hasMatch())
        return StoredKey::Hash;
    // Without this case, such text would be compared as plain text, and typing the stored text
    // itself would match.
    if (stored.startsWith(QLatin1String("$argon2"), Qt::CaseInsensitive))
        return StoredKey::Malformed;
    return StoredKey::Plain;
}

QString hashPassword(const QString &password) {
    if (!sodiumReady())
        return QString();
    const QByteArray utf8 = password.toUtf8();
    char out[crypto_pwhash_STRBYTES];
    // The interactive limits: a fraction of a second, asked once per restore.
    if (crypto_pwhash_str_alg(out, utf8.constData(), static_cast<unsigned long long>(utf8.size()),
                              crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE,
                              crypto_pwhash_ALG_ARGON2ID13) != 0)
        return QString();
    return QString::fromLatin1(out);
}

bool passwordMatches(const QString &stored, const QString &entry) {
    if (!sodiumReady())
        return false;
    switch (storedKeyForm(stored)) {
    case StoredKey::Malformed:
        return false;
    case StoredKey::Plain: {
        // Equal-length digests let sodium_memcmp compare whatever the two lengths are.
        const QByteArray a = digest(stored), b = digest(entry);
        return sodium_memcmp(a.constData(), b.constData(), static_cast<size_t>(a.size())) == 0;
    }
    case StoredKey::Hash:
        break;
    }
    // The hash string is ASCII, which is the form hashPassword read it in with fromLatin1.
    const QByteArray hash = stored.toLatin1();
    const QByteArray utf8 = entry.toUtf8();
    return crypto_pwhash_str_verify(hash.constData(), utf8.constData(),
                                    static_cast<unsigned long long>(utf8.size())) == 0;
}

} // namespace orvane
