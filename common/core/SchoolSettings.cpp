/*
 * Serves settings that live either in the settings file or in the database's setting table. After
 * readSchool, school keys come from a snapshot of the table's rows. School keys the table lacks
 * come from the file values read in the same call, and anything else is read from the file on each
 * call. writeSchool stores school keys in the table, inside the caller's transaction or one of its
 * own, and then writes every change to the file as well. adoptSchoolSettings fills an empty table
 * from a file's values, once.
 */
#include "common/core/SchoolSettings.h"

#include "common/core/Database.h"
#include "common/core/Paths.h"
#include "common/core/Schema.h"

#include <cmath>

namespace orvane {

namespace {

namespace ss = schema::schoolsetting;

QByteArray col(const QString &column) {
    return schema::quotedName(column).toUtf8();
}

const QByteArray Table = schema::tableName(schema::Setting).toUtf8();

// Stores each change in the table, inside the caller's write transaction: the row of its name
// changed, or a row added for it.
bool storeRows(Database &db, const QList<SettingChange> &changes) {
    // The update comes first: it reports how many rows changed, and only a count of 0 means the
    // name is new and needs the insert. A negative count is an error. The statements are built
    // once per process.
    static const QByteArray update =
        "UPDATE " + Table + " SET " + col(ss::Value) + " = ?1 WHERE " + col(ss::Name) + " = ?2";
    static const QByteArray insert =
        "INSERT INTO " + Table + " (" + col(ss::Name) + ", " + col(ss::Value) + ") VALUES (?1, ?2)";
    // On a failure partway, rows already stored stay inside the transaction, and the caller rolls
    // them back.
    for (const SettingChange &c : changes) {
        const qint64 changed =
            db.connection()->execute(update, {SqlValue::text(c.value), SqlValue::text(c.key)});
        if (changed < 0)
            return false;
        qint64 key = 0;
        if (changed == 0 && !db.connection()->insert(schema::Setting, insert,
                                                     {SqlValue::text(c.key), SqlValue::text(c.value)}, &key))
            return false;
    }
    return true;
}

} // namespace

const QList<SettingKey> &schoolKeys() {
    using namespace setting;
    // A key belongs to the school, and is kept in the table, only if it is one of these sixteen.
    static const QList<SettingKey> keys{Learning,    Time,      Early,   Repeat, Graduated,     Greeting,
                                        Prompt,      Warnings,  Warning, School, ManagementKey, Lessons,
                                        LessonsWarn, NoLessons, Renewal, Absent};
    return keys;
}

bool isSchoolKey(const QString &section, const QString &key) {
    // A linear match over the list, with section and key both compared case-insensitively.
    for (const SettingKey &k : schoolKeys())
        if (section.compare(k.section, Qt::CaseInsensitive) == 0 &&
            key.compare(k.key, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

bool isSchoolKey(const SettingKey &key) {
    return isSchoolKey(QString(key.section), QString(key.key));
}

SettingChange settingChange(const SettingKey &key, const QString &value) {
    return SettingChange{key.section, key.key, value};
}

SchoolSettings::SchoolSettings(const QString &dir) : file_(settingsFile(dir)) {}

SchoolSettings SchoolSettings::atFile(const QString &file) {
    SchoolSettings s;
    s.file_ = file;
    return s;
}

QString SchoolSettings::value(const SettingKey &key) const {
    // The snapshots are keyed by key name alone. Table values come back as stored, file values
    // pass through settingAsRead, and before readSchool every key is read fresh from the file.
    if (school_ && isSchoolKey(key)) {
        if (const auto held = school_->constFind(QString(key.key)); held != school_->cend())
            return *held;
        if (const auto read = fileSchool_->constFind(QString(key.key)); read != fileSchool_->cend())
            return settingAsRead(*read);
    }
    return readSetting(file_, key.section, key.key);
}

std::optional<QString> SchoolSettings::whole(const SettingKey &key) const {
    if (school_ && isSchoolKey(key)) {
        if (const auto held = school_->constFind(QString(key.key)); held != school_->cend())
            return *held;
        // Unlike value, whole returns the file's value without passing it through settingAsRead.
        if (const auto read = fileSchool_->constFind(QString(key.key)); read != fileSchool_->cend())
            return *read;
    }
    return readSettingWhole(file_, key.section, key.key);
}

double SchoolSettings::number(const SettingKey &key) const {
    return settingNumber(value(key));
}

int SchoolSettings::minutes(const SettingKey &key, int fallback) const {
    // Empty gives the fallback, and a value of 0 or less, or one that is not a number, gives 0.
    // Otherwise the value is truncated and capped, so "12.7" gives 12 and "250000" gives 100000.
    if (value(key).trimmed().isEmpty())
        return fallback;
    const double n = number(key);
    return n > 0 ? int(std::min(std::trunc(n), 100000.0)) : 0;
}

bool SchoolSettings::readSchool(Database &db) {
    if (!db.isOpen())
        return false;
    static const QByteArray sql = "SELECT " + col(ss::Name) + ", " + col(ss::Value) + " FROM " + Table;
    std::unique_ptr<Cursor> c = db.connection()->query(sql);
    auto values = std::make_shared<QHash<QString, QString>>();
    while (c->next())
        values->insert(c->value(0).text(), c->value(1).text());
    // If the query fails, the snapshot already held is kept.
    if (c->failed())
        return false;
    // The school keys the table does not hold are the file's, read with the table in one read
    // of the file: a check asks for several of them every round.
    std::vector<std::pair<QString, QString>> missing;
    for (const SettingKey &k : schoolKeys())
        if (!values->contains(QString(k.key)))
            missing.emplace_back(QString(k.section), QString(k.key));
    auto fromFile = std::make_shared<QHash<QString, std::optional<QString>>>();
    // One result comes back per requested pair, in order, and a key the file lacks is stored as
    // empty so it is not asked for again.
    const std::vector<std::optional<QString>> read = readSettingsWhole(file_, missing);
    for (size_t i = 0; i < missing.size(); ++i)
        fromFile->insert(missing[i].second, read[i]);
    // Both maps are replaced together with new ones, and the old maps are never changed in place.
    school_ = std::move(values);
    fileSchool_ = std::move(fromFile);
    return true;
}

bool SchoolSettings::writeSchool(Database &db, const QList<SettingChange> &changes, QString *error) {
    QList<SettingChange> school;
    for (const SettingChange &c : changes)
        if (isSchoolKey(c.section, c.key))
            school << c;
    // Changes to keys outside the school skip the table and go only to the file.
    if (!school.isEmpty()) {
        // Inside the caller's transaction the rows are part of it, and the caller commits.
        const bool inCallers = db.isOpen() && db.connection()->inTransaction();
        std::optional<WriteTransaction> own;
        if (!inCallers)
            own.emplace(&db);
        // Failure covers a transaction that did not start, a row that could not be stored, or a
        // commit that failed.
        if ((own && !own->active()) || !storeRows(db, school) || (own && !own->commit())) {
            if (own)
                own->rollback();
            if (error)
                *error =
                    db.isOpen() ? db.connection()->errorText() : QStringLiteral("the database is not open");
            return false;
        }
        // The snapshot is updated by copying it, and only when readSchool filled it.
        if (school_) {
            auto values = std::make_shared<QHash<QString, QString>>(*school_);
            for (const SettingChange &c : school)
                values->insert(c.key, c.value);
            school_ = std::move(values);
        }
    }
    // The file gets every change, school keys included.
    return write(changes, error);
}

bool SchoolSettings::schoolHolds(const SettingKey &key) const {
    // This is true only for rows of the table snapshot; values read from the file do not count.
    return school_ && school_->contains(QString(key.key));
}

bool SchoolSettings::isOn(const SettingKey &key) const {
    // Only exactly "1" counts as on, so "true" or " 1" does not.
    return value(key) == QLatin1String("1");
}

bool SchoolSettings::write(const QList<SettingChange> &changes, QString *error) const {
    return writeSettings(file_, changes, error);
}

bool adoptSchoolSettings(Database &db, const SchoolSettings &file) {
    if (!db.isOpen())
        return false;
    static const QByteArray any = "SELECT count(*) FROM " + Table;
    std::unique_ptr<Cursor> held = db.connection()->query(any);
    if (!held->next())
        return false;
    // A table that already holds any rows is left as it is, and that still counts as success.
    if (held->value(0).i > 0)
        return true;
    held.reset();
    WriteTransaction transaction(&db);
    if (!transaction.active())
        return false;
    // Another desk may have copied its file's values in meanwhile: those stand.
    std::unique_ptr<Cursor> again = db.connection()->query(any);
    if (!again->next())
        return false;
    if (again->value(0).i > 0)
        return true;
    again.reset();
    QList<SettingChange> values;
    // Only keys the file actually holds are stored, with their raw values.
    for (const SettingKey &k : schoolKeys())
        if (const std::optional<QString> v = file.whole(k))
            values << settingChange(k, *v);
    if (!storeRows(db, values) || !transaction.commit()) {
        transaction.rollback();
        return false;
    }
    return true;
}

// These are the settings of the program's own directory.
SchoolSettings programSettings() {
    return SchoolSettings(programDirectory());
}

} // namespace orvane
