// Files named by data or settings that are not plain files of a sensible size: a photo and the
// settings file that are a FIFO, a link to /dev/zero, a directory or a 30 MB file read as
// absent, at once.
#include "common/core/SafeFile.h"
#include "common/core/Settings.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace orvane {
namespace {

const QByteArray SettingsText = "[Other]\r\nMaximum=8\r\n";

// A regular file holding SettingsText and then zero bytes up to size.
bool writePadded(const QString &path, qint64 size) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           f.write(SettingsText) == SettingsText.size() && f.resize(size);
}

struct SpecialCase {
    const char *name;
    std::function<bool(const QString &path)> make; // puts the special file at path
};

const SpecialCase SpecialFiles[] = {
    {"FIFO without a writer",
     [](const QString &p) { return mkfifo(QFile::encodeName(p).constData(), 0600) == 0; }},
    {"link to /dev/zero", [](const QString &p) { return QFile::link("/dev/zero", p); }},
    {"link to a FIFO",
     [](const QString &p) {
         return mkfifo(QFile::encodeName(p + ".fifo").constData(), 0600) == 0 && QFile::link(p + ".fifo", p);
     }},
    {"directory", [](const QString &p) { return QDir().mkpath(p); }},
    {"30 MB file", [](const QString &p) { return writePadded(p, 30LL * 1024 * 1024); }},
};

// Runs read on a thread of its own and gives its result if it comes within a second; a read
// that hangs fails the test instead of hanging it (the thread is left behind).
template <typename T> std::optional<T> withinASecond(std::function<T()> read) {
    auto task = std::make_shared<std::packaged_task<T()>>(std::move(read));
    std::future<T> result = task->get_future();
    std::thread([task] { (*task)(); }).detach();
    if (result.wait_for(std::chrono::seconds(1)) != std::future_status::ready)
        return std::nullopt;
    return result.get();
}

TEST(SafeFile, SpecialAndHugeFilesReadAsAbsentAtOnce) {
    for (const SpecialCase &c : SpecialFiles) {
        SCOPED_TRACE(c.name);
        test::AppDir app(false);
        const QString photo = app.path() + "/Photos/S1.pzv";
        const QString ini = app.path() + "/Config/user.ini";
        ASSERT_TRUE(c.make(photo));
        ASSERT_TRUE(c.make(ini));

        const auto photoRead =
            withinASecond<bool>([photo] { return readRegularFile(photo, PhotoFileCap).has_value(); });
        ASSERT_TRUE(photoRead.has_value()) << "the photo read did not return within a second";
        EXPECT_FALSE(*photoRead);
        EXPECT_FALSE(isReadableRegularFile(photo, PhotoFileCap));

        const auto setting = withinASecond<QString>([ini] { return readSetting(ini, "Other", "Maximum"); });
        ASSERT_TRUE(setting.has_value()) << "the settings read did not return within a second";
        EXPECT_EQ(*setting, QString());
        EXPECT_EQ(readSettingNumber(ini, "Other", "Maximum"), 0.0);
    }
}

// The caps themselves: a file of exactly the cap is read, one byte more is not.
TEST(SafeFile, FilesUpToTheirCapAreReadAndLargerOnesAreNot) {
    struct Case {
        const char *name;
        qint64 size;
        bool settingsRead;
        bool photoRead;
    };
    const Case cases[] = {
        {"small file", SettingsText.size(), true, true},
        {"settings cap", SettingsFileCap, true, true},
        {"settings cap and one byte", SettingsFileCap + 1, false, true},
        {"photo cap", PhotoFileCap, false, true},
        {"photo cap and one byte", PhotoFileCap + 1, false, false},
    };
    test::AppDir app(false);
    const QString path = app.path() + "/Config/user.ini";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(writePadded(path, c.size));
        EXPECT_EQ(readSetting(path, "Other", "Maximum"), c.settingsRead ? "8" : "");
        const std::optional<QByteArray> bytes = readRegularFile(path, PhotoFileCap);
        EXPECT_EQ(bytes.has_value(), c.photoRead);
        if (bytes) {
            EXPECT_EQ(bytes->size(), c.size);
            EXPECT_TRUE(bytes->startsWith(SettingsText));
        }
    }
    // A link to a regular file is followed.
    ASSERT_TRUE(writePadded(path, SettingsText.size()));
    const QString link = app.path() + "/Config/link.ini";
    ASSERT_TRUE(QFile::link(path, link));
    EXPECT_EQ(readSetting(link, "Other", "Maximum"), "8");
}

} // namespace
} // namespace orvane
