/*
 * Keeps each student's photo bytes either as files under the application directory's Photos folder
 * or as rows of the Photo table, and the choice is made when the store is built: a non-null db_
 * means the table, otherwise appDir_ names the folder. read, write and remove first check the
 * number with isPhotoNumber and then branch on db_. Their database branches also fail when the
 * connection is closed. Both places apply PhotoFileCap on read and write. move is built from read,
 * write and remove, writing the new photo before removing the old one.
 */
#include "common/core/PhotoStore.h"

#include "common/core/AtomicFile.h"
#include "common/core/Database.h"
#include "common/core/Paths.h"
#include "common/core/SafeFile.h"
#include "common/core/Schema.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace orvane {

namespace {

const QString Table = schema::tableName(schema::Photo);
const QString Number = schema::quotedName(schema::photo::Number);
const QString Picture = schema::quotedName(schema::photo::Picture);
// Statements are built once from the schema's quoted names; ?1 binds the student number.
const QByteArray SelectPhoto =
    QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ?1").arg(Picture, Table, Number).toUtf8();
const QByteArray DeletePhoto = QStringLiteral("DELETE FROM %1 WHERE %2 = ?1").arg(Table, Number).toUtf8();
const QByteArray SelectNumbers = QStringLiteral("SELECT %1 FROM %2").arg(Number, Table).toUtf8();
const QString Suffix = QStringLiteral(".pzv");

} // namespace

bool isPhotoNumber(const QString &number) {
    // A number counts as valid when photoFile builds a non-empty path for it; the "." directory
    // only serves as a base for that test.
    return !photoFile(QStringLiteral("."), number).isEmpty();
}

PhotoStore::PhotoStore(Database *db, const QString &appDir) : appDir_(appDir) {
    if (db && db->isOpen() && db->connection()->keepsPhotos()) {
        db_ = db;
        // Clearing appDir_ makes appDir() report "" for a store in the database.
        appDir_.clear();
    }
}

PhotoStore PhotoStore::inFolder(const QString &appDir) {
    PhotoStore store;
    store.appDir_ = appDir;
    return store;
}

PhotoStore PhotoStore::inTable(Database *db) {
    PhotoStore store;
    store.db_ = db;
    return store;
}

std::optional<QByteArray> PhotoStore::read(const QString &number) const {
    if (!isPhotoNumber(number))
        return std::nullopt;
    if (!db_)
        return readRegularFile(photoFile(appDir_, number), PhotoFileCap);
    if (!db_->isOpen())
        return std::nullopt;
    auto c = db_->connection()->query(SelectPhoto, {SqlValue::text(number)});
    if (!c->next())
        return std::nullopt;
    const ValueView v = c->value(0);
    // A NULL picture, or one over the cap, reads as no photo, the same as an oversized file.
    if (v.type == ValueType::Null || qint64(v.bytes.size()) > PhotoFileCap)
        return std::nullopt;
    return QByteArray(v.bytes.data(), qsizetype(v.bytes.size()));
}

bool PhotoStore::write(const QString &number, const QByteArray &bytes) const {
    if (!isPhotoNumber(number) || bytes.size() > PhotoFileCap)
        return false;
    if (!db_)
        return writeFileAtomically(photoFile(appDir_, number), bytes, FileAccess::OwnerOnly);
    // Success means the upsert reported exactly one affected row.
    return db_->isOpen() && db_->connection()->execute(
                                db_->connection()->upsertSql(schema::Photo, schema::photo::Number,
                                                             {schema::photo::Number, schema::photo::Picture}),
                                {SqlValue::text(number), SqlValue::blob(bytes)}) == 1;
}

bool PhotoStore::remove(const QString &number) const {
    // A number that cannot have a photo has none to remove, so this counts as success.
    if (!isPhotoNumber(number))
        return true;
    if (!db_) {
        const QString path = photoFile(appDir_, number);
        // A file that is already gone counts as removed.
        return QFile::remove(path) || !QFileInfo::exists(path);
    }
    // Deleting zero rows still succeeds; only a negative result, which is an error, fails.
    return db_->isOpen() && db_->connection()->execute(DeletePhoto, {SqlValue::text(number)}) >= 0;
}

bool PhotoStore::move(const QString &oldNumber, const QString &newNumber, bool keepOld) const {
    if (oldNumber == newNumber)
        return true;
    // An old photo that cannot be read is treated like no photo: nothing is moved and true is
    // returned.
    const std::optional<QByteArray> bytes = read(oldNumber);
    if (!bytes)
        return true;
    if (!write(newNumber, *bytes))
        return false; // the old photo stays: a photo is never lost to a failed write
    return keepOld || remove(oldNumber);
}

std::optional<QStringList> PhotoStore::numbers() const {
    QStringList list;
    if (!db_) {
        const QDir dir(appendPath(appDir_, QStringLiteral("/Photos")));
        if (!dir.exists())
            return list;
        for (const QFileInfo &f : dir.entryInfoList({QStringLiteral("*") + Suffix}, QDir::Files)) {
            // Strips the suffix, so "123.pzv" gives "123"; names that fail isPhotoNumber are
            // skipped.
            const QString number = f.fileName().chopped(Suffix.size());
            if (isPhotoNumber(number))
                list << number;
        }
    } else {
        if (!db_->isOpen())
            return std::nullopt;
        Connection &conn = *db_->connection();
        // A table that is not there holds no photo; one that cannot be looked for is a failure.
        switch (conn.probeTable(schema::Photo)) {
        case TableProbe::Present:
            break;
        case TableProbe::Absent:
            return list;
        case TableProbe::Failed:
            return std::nullopt;
        }
        auto c = conn.query(SelectNumbers);
        while (c->next())
            list << c->value(0).text();
        if (c->failed())
            return std::nullopt;
    }
    // Both branches sort their list, so the folder and the table give the same order.
    list.sort();
    return list;
}

} // namespace orvane
