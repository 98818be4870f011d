// orvane-backup DIR [--now]: the school's daily backup, for a timer (the package's systemd user
// timer) or cron. Without --now it makes one only when none was made today (the launcher's
// first start of the day makes one too); with --now it always makes one. Each is checked
// whole before it counts, copied to [Other] BackupCopy when that names a folder, and the
// automatic backups are pruned to the last 7 daily, 4 weekly and 12 monthly ones.
#include "common/core/Clock.h"
#include "common/core/Paths.h"
#include "common/school/AutoBackup.h"
#include "common/school/ToolLine.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>

#include <cstdio>

using namespace orvane;
using orvane::school::say;

namespace {

const char *const Usage =
    "usage: orvane-backup DIR [--now]\n"
    "  Backs up the school of the application directory DIR into DIR/Backup as\n"
    "  data<yyyyMMdd-HHmmss>-自动.bak, keyed with [Database] Password (a school on a\n"
    "  server is backed up from the server, with its photos), and checks what was written\n"
    "  before it counts. Without --now only when no automatic backup was made today.\n"
    "  [Other] BackupCopy= in DIR/Config/user.ini names a folder (a USB drive) that gets\n"
    "  a copy of each; a copy that fails is told and the exit status is 1. The automatic\n"
    "  backups are kept for the last 7 days, 4 weeks and 12 months that have one; backups\n"
    "  made by hand and the -还原前 copies of a restore are never removed.\n";

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption nowOption(QStringLiteral("now"));
    if (const std::optional<int> early =
            school::parseToolLine(parser, {nowOption}, school::commandLineArguments(argc, argv), Usage))
        return *early;
    const QStringList positional = parser.positionalArguments();
    if (positional.size() != 1 || positional[0].isEmpty() || positional[0].startsWith('-')) {
        std::fputs(Usage, stderr);
        return 2;
    }
    const QString dir = QDir::cleanPath(QDir(positional[0]).absolutePath());
    if (const QStringList missing = missingFromApplicationDirectory(dir); !missing.isEmpty()) {
        say(stderr, QStringLiteral("orvane-backup: %1 is not an application directory (it lacks %2)")
                        .arg(dir, missing.join(QStringLiteral(", "))));
        return 1;
    }
    const QDateTime t = now();
    if (!parser.isSet(nowOption) && !school::dailyBackupDue(dir, t.date())) {
        say(stdout, QStringLiteral("orvane-backup: today's backup of %1 is already made").arg(dir));
        return 0;
    }
    const school::AutomaticBackup b = school::makeAutomaticBackup(dir, t);
    if (!b.made) {
        say(stderr, QStringLiteral("orvane-backup: the backup of %1 failed: %2").arg(dir, b.error));
        return 1;
    }
    say(stdout, QStringLiteral("orvane-backup: %1").arg(b.written));
    for (const QString &name : b.removed)
        say(stdout, QStringLiteral("orvane-backup: removed the older backup %1").arg(name));
    if (!b.copied.isEmpty())
        say(stdout, QStringLiteral("orvane-backup: copied to %1").arg(b.copied));
    if (!b.copyError.isEmpty()) {
        say(stderr,
            QStringLiteral("orvane-backup: the copy to [Other] BackupCopy failed: %1").arg(b.copyError));
        return 1;
    }
    return 0;
}
