#include "common/core/PasswordHash.h"

#include <sodium.h>

namespace orvane {

namespace {
bool sodiumReady() {
    static const bool ready = sodium_init() >= 0;
    return ready;
}
} // namespace

bool isPasswordHash(const QString &stored) {
    return stored.startsWith(QLatin1String(crypto_pwhash_STRPREFIX)) ||
           stored.startsWith(QLatin1String("$argon2i$"));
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
    if (!isPasswordHash(stored))
        return stored == entry;
    if (!sodiumReady())
        return false;
    const QByteArray hash = stored.toLatin1();
    const QByteArray utf8 = entry.toUtf8();
    return crypto_pwhash_str_verify(hash.constData(), utf8.constData(),
                                    static_cast<unsigned long long>(utf8.size())) == 0;
}

} // namespace orvane
