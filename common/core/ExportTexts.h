#pragma once
// What every export of a module library receives and how it is declared, with no window in
// it: a library that opens no window (Number.so) builds on this alone and stays free of Qt's
// GUI libraries. The window side of an export is common/ui/ModuleEntry.h.
#include <QByteArray>
#include <QString>
#include <array>
#include <cstdint>
#include <initializer_list>

namespace orvane {

// The texts an export received: database path, password and, for three-text exports, the
// application directory.
struct ExportTexts {
    QString dbPath;
    QString password;
    QString appDir;
};

// The library's copies of one window's export texts (GBK bytes as received): replaced at
// every call, freed when the library is unloaded (the slots are static objects).
class TextSlots {
  public:
    void store(std::initializer_list<const char *> texts);
    ExportTexts texts() const;

  private:
    std::array<QByteArray, 3> raw_;
};

} // namespace orvane

// Declares an export under its GBK name (given as escaped bytes), with C linkage, as the only
// symbols a module library shows:
//   ORVANE_EXPORT2(addProject, "\xd0\xc2...") { return orvane::runExport(...); }
#define ORVANE_EXPORT_DECL(fn, gbkName, ...)                                                                 \
    extern "C" __attribute__((visibility("default"), used)) int32_t fn(__VA_ARGS__) __asm__(gbkName);        \
    extern "C" int32_t fn(__VA_ARGS__)
#define ORVANE_EXPORT2(fn, gbkName) ORVANE_EXPORT_DECL(fn, gbkName, const char *a, const char *b)
#define ORVANE_EXPORT3(fn, gbkName)                                                                          \
    ORVANE_EXPORT_DECL(fn, gbkName, const char *a, const char *b, const char *c)
