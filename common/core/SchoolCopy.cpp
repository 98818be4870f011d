/*
 * Copies a school from one open database into another: every table of the schema layout in layout
 * order, then the photos when both photo stores are given. A Copy runs everything inside one read
 * transaction on the source and one write transaction on the target, so a failure or a cancel
 * rolls back all of it and clears the counts in the result. Photos bound for a folder cannot join
 * the transaction: they are written into a temporary folder beside Photos and renamed into place
 * only after the commit. Only the first error is kept, and a progress callback that returns false
 * marks the copy cancelled.
 */
#include "common/core/SchoolCopy.h"

#include "common/core/AtomicFile.h"

#include "common/core/Database.h"
#include "common/core/Paths.h"
#include "common/core/PhotoStore.h"
#include "common/core/Schema.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <unistd.h>

namespace orvane {

namespace {

// Rows between two calls of the progress callback.
constexpr qint64 ProgressEvery = 500;

// Turns a borrowed value of a source row into an owning SqlValue; text and blob bytes are copied
// into a QByteArray so the value outlives the cursor's current row. A type outside the switch
// gives null.
SqlValue valueOf(const ValueView &v) {
    switch (v.type) {
    case ValueType::Null:
        return SqlValue::null();
    case ValueType::Integer:
        return SqlValue::integer(v.i);
    case ValueType::Real:
        return SqlValue::real(v.r);
    case ValueType::Text:
        return SqlValue::utf8(QByteArray(v.bytes.data(), qsizetype(v.bytes.size())));
    case ValueType::Blob:
        return SqlValue::blob(QByteArray(v.bytes.data(), qsizetype(v.bytes.size())));
    }
    return SqlValue::null();
}

// Gives -1 when the count query yields no row; callers take any negative count as a read failure
// of that connection.
qint64 countRows(Connection &c, const QString &table) {
    auto cursor = c.query(("SELECT count(*) FROM " + schema::tableName(table)).toUtf8());
    return cursor->next() ? cursor->value(0).i : -1;
}

// Holds references to both connections and to the options, so it lives only for the one run() that
// copySchool makes.
class Copy {
  public:
    Copy(Database &source, const PhotoStore *sourcePhotos, Database &target, const PhotoStore *targetPhotos,
         const SchoolCopyOptions &options)
        : from_(*source.connection()), to_(*target.connection()), target_(target),
          sourcePhotos_(sourcePhotos), targetPhotos_(targetPhotos), options_(options) {}

    SchoolCopyResult run();

  private:
    // Returns false so callers can write return fail(...). A later message, such as run's rollback
    // text, never replaces the first cause.
    bool fail(const QString &why) {
        if (result_.error.isEmpty())
            result_.error = why;
        return false;
    }
    // With no callback the copy goes on. A false from the callback records the cancel as the
    // error, which the rollback message that follows cannot overwrite.
    bool progress(const QString &table, qint64 done, qint64 total) {
        if (!options_.progress || options_.progress(table, done, total))
            return true;
        result_.cancelled = true;
        return fail(QStringLiteral("The copy was cancelled."));
    }
    bool holds(Connection &conn, const QString &table, bool *present);
    bool ensureTable(const QString &table);
    bool copyTable(const schema::TableDef &t);
    bool moveIdentity(const QString &table);
    bool copyPhotos();
    bool placeStagedPhotos();

