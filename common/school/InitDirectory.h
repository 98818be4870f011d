#pragma once
// Creating an application directory: the folders Config, data, Photos and Backup, the
// settings file with every key (a random database key of the school's own), and an empty
// encrypted database; with demo, a sample school.
// An existing database is never touched, nor an existing settings file. Used by orvane-init
// and by the launcher's first start; one thread; demo needs a QGuiApplication (photos).
#include "common/core/DatabaseKey.h"

#include <QString>
#include <QStringList>

namespace orvane::school {

// The settings file a new directory gets. A new school teaches nothing yet: Learning is
// empty until the school picks its courses; the demo names the courses of its students.
// [Database] Password is databaseKey: by default a new random key, the school's own.
QString newSettingsText(bool demo, const QString &databaseKey = newDatabaseKey());

// Creates dir as an application directory. True with *report holding what was made (one
// line each). False with *error set when it is refused (everything that can refuse is
// checked before anything is made) or fails; what it made is then removed again, and what
// was there before (an existing database above all) is left as it was.
bool initApplicationDirectory(const QString &dir, bool demo, QStringList *report, QString *error);

// What stands in the way of making dir an application directory, beside an existing
// database: a path of the layout that is not a folder, a settings file that cannot be read,
// a folder that cannot be written; with forFile (the school kept in data/data.mdb) also a
// leftover beside the database that cannot be removed. "" when nothing does.
QString whyNotApplicationDirectory(const QString &dir, bool forFile);

// What one run made in an application directory: the folders it created and the files it
// wrote, removed again (files first, then the folders, each only when empty) unless kept.
// Never anything that was there before. One thread.
class MadeByThisRun {
  public:
    MadeByThisRun() = default;
    ~MadeByThisRun();
    MadeByThisRun(const MadeByThisRun &) = delete;
    MadeByThisRun &operator=(const MadeByThisRun &) = delete;

    // Creates path and any missing parents, noting each folder made.
    bool makeFolder(const QString &path);
    void madeFile(const QString &path) { files_ << path; }
    // The run succeeded: what it made stays.
    void keep() { kept_ = true; }

  private:
    QStringList folders_, files_;
    bool kept_ = false;
};

// The folders Config, data, Photos and Backup of dir (and dir itself) that are missing,
// created and noted in made.
bool makeApplicationFolders(const QString &dir, MadeByThisRun *made, QString *error);

} // namespace orvane::school
