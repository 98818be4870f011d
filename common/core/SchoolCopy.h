#pragma once
// Copying a whole school from one open database to another, whichever engines they have
// (file to server, server to file, server to server): every table of the layout, rows with
// their keys and in key order, and the photos. The source is read in one read transaction
// (one consistent state, whatever other desks write meanwhile); the target is written in one
// write transaction, and the rows (and photos) it holds are counted against the source's
// before it is committed. On any failure or cancel the target is rolled back and photo files
// staged for it are removed: the target is as it was, the source is never written.
// Used on the thread that uses both databases.
#include <QList>
#include <QPair>
#include <QString>

#include <functional>

namespace orvane {

class Database;
class PhotoStore;

// Called as the copy goes: the table being copied ("Photo" for the photos), rows of it done
// and its total. Returning false cancels the copy.
using CopyProgress = std::function<bool(const QString &table, qint64 done, qint64 total)>;

struct SchoolCopyOptions {
    // Whether the target's tables may already hold rows, which are then replaced (all rows
    // deleted first, inside the same transaction); without it a target table holding rows
    // refuses the copy. Photos in a folder are replaced one by one, never deleted.
    bool replace = false;
    CopyProgress progress;
};

struct SchoolCopyResult {
    bool ok = false;
    bool cancelled = false;
    QString error;                      // why it failed, for the tool's message (never a password)
    QList<QPair<QString, qint64>> rows; // rows copied per table, in layout order
    qint64 photos = 0;
};

// Copies the school of source into target. A table of the layout the target lacks is created
// (the target's role then needs that right; a school's server has them all already). Photos
// go from sourcePhotos to targetPhotos; either null copies none. A store in the database must
// be of source or target respectively; one in a folder is written through a staging folder
// beside it and moved into place only after the commit.
SchoolCopyResult copySchool(Database &source, const PhotoStore *sourcePhotos, Database &target,
                            const PhotoStore *targetPhotos, const SchoolCopyOptions &options = {});

} // namespace orvane
