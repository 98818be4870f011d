#include "common/core/Scan.h"

#include "common/core/Database.h"

namespace orvane {

bool scanFind(RecordSet &rs, const QString &table, const QString &column, const QString &value) {
    if (!rs.open(selectAllFrom(table), RecordSet::SqlText))
        return false;
    return rs.findFirst(column, value);
}

bool scanEach(RecordSet &rs, const QString &table, const std::function<bool(RecordSet &)> &visit) {
    // The count and every row come from one state of the table: rows another desk deletes
    // meanwhile are still visited, so the walk ends short only when the file cannot be read.
    ReadTransaction snapshot(rs.database());
    if (!snapshot.active() || !rs.open(selectAllFrom(table), RecordSet::SqlText))
        return false;
    rs.moveFirst();
    const int n = rs.recordCount();
    for (int i = 0; i < n; ++i) {
        if (rs.isEof())
            return false;
        if (!visit(rs))
            break;
        rs.moveNext();
    }
    return true;
}

bool scanNames(RecordSet &rs, const QString &table, const QString &column, QStringList *out) {
    return scanEach(rs, table, [&](RecordSet &r) {
        const QString name = r.readText(column);
        if (!name.isEmpty() && !out->contains(name))
            *out << name;
        return true;
    });
}

StoreResult insertUnique(RecordSet &rs, const QString &table, const QString &keyColumn, const QString &key,
                         const std::function<void(RecordSet &)> &fill) {
    // The lookup and the insert are one write transaction: another process adding the same
    // key waits for it (within the busy wait) and then finds the row, instead of both
    // finding nothing and both adding.
    WriteTransaction transaction(rs.database());
    if (!transaction.active())
        return StoreResult::Failed;
    if (!rs.open(selectAllFrom(table), RecordSet::SqlText))
        return StoreResult::Failed;
    if (rs.findFirst(keyColumn, key))
        return StoreResult::Duplicate;
    // A lookup that could not be made proves nothing: storing then could add a duplicate.
    if (rs.lookupFailed())
        return StoreResult::Failed;
    if (!rs.addNew())
        return StoreResult::Failed;
    fill(rs);
    if (rs.writeBack() != 1)
        return StoreResult::Failed;
    if (transaction.commit())
        return StoreResult::Stored;
    // The row the record set added was rolled back with the transaction.
    rs.close();
    return StoreResult::Failed;
}

StoreResult updateFirst(RecordSet &rs, const QString &table, const QString &column, const QString &value,
                        const std::function<void(RecordSet &)> &update) {
    if (!scanFind(rs, table, column, value))
        return rs.isOpen() && !rs.lookupFailed() ? StoreResult::NotFound : StoreResult::Failed;
    update(rs);
    return rs.writeBack() == 1 ? StoreResult::Stored : StoreResult::Failed;
}

StoreResult deleteFirst(RecordSet &rs, const QString &table, const QString &column, const QString &value) {
    if (!scanFind(rs, table, column, value))
        return rs.isOpen() && !rs.lookupFailed() ? StoreResult::NotFound : StoreResult::Failed;
    // The deletion is stored by deleteCurrent; the write back after it reports a failed
    // delete as a failure instead of a success.
    const bool deleted = rs.deleteCurrent();
    return deleted && rs.writeBack() == 1 ? StoreResult::Stored : StoreResult::Failed;
}

} // namespace orvane
