#pragma once
// Which physical pixels of a display a grab of a logical area takes. Under display scaling the
// logical size is a fraction of the physical one (2560 px at 150 % is 1706.67 logical pixels),
// and scaling a rounded logical size back up overshoots the display (1707 x 1.5 = 2561). No Qt,
// no Win32: plain arithmetic, tested on its own.

namespace quillmar::windows {

struct PixelRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

// The physical pixels of the logical area (x, y, width, height) on a display of
// nativeWidth x nativeHeight physical pixels shown at `scale` (1.5 for 150 %). Edges are rounded
// to the nearest physical pixel; an edge within one logical pixel of the display's edge is the
// display's edge, so an area that covers the display, whether its logical size was rounded up or
// cut down, gives exactly the display's native size. Never reaches outside the display; empty
// when nothing of the area is on it or the scale is not positive.
PixelRect nativeGrabArea(int x, int y, int width, int height, double scale, int nativeWidth,
                         int nativeHeight);

}  // namespace quillmar::windows
