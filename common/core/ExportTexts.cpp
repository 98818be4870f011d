/*
 * Keeps copies of one window's raw export texts and decodes them into an ExportTexts; each store
 * replaces all three slots.
 */
#include "common/core/ExportTexts.h"

#include "common/core/Gbk.h"

namespace orvane {

void TextSlots::store(std::initializer_list<const char *> texts) {
    size_t i = 0;
    for (const char *t : texts) {
        if (i >= raw_.size())
            break;
        raw_[i++] = t ? QByteArray(t) : QByteArray();
    }
    // Clearing the remaining slots lets a two-text call leave appDir empty rather than keep an
    // earlier call's value.
    for (; i < raw_.size(); ++i)
        raw_[i] = QByteArray();
}

ExportTexts TextSlots::texts() const {
    return {fromGbk(raw_[0]), fromGbk(raw_[1]), fromGbk(raw_[2])};
}

} // namespace orvane
