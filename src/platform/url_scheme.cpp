#include "platform/url_scheme.h"

namespace quillmar {

QString startupUrl(const QStringList& arguments) {
    return arguments.size() > 1 ? arguments.at(1) : QString();
}

}  // namespace quillmar
