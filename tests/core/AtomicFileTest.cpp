// Replacing a file whole: the photo file of a student is written beside its final name and
// renamed into place.
#include "common/core/AtomicFile.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace orvane;
using orvane::test::fileBytes;

TEST(AtomicFileTest, CreatesAndReplacesWithoutLeavingTemporaries) {
    QTemporaryDir dir;
    const QString path = dir.path() + "/S1.pzv";
    ASSERT_TRUE(writeFileAtomically(path, "first"));
    ASSERT_TRUE(writeFileAtomically(path, QByteArray(100000, 'x')));
    EXPECT_EQ(fileBytes(path), QByteArray(100000, 'x'));
    ASSERT_TRUE(writeFileAtomically(path, QByteArray()));
    EXPECT_TRUE(QFile::exists(path));
    EXPECT_EQ(QFileInfo(path).size(), 0);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"S1.pzv"});
}

TEST(AtomicFileTest, FailureLeavesTheOldFileWhole) {
    QTemporaryDir dir;
    // A missing folder: nothing written, nothing created.
    EXPECT_FALSE(writeFileAtomically(dir.path() + "/Photos/S1.pzv", "data"));
    EXPECT_FALSE(QFile::exists(dir.path() + "/Photos"));
    EXPECT_FALSE(writeFileAtomically(QString(), "data"));

    // A directory in the way cannot be replaced: it stays, and no temporary file is left.
    QDir(dir.path()).mkpath("S2.pzv");
    EXPECT_FALSE(writeFileAtomically(dir.path() + "/S2.pzv", "data"));
    EXPECT_TRUE(QFileInfo(dir.path() + "/S2.pzv").isDir());
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{});
}

TEST(AtomicFileTest, ALinkInPlaceIsReplacedNotFollowed) {
    QTemporaryDir dir;
    const QString outside = dir.path() + "/outside.txt";
    ASSERT_TRUE(writeFileAtomically(outside, "keep"));
    QDir(dir.path()).mkpath("Photos");
    const QString photo = dir.path() + "/Photos/S3.pzv";
    ASSERT_TRUE(QFile::link(outside, photo));
    ASSERT_TRUE(writeFileAtomically(photo, "picture"));
    EXPECT_EQ(fileBytes(outside), "keep");
    EXPECT_FALSE(QFileInfo(photo).isSymLink());
    EXPECT_EQ(fileBytes(photo), "picture");
}
