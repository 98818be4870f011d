/*
 * Holds the launcher's fixed tables of module exports and tool programs. Each table is built once,
 * on first use, as a function-local static. The lookups scan a table linearly and return pointers
 * into it, which stay valid for the life of the program.
 */
#include "shell/ModuleExport.h"

namespace orvane::shell {

const QList<ModuleExport> &moduleExports() {
    // clang-format off
    static const QList<ModuleExport> exports = {
        {"Registration", "签到", 3, false, "Orvane"},
        {"Students", "新增学员", 3, false, "添加学员"},
        {"Students", "学员列表", 3, false, "学员管理"},
        {"Students", "学员提醒", 3, false, "学员提醒"},
        {"Record", "签到记录", 2, false, "学员签到情况"},
        {"Record", "签到历史", 2, false, "签到历史"},
        {"Stats", "学员统计", 2, false, "当天签到详情分布图"},
        {"Stats", "月份统计", 2, false, "每月份签到报表"},
        {"teacher", "新增老师", 2, false, "新增老师"},
        {"teacher", "老师管理", 2, false, "老师管理"},
        {"Project", "新增项目", 2, false, "新增项目"},
        {"Project", "项目管理", 2, false, "项目管理"},
        {"Shift", "新增班次", 2, false, "新增班次"},
        {"Shift", "班次管理", 2, false, "班次管理"},
        {"Curriculum", "新增课程", 2, false, "新增课程"},
        {"Curriculum", "课程管理", 2, false, "课程管理"},
        {"Number", "获取试听学员", 2, true, ""},
    };
    // clang-format on
    return exports;
}

// Returns the first entry whose name matches; the names in the table are all distinct.
const ModuleExport *findExport(const QString &name) {
    for (const ModuleExport &e : moduleExports())
        if (e.name == name)
            return &e;
    return nullptr;
}

const QList<ToolProgram> &toolPrograms() {
    static const QList<ToolProgram> tools = {
        {"Restore", "数据库还原"},
        {"Import", "导入数据库"},
    };
    return tools;
}

// Matches the caption, not the program name: "数据库还原" finds Restore.
const ToolProgram *findTool(const QString &caption) {
    for (const ToolProgram &t : toolPrograms())
        if (t.caption == caption)
            return &t;
    return nullptr;
}

} // namespace orvane::shell
