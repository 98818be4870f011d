#pragma once
// The system's own icon (an SVG, drawn through Qt's SVG icon engine) for every window. GUI thread.
#include <QIcon>

namespace orvane {

// The icon of the launcher and of every module window; null when the SVG cannot be drawn.
QIcon orvaneIcon();

} // namespace orvane
