#include "common/core/Layout.h"

#include "common/core/Schema.h"

namespace orvane::layout {

Step addTable(const QString &table) {
    return Step{table, [table](Connection &c) {
                    const TableProbe held = c.probeTable(table);
                    if (held != TableProbe::Absent)
                        return held == TableProbe::Present;
                    return c.executeScript(c.tableScript(table).toUtf8());
                }};
}

Step addColumn(const QString &table, const QString &column) {
    return Step{table + '.' + column, [table, column](Connection &c) {
                    const std::optional<QStringList> columns = c.columnsOf(table);
                    if (!columns)
                        return false;
                    if (columns->contains(column))
                        return true;
                    const QString sql = c.addColumnScript(table, column);
                    return !sql.isEmpty() && c.executeScript(sql.toUtf8());
                }};
}

namespace {

// Several steps taken as one version.
Step together(const QString &what, std::vector<Step> parts) {
    return Step{what, [parts = std::move(parts)](Connection &c) {
                    for (const Step &part : parts)
                        if (!part.apply(c))
                            return false;
                    return true;
                }};
}

} // namespace

const std::vector<Step> &steps() {
    // Version 1: the visit log; 2: the timetable; 3: the school's settings; 4: the lesson
    // packages, and what each visit consumed of them. Every later table of the school is one
    // more line here.
    static const std::vector<Step> all{
        addTable(schema::CheckinLog),
        addTable(schema::Timetable),
        addTable(schema::Setting),
        together(schema::Package,
                 {addTable(schema::Package), addColumn(schema::CheckinLog, schema::visit::Lessons),
                  addColumn(schema::CheckinLog, schema::visit::PackageKey)}),
    };
    return all;
}

int currentVersion() {
    return int(steps().size());
}

QString laterLayoutText(int found) {
    return QStringLiteral("这个数据库由更新版本的 Orvane 建立 (数据库结构版本 %1, 本程序只认识到版本 %2), "
                          "请先升级本程序。数据库没有被改动。")
        .arg(found)
        .arg(currentVersion());
}

Result bringUpToDate(Connection &connection) {
    Result r;
    r.found = connection.layoutVersion();
    if (r.found < 0)
        return r;
    if (r.found > currentVersion()) {
        r.outcome = Outcome::Later;
        return r;
    }
    if (r.found == currentVersion()) {
        r.outcome = Outcome::UpToDate;
        return r;
    }
    // Only a school's database is brought up: an empty one on a server is made whole by the
    // tool that sets up the school.
    const TableProbe school = connection.probeTable(schema::Trainee);
    if (school != TableProbe::Present) {
        r.outcome = school == TableProbe::Absent ? Outcome::NotASchool : Outcome::Failed;
        return r;
    }
    if (!connection.beginWrite())
        return r;
    // Another connection may have taken the steps while this one waited for the write lock.
    const int now = connection.layoutVersion();
    bool ok = now >= 0 && now <= currentVersion();
    if (now > currentVersion()) {
        connection.rollback();
        r.found = now;
        r.outcome = Outcome::Later;
        return r;
    }
    for (int v = std::max(now, 0); ok && v < currentVersion(); ++v)
        ok = steps()[size_t(v)].apply(connection);
    if (ok && now < currentVersion())
        ok = connection.setLayoutVersion(currentVersion());
    if (ok && connection.commit()) {
        r.outcome = now == currentVersion() ? Outcome::UpToDate : Outcome::Upgraded;
        return r;
    }
    connection.rollback();
    return r;
}

} // namespace orvane::layout
