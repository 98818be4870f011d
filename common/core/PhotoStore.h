#pragma once
// The students' photos, one per student number: on the server in its Photo table, so that a
// student registered at one desk shows at every desk; in a school kept in a file, as the
// files Photos/<number>.pzv of the application directory. Both places hold the bytes of the
// photo file as chosen, under the same size cap (PhotoFileCap). A number that could not name
// a file inside Photos ("", ".", "..", a "/", "\" or NUL) has no photo in either place.
//
// A store in the database is used on the thread that uses the database; inside a write
// transaction its writes are part of it. A store in a folder is thread-safe.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace orvane {

class Database;

class PhotoStore {
  public:
    // The school's photos: the Photo table when db is open on the server, else the files
    // under appDir.
    PhotoStore(Database *db, const QString &appDir);
    // The files appDir/Photos/<number>.pzv.
    static PhotoStore inFolder(const QString &appDir);
    // The Photo table of db, whichever engine it has (a copy of a school may carry its photos
    // inside a file this way).
    static PhotoStore inTable(Database *db);

    bool inDatabase() const { return db_ != nullptr; }
    // The application directory of a store in a folder ("" for one in the database).
    QString appDir() const { return appDir_; }

    // The photo of number; nothing when there is none, it is over the cap, the number names no
    // photo or it cannot be read.
    std::optional<QByteArray> read(const QString &number) const;
    // Stores bytes as the photo of number, replacing any. False (and nothing changed) when
    // the number names no photo, bytes are over the cap or the write fails; a file is
    // replaced whole or not at all.
    bool write(const QString &number, const QByteArray &bytes) const;
    // Removes the photo of number. True when none is left (none there counts).
    bool remove(const QString &number) const;
    // Gives newNumber the photo of oldNumber, replacing its own; keepOld leaves the old one
    // too (another student still has that number). True when done or when oldNumber has no
    // photo; a failure leaves both as they were.
    bool move(const QString &oldNumber, const QString &newNumber, bool keepOld) const;
    // The numbers that have a photo, sorted; nothing when they cannot be listed (a missing
    // Photos folder or Photo table lists none).
    std::optional<QStringList> numbers() const;

  private:
    PhotoStore() = default;
    Database *db_ = nullptr;
    QString appDir_;
};

// Whether a student number can have a photo (see above).
bool isPhotoNumber(const QString &number);

} // namespace orvane
