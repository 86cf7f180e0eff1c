// Small Windows cores without processes or windows: the connection kind of Windows' network
// information, and the client's manifest as this test program carries it.

#include <gtest/gtest.h>
#include <windows.h>

#include <cmath>
#include <string>
#include <string_view>

#include "platform/windows/connectivity_kind.h"
#include "platform/windows/grab_area.h"

namespace quillmar {
namespace {

using windows::Reachability;
using windows::TransportMedium;

TEST(ConnectivityKind, followsTheMediumWhileConnectedAndIsEmptyOnlyWhenDisconnected) {
    struct Case {
        Reachability reachability;
        TransportMedium medium;
        std::string_view name;
    };
    const Case cases[] = {
        {Reachability::Disconnected, TransportMedium::Ethernet, ""},
        {Reachability::Disconnected, TransportMedium::Unknown, ""},
        {Reachability::Online, TransportMedium::Ethernet, "ethernet"},
        {Reachability::Online, TransportMedium::WiFi, "wifi"},
        {Reachability::Site, TransportMedium::Cellular, "mobile"},
        {Reachability::Local, TransportMedium::Bluetooth, "bluetooth"},
        {Reachability::Online, TransportMedium::Unknown, "other"},
        // Windows could not tell: counted as connected, so no banner comes up on a guess.
        {Reachability::Unknown, TransportMedium::Unknown, "other"},
        {Reachability::Unknown, TransportMedium::WiFi, "wifi"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(windows::connectionKindName(c.reachability, c.medium), c.name)
            << static_cast<int>(c.reachability) << "/" << static_cast<int>(c.medium);
    }
}

// The client grabs the area 0, 0, logical width, logical height, where the logical size is the
// native one divided by the scale, cut down by the client or rounded by Qt: either way the grab
// is the display's native size, never a pixel more or less.
TEST(GrabArea, aWholeDisplayIsItsNativeSizeAtEveryScale) {
    struct Display {
        int width;
        int height;
    };
    const Display displays[] = {{2560, 1440}, {1920, 1080}, {1366, 768}, {3840, 2160},
                                {1921, 1081}, {1279, 1023}, {1, 1},      {3, 7}};
    for (const double scale : {1.0, 1.25, 1.5, 1.75, 2.0}) {
        for (const Display& display : displays) {
            const double logicalWidth = display.width / scale;
            const double logicalHeight = display.height / scale;
            const int cutDown[] = {static_cast<int>(logicalWidth), static_cast<int>(logicalHeight)};
            const int rounded[] = {static_cast<int>(std::lround(logicalWidth)),
                                   static_cast<int>(std::lround(logicalHeight))};
            for (const int* logical : {cutDown, rounded}) {
                if (logical[0] == 0 || logical[1] == 0) {
                    continue;  // nothing to grab: a display smaller than one logical pixel
                }
                const windows::PixelRect expected{0, 0, display.width, display.height};
                EXPECT_EQ(windows::nativeGrabArea(0, 0, logical[0], logical[1], scale,
                                                  display.width, display.height),
                          expected)
                    << scale << " " << display.width << "x" << display.height << " from "
                    << logical[0] << "x" << logical[1];
            }
        }
    }
}

TEST(GrabArea, partsOfTheDisplayRoundToTheNearestPixelAndStayOnIt) {
    struct Case {
        int x, y, width, height;
        double scale;
        windows::PixelRect expected;
    };
    const Case cases[] = {
        {0, 0, 100, 50, 1.0, {0, 0, 100, 50}},
        {10, 20, 100, 50, 1.5, {15, 30, 150, 75}},
        {1, 1, 3, 3, 1.25, {1, 1, 4, 4}},  // edges 1.25 and 5: 1 and 5
        {3, 3, 1, 1, 1.75, {5, 5, 2, 2}},  // edges 5.25 and 7
        // Past the display's edge: cut at it; wholly outside or empty: nothing.
        {1000, 500, 1000, 1000, 2.0, {2000, 1000, 560, 440}},
        {-10, -10, 20, 20, 1.0, {0, 0, 10, 10}},
        {2560, 0, 10, 10, 1.0, {}},
        {0, 0, 0, 10, 1.0, {}},
        {0, 0, 10, 10, 0.0, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(windows::nativeGrabArea(c.x, c.y, c.width, c.height, c.scale, 2560, 1440),
                  c.expected)
            << c.x << "," << c.y << " " << c.width << "x" << c.height << " at " << c.scale;
    }
}

std::string manifestOfThisProgram() {
    HRSRC resource = ::FindResourceW(nullptr, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
    if (resource == nullptr) {
        return {};
    }
    HGLOBAL loaded = ::LoadResource(nullptr, resource);
    const auto* bytes = static_cast<const char*>(::LockResource(loaded));
    return std::string(bytes, ::SizeofResource(nullptr, resource));
}

// This program is linked with the client's resource script: the manifest is where Windows looks
// for it, and the process runs per-monitor DPI aware.
TEST(ClientManifest, isEmbeddedAndMakesTheProcessPerMonitorDpiAware) {
    const std::string manifest = manifestOfThisProgram();
    ASSERT_FALSE(manifest.empty());
    EXPECT_NE(manifest.find("<dpiAwareness xmlns=\"http://schemas.microsoft.com/SMI/2016/"
                            "WindowsSettings\">PerMonitorV2, PerMonitor</dpiAwareness>"),
              std::string::npos);
    EXPECT_NE(manifest.find(">true/pm</dpiAware>"), std::string::npos);
    EXPECT_EQ(::GetAwarenessFromDpiAwarenessContext(::GetThreadDpiAwarenessContext()),
              DPI_AWARENESS_PER_MONITOR_AWARE);
}

}  // namespace
}  // namespace quillmar
