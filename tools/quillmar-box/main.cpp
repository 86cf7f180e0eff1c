// quillmar-box: inspects and edits a box from the command line.
//   dump DIR NAME            the data file's entries as JSON, read without locking or changing
//   get DIR NAME KEY         the value of a text key (exit 1 when absent)
//   put DIR NAME KEY TEXT    stores a text value
//   clear DIR NAME           empties the box and prints the number of keys removed
// get, put and clear open the box as the client does: lock, tail recovery, compaction.

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "box_json.h"
#include "storage/local_box.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

using namespace quillmar;

enum ExitCode { kSuccess = 0, kNotFound = 1, kUsage = 2, kFailure = 3 };

constexpr const char* kUsageText =
    "Usage: quillmar-box COMMAND ...\n"
    "  dump DIR NAME            print the entries of the data file of box NAME in DIR as JSON\n"
    "                           (reads only: no lock, no recovery, nothing changed)\n"
    "  get DIR NAME KEY         print the value of the text key KEY (exit 1 when absent)\n"
    "  put DIR NAME KEY TEXT    store TEXT under the text key KEY\n"
    "  clear DIR NAME           empty the box and print the number of keys removed\n"
    "  --help                   print this text\n"
    "Exit codes: 0 success, 1 no value, 2 wrong usage, 3 error (text on standard error).\n";

// The folder argument. On Windows the arguments arrive as UTF-8 (see wmain) and a narrow path
// would be read in the ANSI code page, so the path is built from UTF-8 explicitly.
std::filesystem::path folderPath(const std::string& argument) {
#ifdef _WIN32
    return std::filesystem::path(std::u8string(argument.begin(), argument.end()));
#else
    return std::filesystem::path(argument);
#endif
}

int fail(const std::string& message) {
    std::cerr << "quillmar-box: " << message << std::endl;
    return kFailure;
}

// Opened through the path itself, not a narrow string: on Windows a narrow name cannot carry
// every character of a folder name.
Result<std::vector<std::uint8_t>> readWholeFile(const std::filesystem::path& path) {
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return makeError("Could not open " + pathText(path) + ": " + std::strerror(errno));
    }
    std::vector<std::uint8_t> bytes;
    char chunk[65536];
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
        bytes.insert(bytes.end(), chunk, chunk + in.gcount());
    }
    if (in.bad())
        return makeError("Could not read " + pathText(path) + ".");
    return bytes;
}

int dump(const std::string& directory, const std::string& name) {
    auto paths = BoxPaths::make(name, folderPath(directory));
    if (!paths)
        return fail(paths.message());
    auto bytes = readWholeFile(paths->data);
    if (!bytes)
        return fail(bytes.message());
    auto decoded = BoxEntryCodec::decodeEntries(*bytes);
    if (!decoded)
        return fail(decoded.message());
    std::cout << entriesToJson(*decoded) << std::endl;
    return kSuccess;
}

int get(const std::string& directory, const std::string& name, const std::string& key) {
    auto box = LocalBox::open(name, folderPath(directory));
    if (!box)
        return fail(box.message());
    const BoxValue* value = (*box)->get(key);
    if (value == nullptr)
        return kNotFound;
    if (const std::string* text = value->text()) {
        std::cout << *text << std::endl;
    } else {
        std::string json;
        appendValueJson(json, *value);
        std::cout << json << std::endl;
    }
    return kSuccess;
}

int put(const std::string& directory, const std::string& name, const std::string& key,
        const std::string& text) {
    auto box = LocalBox::open(name, folderPath(directory));
    if (!box)
        return fail(box.message());
    if (auto status = (*box)->putText(key, text); !status)
        return fail(status.message());
    return kSuccess;
}

int clear(const std::string& directory, const std::string& name) {
    auto box = LocalBox::open(name, folderPath(directory));
    if (!box)
        return fail(box.message());
    auto removed = (*box)->clear();
    if (!removed)
        return fail(removed.message());
    std::cout << *removed << std::endl;
    return kSuccess;
}

int run(const std::vector<std::string>& args) {
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
        std::cout << kUsageText;
        return kSuccess;
    }
    const std::string command = args.empty() ? std::string() : args[0];
    if (command == "dump" && args.size() == 3)
        return dump(args[1], args[2]);
    if (command == "get" && args.size() == 4)
        return get(args[1], args[2], args[3]);
    if (command == "put" && args.size() == 5)
        return put(args[1], args[2], args[3], args[4]);
    if (command == "clear" && args.size() == 3)
        return clear(args[1], args[2]);
    std::cerr << kUsageText;
    return kUsage;
}

}  // namespace

#ifdef _WIN32
namespace {

std::string utf8Of(const wchar_t* text) {
    const int length = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(length > 0 ? length - 1 : 0), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8.data(), length, nullptr, nullptr);
    return utf8;
}

}  // namespace

// The wide entry point: narrow arguments on Windows are in the ANSI code page, which cannot carry
// every character of a folder name, key or text. Keys and texts are stored as UTF-8 either way.
int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        args.push_back(utf8Of(argv[i]));
    }
    return run(args);
}
#else
int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    return run(args);
}
#endif
