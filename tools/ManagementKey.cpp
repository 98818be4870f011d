/*
 * Sets the [KEY] key entry of a directory's settings: either given bytes placed into settings
 * text, or a password's hash written to the directory's settings file.
 */
#include "tools/ManagementKey.h"

#include "common/core/PasswordHash.h"
#include "common/core/Paths.h"
#include "common/core/SettingsWriter.h"

namespace orvane::tools {

QByteArray withManagementKey(const QByteArray &settings, const QByteArray &value) {
    return withSettings(settings, {{QStringLiteral("KEY"), QStringLiteral("key"), QString::fromLatin1(value)}});
}

bool setManagementKey(const QString &dir, const QString &password, QString *error) {
    const QString hash = hashPassword(password);
    // An empty hash counts as failure, and nothing is written.
    if (hash.isEmpty()) {
        *error = QStringLiteral("cannot hash the key");
        return false;
    }
    return writeSettings(settingsFile(dir), {{QStringLiteral("KEY"), QStringLiteral("key"), hash}}, error);
}

} // namespace orvane::tools
