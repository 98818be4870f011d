// Checks students in without pause until killed: the other process of the backup test.
// Usage: backup_writer_driver DB PASSWORD. Prints "ready" after its first check-in.
#include "common/core/Database.h"
#include "common/core/RecordSet.h"
#include "common/core/Scan.h"

#include <QDateTime>
#include <cstdio>

int main(int argc, char **argv) {
    if (argc != 3)
        return 2;
    orvane::Database db;
    if (!db.open(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2])))
        return 1;
    orvane::RecordSet rs;
    rs.bind(&db);
    bool told = false;
    for (long n = 0;; ++n) {
        const QString number = QString::number(n % 200);
        if (orvane::scanFind(rs, QStringLiteral("Trainee"), QStringLiteral("编号"), number)) {
            rs.writeDateTime(QStringLiteral("上次签到"), rs.readDateTime(QStringLiteral("本次签到")));
            rs.writeDateTime(QStringLiteral("本次签到"), QDateTime::currentDateTime());
            if (rs.writeBack() == 1 && !told) {
                std::puts("ready");
                std::fflush(stdout);
                told = true;
            }
        }
    }
}
