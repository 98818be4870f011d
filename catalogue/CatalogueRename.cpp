/*
 * Counts the students whose enrolment names a catalogue entry, and carries a rename from the
 * catalogue table into the students' enrolment texts, the timetable and the course rule.
 * renameEverywhere runs its database steps on the caller's record set inside one write
 * transaction, reopening the set on Trainee after the catalogue row is updated. It keeps the
 * settings file's bytes so that putBack can restore them when a later step or the commit fails.
 * Both public routines close the record set before they return.
 */
#include "catalogue/CatalogueRename.h"

#include "common/core/AtomicFile.h"
#include "common/core/Database.h"
#include "common/core/SafeFile.h"
#include "common/core/Schema.h"
#include "common/core/SchoolSettings.h"
#include "common/core/Timetable.h"

#include <QFile>
#include <QFileInfo>

namespace orvane::catalogue {

namespace {

// Puts the settings file back as it was before a rename that did not go through: its bytes,
// or no file when there was none.
void putBack(const QString &path, const std::optional<QByteArray> &before) {
    // When before is empty there was no file, so whatever the failed write left at path is
    // removed; otherwise the saved bytes are written back owner-only.
    if (before)
        writeFileAtomically(path, *before, FileAccess::OwnerOnly);
    else
        QFile::remove(path);
}

} // namespace

EnrolmentField enrolmentField(const CatalogueVariant &v) {
    // The Project and Shift tables map to their own fields; any other table, the curriculum among
    // them, counts as Course.
    if (v.table == schema::Project)
        return EnrolmentField::Project;
    return v.table == schema::Shift ? EnrolmentField::Shift : EnrolmentField::Course;
}

int studentsUsing(RecordSet &rs, EnrolmentField field, const QString &name) {
    int n = 0;
    int visited = 0;
    // The callback returns true so the scan goes on through every row; visited counts the rows
    // seen, so a scan that stops early is caught below.
    const bool read = scanEach(rs, schema::Trainee, [&](RecordSet &row) {
        ++visited;
        if (enrolmentUses(row.readText(schema::trainee::Courses), field, name))
            ++n;
        return true;
    });
    // A table read only in part gives -1 rather than a low count: with 40 records and a scan that
    // stops after 25, n is discarded.
    const bool whole = read && visited == rs.recordCount();
    rs.close();
    return whole ? n : -1;
}

QString renameInLearning(const QString &learning, const QString &from, const QString &to) {
    QStringList rules = learning.split(u'|');
    for (QString &rule : rules) {
        // Only a part equal to from as a whole is replaced, so renaming A to X turns "A$B|C$A"
        // into "X$B|C$X", while "AB$C" stays as it is.
        QStringList parts = rule.split(u'$');
        for (QString &part : parts) {
            if (part == from)
                part = to;
        }
        rule = parts.join(u'$');
    }
    return rules.join(u'|');
}

RenameResult renameEverywhere(RecordSet &rs, const CatalogueVariant &v, const QString &from,
                              const QString &to, const QString &settingsPath) {
    RenameResult out;
    // The steps run in a lambda so that every early return still passes through the close and the
    // students reset below; a return before commit leaves the transaction uncommitted.
    const auto run = [&]() -> StoreResult {
        WriteTransaction transaction(rs.database());
        if (!transaction.active())
            return StoreResult::Failed;
        const StoreResult r =
            updateFirst(rs, v.table, v.column, from, [&](RecordSet &row) { row.writeText(v.column, to); });
        // NotFound and Failed from the catalogue update are passed on unchanged.
        if (r != StoreResult::Stored)
            return r;

        const EnrolmentField field = enrolmentField(v);
        const QString &courses = schema::trainee::Courses;
        if (!rs.open(selectAllFrom(schema::Trainee), RecordSet::SqlText))
            return StoreResult::Failed;
        rs.moveFirst();
        const int n = rs.recordCount();
        int visited = 0;
        // The loop is bounded by both recordCount and isEof, and each rewritten row must report
        // exactly one row written back.
        for (; visited < n && !rs.isEof(); ++visited) {
            const QString text = rs.readText(courses);
            if (enrolmentUses(text, field, from)) {
                rs.writeText(courses, renameInEnrolment(text, field, from, to));
                if (rs.writeBack() != 1)
                    return StoreResult::Failed;
                ++out.students;
            }
            rs.moveNext();
        }
        if (visited < n)
            return StoreResult::Failed; // part of the table could not be read

        // The timetable's sessions name projects and shifts as the catalogue does.
        Database &db = *rs.database();
        // Only project and shift renames reach the timetable; the bool tells it which of the two
        // it is.
        if (field != EnrolmentField::Course &&
            !renameInTimetable(db, field == EnrolmentField::Project, from, to))
            return StoreResult::Failed;

        // The course rule last: the school's (its table Setting, when the table holds it) in
        // this transaction, and the file's copy, replaced only when everything else is ready.
        SchoolSettings settings = SchoolSettings::atFile(settingsPath);
        settings.readSchool(db);
        const bool inTable = settings.schoolHolds(setting::Learning);
        const std::optional<QString> learning = settings.whole(setting::Learning);
        const QString renamed = learning ? renameInLearning(*learning, from, to) : QString();
        // Nothing is written when there is no rule, or when no part of it equals from, so the
        // settings file stays untouched.
        const bool rewrite = learning && renamed != *learning;
        const bool existed = QFileInfo::exists(settingsPath);
        std::optional<QByteArray> before;
        if (rewrite) {
            if (existed) {
                // The file's bytes, up to SettingsFileCap, are saved before anything changes; if
                // they cannot be read, the rename fails while the file is still as it was.
                before = readRegularFile(settingsPath, SettingsFileCap);
                if (!before)
                    return StoreResult::Failed;
            }
            const QList<SettingChange> change{settingChange(setting::Learning, renamed)};
            if (!(inTable ? settings.writeSchool(db, change) : settings.write(change))) {
                putBack(settingsPath, before);
                return StoreResult::Failed;
            }
        }
        if (!transaction.commit()) {
            if (rewrite)
                putBack(settingsPath, before);
            return StoreResult::Failed;
        }
        return StoreResult::Stored;
    };
    out.result = run();
    rs.close();
    // The count grows as rows are rewritten, before the commit; any result other than Stored
    // reports 0 students.
    if (out.result != StoreResult::Stored)
        out.students = 0;
    return out;
}

} // namespace orvane::catalogue
