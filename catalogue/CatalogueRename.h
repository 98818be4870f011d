#pragma once
// What a catalogue name means to the rest of the school: the students whose enrolment names
// it, the timetable's sessions and the desk's course rule (Learning). Renaming a name renames
// it there as well, in one transaction. Runs on the window's worker thread, on the window's record set.
#include "catalogue/CatalogueVariant.h"
#include "common/core/Enrolment.h"
#include "common/core/RecordSet.h"
#include "common/core/Scan.h"

namespace orvane::catalogue {

// The place of the variant's names in an enrolment entry.
EnrolmentField enrolmentField(const CatalogueVariant &v);

// The number of students whose enrolment has an entry naming name in field; -1 when Trainee
// cannot be read. Closes the record set.
int studentsUsing(RecordSet &rs, EnrolmentField field, const QString &name);

// The course rule with every part (text between "|" and "$") equal to from replaced by to.
QString renameInLearning(const QString &learning, const QString &from, const QString &to);

struct RenameResult {
    StoreResult result = StoreResult::Failed; // Stored, NotFound (no row has the old name), Failed
    int students = 0;                         // students whose enrolment was rewritten
};

// Renames the first catalogue row named from to to, rewrites from in every student's
// enrolment entries (the variant's field only), in the timetable's sessions (a project or a
// shift) and in the course rule Learning, the school's in its table Setting when the table
// holds it and the settings file's at settingsPath, all or nothing: the database changes are
// one write transaction, the settings file is replaced (atomically) just before it commits and
// put back when the commit fails. Closes the record set.
RenameResult renameEverywhere(RecordSet &rs, const CatalogueVariant &v, const QString &from,
                              const QString &to, const QString &settingsPath);

} // namespace orvane::catalogue
