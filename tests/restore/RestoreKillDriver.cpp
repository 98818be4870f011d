// Runs one database replacement and exits: the program that the kill test stops with SIGKILL
// at random points. Usage: restore_kill_driver LIVE SOURCE PASSWORD
#include "common/core/DatabaseFile.h"

#include <QString>
#include <cstdio>

int main(int argc, char **argv) {
    if (argc != 4) {
        std::fputs("usage: restore_kill_driver LIVE SOURCE PASSWORD\n", stderr);
        return 2;
    }
    const auto r = orvane::replaceDatabaseFile(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]),
                                               QString::fromLocal8Bit(argv[3]));
    return r == orvane::ReplaceResult::Replaced ? 0 : 1;
}
