#pragma once
// Every key of the settings file (Config/user.ini) by name, and the file of one directory read
// and written through them. The keys, their sections and the file's encoding are those the
// file has always had; values are read afresh at every call (readSetting, the one reader) and
// changed in place (writeSettings, the one writer).
//
// The keys that decide for the whole school (schoolKeys: the course rule, the trial hours, the
// desk's texts and switches, the management password, ...) live in the school's database as
// well, in its table Setting, so that every desk of a school decides alike: a SchoolSettings
// that has read the school (readSchool) gives the table's value of such a key, and the file's
// where the table lacks it. The other keys stay each PC's own. Thread-safe.
#include "common/core/Settings.h"
#include "common/core/SettingsWriter.h"

#include <QHash>
#include <QLatin1String>
#include <QList>
#include <QString>
#include <memory>
#include <optional>

namespace orvane {

class Database;

// A key of the settings file and the section it stands in.
struct SettingKey {
    QLatin1String section;
    QLatin1String key;
    friend bool operator==(const SettingKey &, const SettingKey &) = default;
};

namespace setting {

constexpr SettingKey key(const char *section, const char *name) {
    return SettingKey{QLatin1String(section), QLatin1String(name)};
}

// [Database]: where the school's database is and how it opens. Server empty: the file.
inline constexpr SettingKey Server = key("Database", "Server");
inline constexpr SettingKey Password = key("Database", "Password");
// The file's key kept while the school is on a server.
inline constexpr SettingKey FileKey = key("Database", "FileKey");

// [Other]: the courses now taught (course rules), the hours of a free trial, the GBK bytes of
// a number that checks in by itself, the desk's name in the visit log.
inline constexpr SettingKey Learning = key("Other", "Learning");
inline constexpr SettingKey Time = key("Other", "Time");
inline constexpr SettingKey Maximum = key("Other", "Maximum");
inline constexpr SettingKey Desk = key("Other", "Desk");
// Minutes a student may arrive before a session of the timetable starts (30 when not set).
inline constexpr SettingKey Early = key("Other", "Early");
// Minutes within which a second scan of a checked-in student is no new visit (10 when not
// set, 0 off).
inline constexpr SettingKey Repeat = key("Other", "Repeat");
// "1": graduated and completed students are refused at the desk.
inline constexpr SettingKey Graduated = key("Other", "Graduated");
// "1": this PC's desk starts full screen.
inline constexpr SettingKey FullScreen = key("Other", "FullScreen");
// A folder (a USB drive, a network share) that gets a copy of every automatic backup.
inline constexpr SettingKey BackupCopy = key("Other", "BackupCopy");
// Days without an accepted visit after which a student counts as no longer coming (14 when
// not set).
inline constexpr SettingKey Absent = key("Other", "Absent");

// [Orvane]: what the check-in desk says when a check-in is stored, refused or not stored, and
// its two switches ("1": greet aloud, warn aloud).
inline constexpr SettingKey Greeting = key("Orvane", "Greeting");
inline constexpr SettingKey Prompt = key("Orvane", "Prompt");
inline constexpr SettingKey Warnings = key("Orvane", "Warnings");
inline constexpr SettingKey Voice = key("Orvane", "Voice");
inline constexpr SettingKey Warning = key("Orvane", "Warning");
// The school's name, printed on the student cards.
inline constexpr SettingKey School = key("Orvane", "School");
// The folder Import's open dialog showed a workbook in last, on this PC.
inline constexpr SettingKey ImportFolder = key("Orvane", "ImportFolder");
// How this PC prints student cards: "1" one card per page (a card printer), anything else ten
// to an A4 page.
inline constexpr SettingKey Cards = key("Orvane", "Cards");

// Lessons: what a check-in consumes from the student's package (1 when not set), how few left
// are warned of (3 when not set), "1" to refuse a student whose packages have none left (else
// accepted and warned), and what is said when few are left ($姓名$, $课时$ the lessons left).
inline constexpr SettingKey Lessons = key("Other", "Lessons");
inline constexpr SettingKey LessonsWarn = key("Other", "LessonsWarn");
inline constexpr SettingKey NoLessons = key("Other", "NoLessons");
inline constexpr SettingKey Renewal = key("Orvane", "Renewal");

// [KEY]: the management password's hash.
inline constexpr SettingKey ManagementKey = key("KEY", "key");

} // namespace setting

// The keys that hold for the whole school, kept in its table Setting: Learning, Time, Early,
// Repeat, Graduated, Greeting, Prompt, Warnings, Warning, School, the management key, Lessons,
// LessonsWarn, NoLessons, Renewal and Absent.
const QList<SettingKey> &schoolKeys();
bool isSchoolKey(const SettingKey &key);
bool isSchoolKey(const QString &section, const QString &key);

// Defaults of the school's numbers when not set.
inline constexpr int DefaultEarlyMinutes = 30;
inline constexpr int DefaultRepeatMinutes = 10;
inline constexpr double DefaultLessons = 1;
inline constexpr double DefaultLessonsWarn = 3;
// Said when a student has few lessons left and Renewal is not set.
inline const QString DefaultRenewal = QStringLiteral("$姓名$，您的课时还剩$课时$节，请及时续费");
inline constexpr int DefaultAbsentDays = 14;

// The change that sets key to value, for writeSettings.
SettingChange settingChange(const SettingKey &key, const QString &value);

// The settings file of one directory: the application directory, or the program directory
// (programSettings) whose file the check-in desk and the visit log read.
class SchoolSettings {
  public:
    explicit SchoolSettings(const QString &dir);
    // The settings file at path file, wherever it lies.
    static SchoolSettings atFile(const QString &file);

