#include "platform/windows/grab_area.h"

#include <algorithm>
#include <cmath>

namespace quillmar::windows {
namespace {

// The physical position of the logical `edge` on an axis of `native` pixels.
int physicalEdge(int edge, double scale, int native) {
    return std::clamp(static_cast<int>(std::lround(edge * scale)), 0, native);
}

// The same for an area's far edge, which snaps to the display's edge from within one logical
// pixel of it.
int physicalFarEdge(int edge, double scale, int native) {
    return edge * scale + scale > native ? native : physicalEdge(edge, scale, native);
}

}  // namespace

PixelRect nativeGrabArea(int x, int y, int width, int height, double scale, int nativeWidth,
                         int nativeHeight) {
    if (!(scale > 0) || width <= 0 || height <= 0 || nativeWidth <= 0 || nativeHeight <= 0) {
        return {};
    }
    const int left = physicalEdge(x, scale, nativeWidth);
    const int top = physicalEdge(y, scale, nativeHeight);
    const int right = physicalFarEdge(x + width, scale, nativeWidth);
    const int bottom = physicalFarEdge(y + height, scale, nativeHeight);
    if (right <= left || bottom <= top) {
        return {};
    }
    return {left, top, right - left, bottom - top};
}

}  // namespace quillmar::windows
