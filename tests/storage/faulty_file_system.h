#pragma once
// The native box file system with a log of every operation and failures on demand.
// Log lines read "<operation> <file name>", e.g. "write db.box", "rename db.boxc db.box".

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "storage/box_file.h"

namespace quillmar::testing {

class FaultyFileSystem : public BoxFileSystem {
public:
    // Decides for each logged operation whether it fails; null lets everything through.
    std::function<bool(const std::string& logLine)> failWhen;
    // For a failing write: how many of its bytes still reach the file first.
    std::size_t bytesWrittenBeforeFailure = 0;
    // For reads: at most this many bytes are returned (simulates a file cut under the box).
    std::size_t readLimit = static_cast<std::size_t>(-1);
    std::vector<std::string> log;

    // Records the operation; yields an error when it must fail.
    Status record(const std::string& line) {
        log.push_back(line);
        if (failWhen && failWhen(line))
            return makeError("Injected failure: " + line);
        return Ok{};
    }

    Result<std::unique_ptr<BoxFile>> openFile(const std::filesystem::path& path,
                                              BoxFileMode mode) override;
    Result<bool> exists(const std::filesystem::path& path) override {
        return native_->exists(path);
    }
    Status remove(const std::filesystem::path& path) override {
        if (auto status = record("remove " + path.filename().string()); !status)
            return status;
        return native_->remove(path);
    }
    Status rename(const std::filesystem::path& from, const std::filesystem::path& to) override {
        const std::string line =
            "rename " + from.filename().string() + " " + to.filename().string();
        if (auto status = record(line); !status)
            return status;
        return native_->rename(from, to);
    }
    Status createPrivateDirectory(const std::filesystem::path& path) override {
        return native_->createPrivateDirectory(path);
    }
    Status syncDirectory(const std::filesystem::path& path) override {
        if (auto status = record("syncDirectory"); !status)
            return status;
        return native_->syncDirectory(path);
    }

    // Log lines that start with `prefix`.
    std::vector<std::string> logged(const std::string& prefix) const {
        std::vector<std::string> lines;
        for (const auto& line : log) {
            if (line.rfind(prefix, 0) == 0)
                lines.push_back(line);
        }
        return lines;
    }

private:
    std::shared_ptr<BoxFileSystem> native_ = nativeBoxFileSystem();
};

class FaultyFile : public BoxFile {
public:
    FaultyFile(std::unique_ptr<BoxFile> file, std::string name, FaultyFileSystem& owner)
        : file_(std::move(file)), name_(std::move(name)), owner_(owner) {}

    Result<std::int64_t> size() override { return file_->size(); }
    Result<std::size_t> readAt(std::int64_t offset, std::span<std::uint8_t> out) override {
        if (auto status = owner_.record("read " + name_); !status)
            return status.error();
        return file_->readAt(offset, out.subspan(0, std::min(out.size(), owner_.readLimit)));
    }
    Status writeAt(std::int64_t offset, std::span<const std::uint8_t> bytes) override {
        if (auto status = owner_.record("write " + name_); !status) {
            const std::size_t partial = std::min(bytes.size(), owner_.bytesWrittenBeforeFailure);
            (void)file_->writeAt(offset, bytes.subspan(0, partial));
            return status;
        }
        return file_->writeAt(offset, bytes);
    }
    Status truncate(std::int64_t length) override {
        if (auto status = owner_.record("truncate " + name_); !status)
            return status;
        return file_->truncate(length);
    }
    Status sync() override {
        if (auto status = owner_.record("sync " + name_); !status)
            return status;
        return file_->sync();
    }

private:
    std::unique_ptr<BoxFile> file_;
    std::string name_;
    FaultyFileSystem& owner_;
};

inline Result<std::unique_ptr<BoxFile>> FaultyFileSystem::openFile(
    const std::filesystem::path& path, BoxFileMode mode) {
    const std::string name = path.filename().string();
    if (auto status = record("open " + name); !status)
        return status.error();
    auto file = native_->openFile(path, mode);
    if (!file)
        return file.error();
    return std::unique_ptr<BoxFile>(
        std::make_unique<FaultyFile>(std::move(file).value(), name, *this));
}

}  // namespace quillmar::testing
