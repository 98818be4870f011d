// The built module library: its one export under the GBK bytes of 签到, and a host process
// that loads and unloads it and then ends, releasing the voice, without hanging.
#include <gtest/gtest.h>

#include <QProcess>
#include <QString>
#include <dlfcn.h>

namespace {

QString libraryPath() {
    return qEnvironmentVariable("ORVANE_APPDIR") + "/Registration.so";
}

TEST(RegistrationLibrary, ExportsOnlyCheckInUnderItsGbkName) {
    void *lib = dlopen(libraryPath().toLocal8Bit().constData(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    EXPECT_NE(dlsym(lib, "\xc7\xa9\xb5\xbd"), nullptr);
    EXPECT_EQ(dlsym(lib, "checkIn"), nullptr);
    EXPECT_EQ(dlclose(lib), 0);
}

TEST(RegistrationLibrary, HostLoadingTwiceAndExitingEndsPromptly) {
    QProcess host;
    host.start(qEnvironmentVariable("REGISTRATION_LOADER"), {libraryPath()});
    ASSERT_TRUE(host.waitForStarted());
    ASSERT_TRUE(host.waitForFinished(20000)) << "the host hung releasing the library";
    EXPECT_EQ(host.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(host.exitCode(), 0) << host.readAllStandardError().toStdString();
}

} // namespace
