// The export 新增学员 of Students.so: the window "添加学员".
#include "common/ui/ModuleEntry.h"
#include "students/StudentFormWindow.h"

using namespace orvane;

namespace {
// Database path, password and application directory of the latest call.
TextSlots studentFormSlots;
} // namespace

ORVANE_EXPORT3(addStudent, "\xd0\xc2\xd4\xf6\xd1\xa7\xd4\xb1" /* 新增学员 */) {
    return runExport(studentFormSlots, {a, b, c},
                     [](const ExportTexts &t) { return std::make_unique<students::StudentFormWindow>(t); });
}
