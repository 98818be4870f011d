// The export 学员列表 of Students.so: the student list window, with the database path, the
// password and the application directory (the base of the photo folder).
#include "common/ui/ModuleEntry.h"
#include "students/StudentListWindow.h"

using namespace orvane;

namespace {
TextSlots listSlots;
} // namespace

ORVANE_EXPORT3(studentList, "\xd1\xa7\xd4\xb1\xc1\xd0\xb1\xed" /* 学员列表 */) {
    return runExport(listSlots, {a, b, c},
                     [](const ExportTexts &t) { return std::make_unique<students::StudentListWindow>(t); });
}
