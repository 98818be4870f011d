#pragma once
// Storing preview rows as new students of Trainee, all in one transaction, without doubling a
// student: a row whose number is already stored, or repeats an earlier row, is skipped. Runs
// on the thread that uses the record set (the window's worker).
#include "common/core/Database.h"
#include "common/core/RecordSet.h"

#include <QDateTime>
#include <QStringList>
#include <optional>
#include <vector>

namespace orvane::import {

// What an import of some rows does: how many it stores, skips as duplicates, and fails (rows
// without a number).
struct ImportCounts {
    int stored = 0;
    int skipped = 0;
    int failed = 0;
};

// Where a row passed to importRows holds the cells of the sheet's optional columns headed
// "课时" and "有效期至" (after the eight columns A to H).
inline constexpr int LessonsCell = 8;
inline constexpr int ValidUntilCell = 9;
// The columns of the sheet headed "课时" and "有效期至" (blanks aside), -1 each when none.
std::pair<int, int> lessonColumns(const QStringList &heading);
// A day as a sheet cell holds it: "2024-06-30", "2024/6/30", "2024.6.30", with a time after it
// or not; null for anything else.
QDate sheetDay(const QString &text);

struct ImportResult {
    bool stored = false; // false: nothing was stored (the database refused a row or the commit)
    ImportCounts counts; // what was stored, skipped and failed
    int rows = 0;        // rows of the list
};

// What importRows would do with rows now; nothing when Trainee cannot be read. Closes the
// record set.
std::optional<ImportCounts> planImport(RecordSet &rs, const std::vector<QStringList> &rows);

// Appends every row whose first cell is not empty and names a number that neither Trainee
// nor an earlier row holds: A 编号, B 姓名, C 性别 (false only for exactly "女"), D 负责老师,
// E 上课类型, F 推荐学员, G 培训课程 (the stored markup, or the readable form lists show made
// into it), H 联系手机, and 报名时间 = enrolled. A row whose cell LessonsCell holds lessons (a
// number of at most one decimal) gets a package of them for its first enrolment, bought at
// enrolled, valid until the day of cell ValidUntilCell (no end when empty or no day). A row
// that cannot be written undoes the whole import. The record set is closed afterwards.
ImportResult importRows(Database &db, RecordSet &rs, const std::vector<QStringList> &rows,
                        const QDateTime &enrolled);

// The question before an import, saying what it will store.
QString questionText(const ImportCounts &planned);
// The message text of a finished import.
QString resultText(const ImportResult &r);

} // namespace orvane::import
