// The export 学员提醒 of Students.so: the window of the lists of students to call, with the
// database path, the password and the application directory (whose settings file gives the
// school's values its table lacks). The launcher names the list to show first in the
// environment (lists::OpenListVariable).
#include "common/core/StudentLists.h"
#include "common/ui/ModuleEntry.h"
#include "students/ReminderWindow.h"

using namespace orvane;

namespace {
TextSlots reminderSlots;
} // namespace

ORVANE_EXPORT3(studentReminders, "\xd1\xa7\xd4\xb1\xcc\xe1\xd0\xd1" /* 学员提醒 */) {
    return runExport(reminderSlots, {a, b, c}, [](const ExportTexts &t) {
        return std::make_unique<students::ReminderWindow>(t, qEnvironmentVariable(lists::OpenListVariable));
    });
}
