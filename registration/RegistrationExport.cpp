// The library Registration: the export 签到 and the state it keeps while loaded.
#include "common/ui/ModuleEntry.h"
#include "common/voice/EspeakVoice.h"
#include "registration/CheckInWindow.h"

namespace {

// Created when the library is loaded and released when it is unloaded, in reverse order.
orvane::TextSlots deskTexts;
// The engine starts once the desk's window is up (or at the first text), not at load.
orvane::EspeakVoice deskVoice{orvane::EspeakVoice::Start::Later};

} // namespace

// 签到(database path, password, application directory)
ORVANE_EXPORT3(checkIn, "\xc7\xa9\xb5\xbd") {
    return orvane::runExport(deskTexts, {a, b, c}, [](const orvane::ExportTexts &texts) {
        return std::make_unique<orvane::CheckInWindow>(texts, &deskVoice);
    });
}
