#pragma once
// The key of a school's database ([Database] Password of its settings): a new school's own
// random key, a change of the key of a school kept in a file, and the keys that older backups
// of the school may be encrypted with. Thread-safe.
#include <QString>
#include <QStringList>

namespace orvane {

// Random bytes in a new key: 128 bits.
constexpr int NewDatabaseKeyBytes = 16;
// The longest key a person may give, in characters.
constexpr int MaxDatabaseKeyLength = 256;

// A new key from the system's random source: NewDatabaseKeyBytes bytes as lower-case
// hexadecimal digits, printable ASCII that the GBK settings file, its reader and writer and
// the module exports carry unchanged. "" when no random source can be had.
QString newDatabaseKey();

// Why key cannot be a database key given by a person, in Chinese for the user; "" when it
// can. A key must come back from the settings file as it went in: not empty, no control
// characters, no blank at either end, only characters of GBK, at most MaxDatabaseKeyLength.
QString databaseKeyProblem(const QString &key);

enum class KeyChange {
    Changed,
    OnServer, // the school is on a server: its password is the server role's, changed there
    InUse,    // a window of the school has its database open: nothing was changed
    Failed,   // nothing was changed (error says why)
    Broken,   // a failure that could not be undone (error says where the database is)
};

struct KeyChangeResult {
    KeyChange result = KeyChange::Failed;
    QString error; // for logs and the user's "why": never holds a key
};

// Changes the key of the database file of the school of appDir from its [Database] Password
// to newKey, under the school's exclusive lock (rekeyDatabaseFile): the file is rekeyed first,
// then newKey is written as [Database] Password through the settings writer and read back.
// When that write fails, or the value does not read back as newKey, the file under its former
// key is put back and the former value written again: the school opens as before.
KeyChangeResult changeSchoolDatabaseKey(const QString &appDir, const QString &newKey);

// The keys an older backup of the school of appDir may have, in the order to try them:
// [Database] Password; [Database] FileKey (the key the school's file had before it moved to a
// server) when the settings hold one; and "", with which only a plain file opens.
QStringList knownDatabaseKeys(const QString &appDir);

} // namespace orvane
