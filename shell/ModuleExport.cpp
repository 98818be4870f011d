#include "shell/ModuleExport.h"

namespace orvane::shell {

const QList<ModuleExport> &moduleExports() {
    // clang-format off
    static const QList<ModuleExport> exports = {
        {"Registration", "签到", 3, false},
        {"Students", "新增学员", 3, false},
        {"Students", "学员列表", 3, false},
        {"Record", "签到记录", 2, false},
        {"Record", "签到历史", 2, false},
        {"Stats", "学员统计", 2, false},
        {"Stats", "月份统计", 2, false},
        {"teacher", "新增老师", 2, false},
        {"teacher", "老师管理", 2, false},
        {"Project", "新增项目", 2, false},
        {"Project", "项目管理", 2, false},
        {"Shift", "新增班次", 2, false},
        {"Shift", "班次管理", 2, false},
        {"Curriculum", "新增课程", 2, false},
        {"Curriculum", "课程管理", 2, false},
        {"Number", "获取试听学员", 2, true},
    };
    // clang-format on
    return exports;
}

const ModuleExport *findExport(const QString &name) {
    for (const ModuleExport &e : moduleExports())
        if (e.name == name)
            return &e;
    return nullptr;
}

} // namespace orvane::shell