    // The file's path: dir + "/Config/user.ini".
    const QString &file() const { return file_; }

    // As readSetting: "" when the file, section or key is missing; cut at the reader's limit.
    QString value(const SettingKey &key) const;
    // As readSettingWhole: not cut, nullopt when missing.
    std::optional<QString> whole(const SettingKey &key) const;
    // As readSettingNumber.
    double number(const SettingKey &key) const;
    // True when the value is exactly "1" (the switches).
    bool isOn(const SettingKey &key) const;

    // The named keys most read.
    QString databasePassword() const { return value(setting::Password); }
    // The server of the school, blanks trimmed; "" when the school is a file.
    QString server() const { return value(setting::Server).trimmed(); }
    QString managementKey() const { return value(setting::ManagementKey); }
    QString learning() const { return value(setting::Learning); }

    // A number of minutes: the leading number of the value; fallback when the value is empty.
    int minutes(const SettingKey &key, int fallback) const;

    // writeSettings on the file.
    bool write(const QList<SettingChange> &changes, QString *error = nullptr) const;

    // Reads the school's values from db's table Setting (one short read of a small table):
    // from then on the school keys read from it. False when the table cannot be read; the
    // values then stay those of the file.
    bool readSchool(Database &db);
    // True once readSchool read the table.
    bool hasSchool() const { return bool(school_); }
    // True when the table read by readSchool holds the key.
    bool schoolHolds(const SettingKey &key) const;
    // Writes the changes of school keys into db's table Setting (one transaction, or the
    // caller's write transaction when the connection is in one: the caller then commits) and
    // every change into the file, which keeps a copy of the school's values for what must open
    // without the database (Restore). False, with *error set, when either cannot be written;
    // the table's part is then stored whole or not at all.
    bool writeSchool(Database &db, const QList<SettingChange> &changes, QString *error = nullptr);

  private:
    SchoolSettings() = default;
    QString file_;
    std::shared_ptr<const QHash<QString, QString>> school_; // 名称 -> 值 of the table
    // With school_: the file's values of the school keys the table lacks, read with it.
    std::shared_ptr<const QHash<QString, std::optional<QString>>> fileSchool_;
};

// Copies the file's values of every school key into db's table Setting when the table holds
// none yet (a school made before the table): the first desk or 设置 to open it. True when the
// table holds the school's values afterwards.
bool adoptSchoolSettings(Database &db, const SchoolSettings &file);

// The settings file of the program directory (programDirectory()).
SchoolSettings programSettings();

} // namespace orvane
