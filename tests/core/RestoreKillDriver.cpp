// Runs one database replacement and exits: the program that the kill test stops with SIGKILL
// at random points. Usage: restore_kill_driver LIVE SOURCE PASSWORD [KEEP_FOLDER]
// With KEEP_FOLDER the replaced database is kept there as "data<stamp>-还原前.bak", as the
// restore window keeps it.
#include "common/core/DatabaseFile.h"

#include <QDateTime>
#include <QString>
#include <cstdio>

int main(int argc, char **argv) {
    if (argc != 4 && argc != 5) {
        std::fputs("usage: restore_kill_driver LIVE SOURCE PASSWORD [KEEP_FOLDER]\n", stderr);
        return 2;
    }
    orvane::ReplaceOptions options;
    if (argc == 5)
        options.keepOldAs = orvane::newBackupPath(QString::fromLocal8Bit(argv[4]),
                                                  orvane::backupStamp(QDateTime::currentDateTime()) +
                                                      QStringLiteral("-还原前"));
    const auto r =
        orvane::replaceDatabaseFile(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]),
                                    QString::fromLocal8Bit(argv[3]), options);
    return r == orvane::ReplaceResult::Replaced ? 0 : 1;
}
