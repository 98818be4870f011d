// The two exports of teacher.so: adding a teacher and the teacher list.
#include "common/ui/ModuleEntry.h"
#include "teacher/TeacherAddWindow.h"
#include "teacher/TeacherListWindow.h"

using namespace orvane;
using namespace orvane::teacher;

namespace {
// The path has a slot per window, the password one for both.
TextSlots addSlots;
TextSlots listSlots;
} // namespace

ORVANE_EXPORT2(addTeacher, "\xd0\xc2\xd4\xf6\xc0\xcf\xca\xa6" /* 新增老师 */) {
    return runExport(addSlots, {a, b},
                     [](const ExportTexts &t) { return std::make_unique<TeacherAddWindow>(t); });
}

ORVANE_EXPORT2(manageTeachers, "\xc0\xcf\xca\xa6\xb9\xdc\xc0\xed" /* 老师管理 */) {
    return runExport(listSlots, {a, b},
                     [](const ExportTexts &t) { return std::make_unique<TeacherListWindow>(t); });
}
