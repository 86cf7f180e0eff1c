#include "storage/box_file.h"

#include <system_error>

namespace quillmar {
namespace {

Error fileError(const char* action, const std::filesystem::path& path, const std::error_code& ec) {
    return makeError(std::string(action) + " " + pathText(path) + ": " + ec.message());
}

class NativeBoxFileSystem final : public BoxFileSystem {
public:
    Result<std::unique_ptr<BoxFile>> openFile(const std::filesystem::path& path,
                                              BoxFileMode mode) override {
        return openNativeBoxFile(path, mode);
    }

    Result<bool> exists(const std::filesystem::path& path) override {
        std::error_code ec;
        const bool found = std::filesystem::exists(path, ec);
        if (ec)
            return fileError("Could not inspect", path, ec);
        return found;
    }

    Status remove(const std::filesystem::path& path) override {
        std::error_code ec;
        std::filesystem::remove(path, ec);
        if (ec)
            return fileError("Could not delete", path, ec);
        return Ok{};
    }

    Status rename(const std::filesystem::path& from, const std::filesystem::path& to) override {
        return renameNative(from, to);
    }

    Status createPrivateDirectory(const std::filesystem::path& path) override {
        // "a/quillmar/" names the folder "a/quillmar". Only that folder is made private; the
        // folders above it are created as they are.
        const std::filesystem::path folder = path.has_filename() ? path : path.parent_path();
        if (folder.has_parent_path()) {
            std::error_code ec;
            std::filesystem::create_directories(folder.parent_path(), ec);
            if (ec)
                return makeError("Could not create directory " + pathText(folder.parent_path()) +
                                 ": " + nativeErrorText(ec));
        }
        return createPrivateNativeDirectory(folder);
    }

    Status syncDirectory(const std::filesystem::path& path) override {
        return syncNativeDirectory(path);
    }
};

}  // namespace

std::shared_ptr<BoxFileSystem> nativeBoxFileSystem() {
    return std::make_shared<NativeBoxFileSystem>();
}

}  // namespace quillmar