    Connection &from_;
    Connection &to_;
    Database &target_;
    const PhotoStore *sourcePhotos_;
    const PhotoStore *targetPhotos_;
    const SchoolCopyOptions &options_;
    SchoolCopyResult result_;
    // Set only when photos go to a folder; run takes a non-null staging_ as the sign that files
    // still wait to be placed.
    std::unique_ptr<QTemporaryDir> staging_; // photo files waiting for the commit
    // The numbers written into the staging folder, so that only those are moved after the commit.
    QStringList staged_;
};

// Whether conn holds table; a look that fails fails the copy.
bool Copy::holds(Connection &conn, const QString &table, bool *present) {
    switch (conn.probeTable(table)) {
    case TableProbe::Present:
        *present = true;
        return true;
    case TableProbe::Absent:
        *present = false;
        return true;
    case TableProbe::Failed:
        break;
    }
    // Says "source" or "target" by comparing the connection's address with from_.
    return fail(QStringLiteral("The %1 cannot tell whether it holds the table %2: %3")
                    .arg(&conn == &from_ ? QStringLiteral("source") : QStringLiteral("target"), table,
                         conn.errorText()));
}

// Makes table in the target unless it is there already.
bool Copy::ensureTable(const QString &table) {
    bool present = false;
    if (!holds(to_, table, &present))
        return false;
    if (present)
        return true;
    // An engine that makes this table only with the whole layout gets the whole layout, in
    // an empty database.
    QString sql = to_.tableScript(table);
    // Without a script for this table alone, a target lacking the Trainee table counts as empty
    // and receives the whole schema. A target that holds Trainee but cannot make this table alone
    // fails.
    if (sql.isEmpty()) {
        bool trainee = false;
        if (!holds(to_, schema::Trainee, &trainee))
            return false;
        if (!trainee)
            sql = to_.schemaScript(); // an empty file: every table at once
    }
    if (sql.isEmpty() || !to_.executeScript(sql.toUtf8()))
        return fail(QStringLiteral("The target lacks the table %1 and it cannot be created: %2")
                        .arg(table, to_.errorText()));
    return true;
}

bool Copy::copyTable(const schema::TableDef &t) {
    if (!ensureTable(t.name))
        return false;
    // Rows already in the target are deleted only with options_.replace; otherwise the copy stops
    // before it writes anything to this table.
    const qint64 held = countRows(to_, t.name);
    if (held < 0)
        return fail(
            QStringLiteral("The table %1 of the target cannot be read: %2").arg(t.name, to_.errorText()));
    if (held > 0) {
        if (!options_.replace)
            return fail(
                QStringLiteral("The target already holds rows in %1; nothing was copied.").arg(t.name));
        if (to_.execute(("DELETE FROM " + schema::tableName(t.name)).toUtf8()) < 0)
            return fail(QStringLiteral("The rows of %1 cannot be replaced: %2").arg(t.name, to_.errorText()));
    }
    // An older file may lack a table or column that joined the layout later: it copies as
    // none, or as the column's default.
    bool inSource = false;
    if (!holds(from_, t.name, &inSource))
        return false;
    // A table marked addedLater and missing from an older source is recorded with 0 rows and is
    // not created there.
    if (!inSource) {
        if (!t.addedLater)
            return fail(QStringLiteral("The source lacks the table %1.").arg(t.name));
        result_.rows.append({t.name, 0});
        return true;
    }
    const std::optional<QStringList> sourceColumns = from_.columnsOf(t.name);
    if (!sourceColumns)
        return fail(QStringLiteral("The columns of %1 in the source cannot be read: %2")
                        .arg(t.name, from_.errorText()));
    const QStringList &present = *sourceColumns;
    QStringList columns;
    // Columns are taken in layout order. A column missing from the source is allowed only when
    // addedLater; it is left out of the insert, so the target's default fills it.
    for (const schema::ColumnDef &c : t.columns) {
        if (present.contains(c.name))
            columns << c.name;
        else if (!c.addedLater)
            return fail(QStringLiteral("The source's table %1 lacks the column %2.").arg(t.name, c.name));
    }
    // A table without a key column of its own keeps its row keys through the engines' own.
    const bool ownKey = !schema::keyColumnOf(t.name).isEmpty();
    QStringList selected, inserted, params;
    const QByteArray fromKey =
        ownKey ? schema::quotedName(schema::keyColumnOf(t.name)).toUtf8() : from_.keyColumn(t.name);
    if (!ownKey) {
        selected << QString::fromUtf8(fromKey);
        inserted << QString::fromUtf8(to_.keyColumn(t.name));
    }
    for (const QString &c : columns) {
        selected << schema::quotedName(c);
        inserted << schema::quotedName(c);
    }
    for (int i = 1; i <= inserted.size(); ++i)
        params << QStringLiteral("?%1").arg(i);
    const QByteArray insert = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                  .arg(schema::tableName(t.name), inserted.join(','), params.join(','))
                                  .toUtf8();
    const qint64 total = countRows(from_, t.name);
    if (total < 0)
        return fail(
            QStringLiteral("The table %1 of the source cannot be read: %2").arg(t.name, from_.errorText()));
    // Ordering by the key writes rows in key order in both cases, whether it is the table's own
    // key or the engine's.
    auto rows =
        from_.query(QStringLiteral("SELECT %1 FROM %2 ORDER BY %3")
                        .arg(selected.join(','), schema::tableName(t.name), QString::fromUtf8(fromKey))
                        .toUtf8());
    qint64 done = 0;
    // One buffer sized to the selected columns, refilled for each row.
    std::vector<SqlValue> values(size_t(selected.size()));
    if (!progress(t.name, 0, total))
        return false;
    while (rows->next()) {
        for (int c = 0; c < selected.size(); ++c)
            values[size_t(c)] = valueOf(rows->value(c));
        if (to_.execute(insert, values) != 1)
            return fail(QStringLiteral("A row of %1 cannot be written: %2").arg(t.name, to_.errorText()));
        // Reports every 500 rows. With 1200 rows the callback sees 0, 500, 1000, then 1200 from
        // the final call.
        if (++done % ProgressEvery == 0 && !progress(t.name, done, total))
            return false;
    }
    if (rows->failed())
        return fail(
            QStringLiteral("The table %1 of the source cannot be read: %2").arg(t.name, from_.errorText()));
    const qint64 written = countRows(to_, t.name);
    // Three counts must agree: the source's count, the rows read, and the target's count after the
    // inserts. A source changing under the read or an insert lost shows here.
    if (done != total || written != total)
        return fail(
            QStringLiteral("The rows of %1 do not add up: %2 in the source, %3 read, %4 in the target.")
                .arg(t.name)
                .arg(total)
                .arg(done)
                .arg(written));
    result_.rows.append({t.name, total});
    // The keys move on only after the final progress call, so a cancel there skips it and the
    // whole transaction rolls back.
    return progress(t.name, total, total) && moveIdentity(t.name);
}

// The keys the engine hands out next lie past the keys the copy kept, so that the next new
// row gets a key of its own.
bool Copy::moveIdentity(const QString &table) {
    // Without this, the next row a desk adds could be given a key the copy already used.
    if (to_.moveKeysPastRows(table))
        return true;
    return fail(QStringLiteral("The keys of %1 cannot be moved on: %2").arg(table, to_.errorText()));
}

bool Copy::copyPhotos() {
    // A missing store on either side means no photos are copied, and this is not an error.
    if (!sourcePhotos_ || !targetPhotos_)
        return true;
    const std::optional<QStringList> numbers = sourcePhotos_->numbers();
    if (!numbers)
        return fail(QStringLiteral("The photos of the source cannot be listed."));
    const qint64 total = numbers->size();
    if (!progress(schema::Photo, 0, total))
        return false;
    // Starts as the caller's store. For a folder target it is replaced by a store on the staging
    // folder, so no file in Photos changes before the commit.
    PhotoStore target = *targetPhotos_;
    if (targetPhotos_->inDatabase()) {
        if (!ensureTable(schema::Photo))
            return false;
        const qint64 held = countRows(to_, schema::Photo);
        if (held < 0)
            return fail(
                QStringLiteral("The photos of the target cannot be counted: %1").arg(to_.errorText()));
        if (held > 0 && !options_.replace)
            return fail(QStringLiteral("The target already holds photos; nothing was copied."));
        // When replacing, the target's photo rows are deleted inside the same transaction as the
        // tables.
        if (held > 0 && to_.execute("DELETE FROM Photo") < 0)
            return fail(
                QStringLiteral("The photos of the target cannot be replaced: %1").arg(to_.errorText()));
    } else {
        // Files are not part of the transaction: they wait in a folder of their own beside
        // Photos until the rows are committed.
        const QString photos = appendPath(targetPhotos_->appDir(), QStringLiteral("/Photos"));
        if (!makeOwnerOnlyFolder(photos))
            return fail(QStringLiteral("The folder %1 cannot be made.").arg(photos));
        // The name carries this process's id: a copy killed part way leaves the folder to
        // the next start of the school to remove (removeDeadLeftovers).
        staging_ =
            std::make_unique<QTemporaryDir>(photos + QStringLiteral("/.incoming-%1-XXXXXX").arg(::getpid()));
        // The staging folder works as an application directory of its own, so it needs a Photos
        // folder inside for PhotoStore::inFolder to write into.
        if (!staging_->isValid() || !makeOwnerOnlyFolder(staging_->path() + QStringLiteral("/Photos")))
            return fail(QStringLiteral("The folder %1 cannot be written.").arg(photos));
        target = PhotoStore::inFolder(staging_->path());
    }
    qint64 done = 0;
    for (const QString &number : *numbers) {
        const std::optional<QByteArray> bytes = sourcePhotos_->read(number);
        if (!bytes)
            return fail(
                QStringLiteral("The photo of %1 cannot be read (missing or over the size cap).").arg(number));
        if (!target.write(number, *bytes))
            return fail(QStringLiteral("The photo of %1 cannot be written: %2").arg(number, to_.errorText()));
        if (staging_)
            staged_ << number;
        if (++done % ProgressEvery == 0 && !progress(schema::Photo, done, total))
            return false;
    }
    // The target must hold the very numbers read, no fewer and no others.
    const std::optional<QStringList> written = target.numbers();
    // The lists must match exactly, in the same order, so a photo missing, extra or listed in
    // another order fails the copy.
    if (!written || *written != *numbers)
        return fail(QStringLiteral("The photos do not add up: %1 in the source, %2 in the target.")
                        .arg(total)
                        .arg(written ? written->size() : -1));
    result_.photos = total;
    return progress(schema::Photo, total, total);
}

// Runs after the commit. A file that cannot be renamed makes the result false but does not stop
// the others, and the committed rows stay.
bool Copy::placeStagedPhotos() {
    const PhotoStore staged = PhotoStore::inFolder(staging_->path());
    bool ok = true;
    for (const QString &number : staged_) {
        const QString to = photoFile(targetPhotos_->appDir(), number);
        const QString from = photoFile(staged.appDir(), number);
        // Removed first, since QFile::rename does not overwrite an existing file.
        QFile::remove(to);
        if (!QFile::rename(from, to))
            ok = fail(QStringLiteral("The photo of %1 cannot be put in place.").arg(number));
    }
    return ok;
}

SchoolCopyResult Copy::run() {
    // The source snapshot is taken before the target's write lock, so every table is read from one
    // state of the source.
    ReadTransaction snapshot(&from_);
    if (!snapshot.active()) {
        fail(QStringLiteral("The source cannot be read: %1").arg(from_.errorText()));
        return result_;
    }
    WriteTransaction transaction(&target_);
    if (!transaction.active()) {
        fail(QStringLiteral("The target cannot be written (another desk may be writing): %1")
                 .arg(to_.errorText()));
        return result_;
    }
    bool ok = true;
    // Stops at the first table that fails, and the tables after it are not touched.
    for (const schema::TableDef &t : schema::layout())
        if (!(ok = copyTable(t)))
            break;
    ok = ok && copyPhotos();
    // A failed commit rolls back just as a failed table does. The rollback text is recorded only
    // when no earlier cause was.
    if (!ok || !transaction.commit()) {
        transaction.rollback();
        fail(QStringLiteral("The target cannot store the copy: %1").arg(to_.errorText()));
        result_.rows.clear();
        result_.photos = 0;
        return result_; // the staging folder goes with the copy
    }
    // A table loaded in one go is one the engine may not know yet for planning its reads
    // (a server's until its own background pass): the school's own tables are taken stock of
    // now, else the desk's first lookups could walk a whole table.
    QStringList names;
    // Every layout table and the Photo table are passed by their schema names, whether or not
    // photos were copied.
    for (const schema::TableDef &t : schema::layout())
        names << schema::tableName(t.name);
    names << schema::tableName(schema::Photo);
    to_.takeStockOf(names);
    // ok is set only here, so a cancelled or rolled-back copy returns ok false; with staging, it
    // also needs every file put in place.
    result_.ok = !staging_ || placeStagedPhotos();
    return result_;
}

} // namespace

SchoolCopyResult copySchool(Database &source, const PhotoStore *sourcePhotos, Database &target,
                            const PhotoStore *targetPhotos, const SchoolCopyOptions &options) {
    // The same Database on both sides is refused, since one connection cannot hold the read
    // snapshot and the write transaction apart.
    if (!source.isOpen() || !target.isOpen() || &source == &target) {
        SchoolCopyResult r;
        r.error = QStringLiteral("The copy needs two open databases.");
        return r;
    }
    return Copy(source, sourcePhotos, target, targetPhotos, options).run();
}

} // namespace orvane
