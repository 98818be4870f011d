#pragma once
// Creating an application directory: the folders Config, data, Photos and Backup, the
// settings file with every key (a random database key of the school's own), and an empty
// encrypted database; with demo, a sample school.
// An existing database is never touched, nor an existing settings file. Used by orvane-init
// and by the launcher's first start; one thread; demo needs a QGuiApplication (photos).
#include "common/core/DatabaseKey.h"

#include <QString>
#include <QStringList>

namespace orvane::tools {

// The settings file a new directory gets. A new school teaches nothing yet: Learning is
// empty until the school picks its courses; the demo names the courses of its students.
// [Database] Password is databaseKey: by default a new random key, the school's own.
QString newSettingsText(bool demo, const QString &databaseKey = newDatabaseKey());

// Creates dir as an application directory. True with *report holding what was made (one
// line each); false with *error set, and an existing database left as it was.
bool initApplicationDirectory(const QString &dir, bool demo, QStringList *report, QString *error);

} // namespace orvane::tools
