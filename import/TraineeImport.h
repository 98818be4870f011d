#pragma once
// Storing preview rows as new students of Trainee, all in one transaction. Runs on the
// thread that uses the record set (the window's worker).
#include "common/core/Database.h"
#include "common/core/RecordSet.h"

#include <QDateTime>
#include <QStringList>
#include <vector>

namespace orvane::import {

struct ImportResult {
    bool stored = false; // false: nothing was stored (the database refused a row or the commit)
    int imported = 0;    // rows stored
    int rows = 0;        // rows of the list
};

// Appends every row whose first cell is not empty: A 编号, B 姓名, C 性别 (false only for
// exactly "女"), D 负责老师, E 上课类型, F 推荐学员, G 培训课程, H 联系手机, and 报名时间 =
// enrolled. A row that cannot be written undoes the whole import. The record set is closed
// afterwards.
ImportResult importRows(Database &db, RecordSet &rs, const std::vector<QStringList> &rows, const QDateTime &enrolled);

// The message text of a finished import.
QString resultText(const ImportResult &r);

} // namespace orvane::import
