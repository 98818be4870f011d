#include "common/ui/WindowIcon.h"

namespace orvane {

QIcon orvaneIcon() {
    // The resource is built into every library and program that links the window layer.
    static const QIcon icon(QStringLiteral(":/orvane/icons/orvane.svg"));
    return icon;
}

} // namespace orvane
