#include "platform/startup_arguments.h"

namespace quillmar {

StartupArguments splitStartupArguments(int argc, char** argv) {
    StartupArguments split{argc, argv, std::nullopt};
    if (argc < 2 || argv[1] == nullptr || !isSchemeLink(std::string_view(argv[1]))) {
        return split;
    }
    split.qtArgc = 1;
    split.link = std::string(argv[1]);
    return split;
}

}  // namespace quillmar
