#pragma once
// How a module library's exports enter the system: each export copies its texts into the
// library's slots for its window, makes sure a QApplication exists, opens its window modally
// and returns 1 once the window was created (0 when it could not be). Called on the host's
// GUI thread. The texts and the declaration of an export are in common/core/ExportTexts.h.
#include "common/core/ExportTexts.h"
#include "common/ui/ModuleWindow.h"

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>

namespace orvane {

using WindowFactory = std::function<std::unique_ptr<ModuleWindow>(const ExportTexts &)>;

// The body of every export.
int32_t runExport(TextSlots &store, std::initializer_list<const char *> texts, const WindowFactory &make);

// True when widgets can be shown: a QApplication on this thread, or none yet and a display
// (or a non-X platform such as offscreen) to create one on.
bool guiAvailable();

} // namespace orvane
