#pragma once
// What the network information of Windows (the Network List Manager, as Qt's QNetworkInformation
// reports it) means as one of the client's connection kinds. No Qt here: the numbers are those of
// QNetworkInformation::Reachability and QNetworkInformation::TransportMedium.

#include <string_view>

namespace quillmar::windows {

enum class Reachability { Unknown = 0, Disconnected = 1, Local = 2, Site = 3, Online = 4 };
enum class TransportMedium { Unknown = 0, Ethernet = 1, Cellular = 2, WiFi = 3, Bluetooth = 4 };

// The name connectionKindFromText understands: "" for no connection; "wifi", "ethernet",
// "mobile", "bluetooth", or "other" when the medium is unknown. A reachability Windows cannot
// tell counts as connected: the offline banner brings the window to the front, so it must never
// come up on a guess.
std::string_view connectionKindName(Reachability reachability, TransportMedium medium);

}  // namespace quillmar::windows
