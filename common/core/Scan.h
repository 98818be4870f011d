#pragma once
// The scan patterns every module uses: open "select * from <table>", move first, take the
// record count, visit that many rows comparing in code. Same threading as RecordSet.
#include "common/core/RecordSet.h"
#include <QString>
#include <QStringList>
#include <functional>

namespace orvane {

// Opens the table and positions on the first row whose column equals value exactly.
// False when none does (or the table cannot be opened); the record set stays open.
bool scanFind(RecordSet &rs, const QString &table, const QString &column, const QString &value);

// Opens the table and calls visit for every row in record-set order while it returns true,
// all in one read transaction (visit must not write). Returns false when the table could not
// be opened or read to the end of its record count.
bool scanEach(RecordSet &rs, const QString &table, const std::function<bool(RecordSet &)> &visit);

// The names of a catalogue (or any column) in record-set order, each once, empty ones left
// out, appended to out. False as scanEach.
bool scanNames(RecordSet &rs, const QString &table, const QString &column, QStringList *out);

enum class StoreResult { Stored, Duplicate, NotFound, Failed };

// Insert with a uniqueness check on keyColumn == key: Duplicate when a row has it; else add
// new, fill the columns (fill writes them), write back.
StoreResult insertUnique(RecordSet &rs, const QString &table, const QString &keyColumn, const QString &key,
                         const std::function<void(RecordSet &)> &fill);

// Update in place: the first row whose column equals value gets the changes of update.
StoreResult updateFirst(RecordSet &rs, const QString &table, const QString &column, const QString &value,
                        const std::function<void(RecordSet &)> &update);

// Delete: the first row whose column equals value is deleted.
StoreResult deleteFirst(RecordSet &rs, const QString &table, const QString &column, const QString &value);

} // namespace orvane
