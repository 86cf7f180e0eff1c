// Small Windows cores without processes or windows: the connection kind of Windows' network
// information, and the client's manifest as this test program carries it.

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <string_view>

#include "platform/windows/connectivity_kind.h"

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
