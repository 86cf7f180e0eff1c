#include "platform/windows/connectivity_kind.h"

namespace quillmar::windows {

std::string_view connectionKindName(Reachability reachability, TransportMedium medium) {
    if (reachability == Reachability::Disconnected) {
        return {};
    }
    switch (medium) {
        case TransportMedium::Ethernet:
            return "ethernet";
        case TransportMedium::Cellular:
            return "mobile";
        case TransportMedium::WiFi:
            return "wifi";
        case TransportMedium::Bluetooth:
            return "bluetooth";
        case TransportMedium::Unknown:
            break;
    }
    return "other";
}

}  // namespace quillmar::windows
