#pragma once
// How a module library's exports enter the system: each export copies its texts into the
// library's slots for its window, makes sure a QApplication exists, opens its window modally
// and returns 1 once the window was created (0 when it could not be). Called on the host's
// GUI thread.
#include "common/ui/ModuleWindow.h"

#include <QByteArray>
#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>

namespace orvane {

// The library's copies of one window's export texts (GBK bytes as received): replaced at
// every call, freed when the library is unloaded (the slots are static objects).
class TextSlots {
public:
    void store(std::initializer_list<const char *> texts);
    ExportTexts texts() const;

private:
    std::array<QByteArray, 3> raw_;
};

using WindowFactory = std::function<std::unique_ptr<ModuleWindow>(const ExportTexts &)>;

// The body of every export.
int32_t runExport(TextSlots &store, std::initializer_list<const char *> texts, const WindowFactory &make);

// True when widgets can be shown: a QApplication on this thread, or none yet and a display
// (or a non-X platform such as offscreen) to create one on.
bool guiAvailable();

} // namespace orvane

// Declares an export under its GBK name (given as escaped bytes), with C linkage, as the only
// symbols a module library shows:
//   ORVANE_EXPORT2(addProject, "\xd0\xc2...") { return orvane::runExport(...); }
#define ORVANE_EXPORT_DECL(fn, gbkName, ...)                                                            \
    extern "C" __attribute__((visibility("default"), used)) int32_t fn(__VA_ARGS__) __asm__(gbkName);  \
    extern "C" int32_t fn(__VA_ARGS__)
#define ORVANE_EXPORT2(fn, gbkName) ORVANE_EXPORT_DECL(fn, gbkName, const char *a, const char *b)
#define ORVANE_EXPORT3(fn, gbkName) ORVANE_EXPORT_DECL(fn, gbkName, const char *a, const char *b, const char *c)
