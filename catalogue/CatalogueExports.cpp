// The two exports of one catalogue library. Built three times: with CATALOGUE_PROJECT
// (Project.so), CATALOGUE_SHIFT (Shift.so) or CATALOGUE_CURRICULUM (Curriculum.so).
#include "catalogue/CatalogueAddWindow.h"
#include "catalogue/CatalogueManageWindow.h"
#include "common/ui/ModuleEntry.h"

using namespace orvane;
using namespace orvane::catalogue;

#if defined(CATALOGUE_PROJECT)
// Exactly one of the three build defines must be set. It picks the variant both windows are built
// on and the two byte-string names the exports are registered under; a build with none of them
// stops at the #error.
#define VARIANT projectVariant()
#define ADD_NAME "\xd0\xc2\xd4\xf6\xcf\xee\xc4\xbf"    /* 新增项目 */
#define MANAGE_NAME "\xcf\xee\xc4\xbf\xb9\xdc\xc0\xed" /* 项目管理 */
#elif defined(CATALOGUE_SHIFT)
#define VARIANT shiftVariant()
#define ADD_NAME "\xd0\xc2\xd4\xf6\xb0\xe0\xb4\xce"    /* 新增班次 */
#define MANAGE_NAME "\xb0\xe0\xb4\xce\xb9\xdc\xc0\xed" /* 班次管理 */
#elif defined(CATALOGUE_CURRICULUM)
#define VARIANT curriculumVariant()
#define ADD_NAME "\xd0\xc2\xd4\xf6\xbf\xce\xb3\xcc"    /* 新增课程 */
#define MANAGE_NAME "\xbf\xce\xb3\xcc\xb9\xdc\xc0\xed" /* 课程管理 */
#else
#error "a catalogue build names its variant"
#endif

namespace {
// Each export keeps a TextSlots of its own, which runExport receives with the macro's two
// arguments a and b.
TextSlots addSlots;
TextSlots manageSlots;
} // namespace

ORVANE_EXPORT2(catalogueAdd, ADD_NAME) {
    // runExport is given a factory that makes a new add window from the ExportTexts it supplies.
    return runExport(addSlots, {a, b},
                     [](const ExportTexts &t) { return std::make_unique<CatalogueAddWindow>(VARIANT, t); });
}

ORVANE_EXPORT2(catalogueManage, MANAGE_NAME) {
    return runExport(manageSlots, {a, b}, [](const ExportTexts &t) {
        return std::make_unique<CatalogueManageWindow>(VARIANT, t);
    });
}
