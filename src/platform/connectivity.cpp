#include "platform/connectivity.h"

#include <array>
#include <utility>

namespace quillmar {

ConnectionKind connectionKindFromText(const QString& text) {
    static const std::array<std::pair<QStringView, ConnectionKind>, 6> kNames{{
        {u"bluetooth", ConnectionKind::Bluetooth},
        {u"wifi", ConnectionKind::Wifi},
        {u"ethernet", ConnectionKind::Ethernet},
        {u"mobile", ConnectionKind::Mobile},
        {u"vpn", ConnectionKind::Vpn},
        {u"other", ConnectionKind::Other},
    }};
    for (const auto& [name, kind] : kNames) {
        if (text == name) {
            return kind;
        }
    }
    return ConnectionKind::None;
}

}  // namespace quillmar
