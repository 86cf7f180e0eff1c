#include "storage/local_box.h"

#include <algorithm>
#include <iostream>
#include <new>
#include <vector>

#include "storage/box_buffer.h"

namespace quillmar {
namespace {

constexpr const char* kRecoveringLine = "Recovering corrupted box.";
constexpr const char* kRestoringLine = "Restoring compacted file.";

// The store's only console output; flushed so it precedes whatever the caller prints next.
void printConsoleLine(const char* line) {
    std::cout << line << std::endl;
}

std::string lowerAscii(std::string_view name) {
    std::string lower(name);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return lower;
}

// The folder a path names, also when it ends in a separator ("a/quillmar/").
std::filesystem::path folderOf(const std::filesystem::path& directory) {
    return directory.has_filename() ? directory : directory.parent_path();
}

bool isPlainFileName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

}  // namespace

Result<BoxPaths> BoxPaths::make(std::string_view name, const std::filesystem::path& directory) {
    const std::string lower = lowerAscii(name);
    if (!isPlainFileName(lower)) {
        return makeError("Invalid box name \"" + std::string(name) + "\".");
    }
    BoxPaths paths;
    paths.directory = directory;
    paths.data = directory / (lower + std::string(kDataExtension));
    paths.compaction = directory / (lower + std::string(kCompactionExtension));
    paths.lock = directory / (lower + std::string(kLockExtension));
    return paths;
}

LocalBox::LocalBox(BoxPaths paths, std::shared_ptr<BoxFileSystem> files)
    : paths_(std::move(paths)), files_(std::move(files)) {}

LocalBox::~LocalBox() = default;

Result<std::unique_ptr<LocalBox>> LocalBox::open(std::string_view name,
                                                 const std::filesystem::path& directory) {
    return open(name, directory, nativeBoxFileSystem());
}

Result<std::unique_ptr<LocalBox>> LocalBox::open(std::string_view name,
                                                 const std::filesystem::path& directory,
                                                 std::shared_ptr<BoxFileSystem> files) {
    auto paths = BoxPaths::make(name, directory);
    if (!paths)
        return paths.error();
    std::unique_ptr<LocalBox> box(new LocalBox(std::move(paths).value(), std::move(files)));
    if (auto status = box->openFiles(); !status)
        return status.error();
    if (auto status = box->load(); !status)
        return status.error();
    return box;
}

// The lock is taken before any box file is looked at, so a process that cannot lock leaves
// every file of the box as it found it (including a compaction file the holder is writing).
Status LocalBox::openFiles() {
    auto folderExisted = files_->exists(paths_.directory);
    if (!folderExisted)
        return folderExisted.error();
    if (auto status = files_->createPrivateDirectory(paths_.directory); !status)
        return status;
    folderEntryUnsynced_ = !*folderExisted;
    auto lock = FileLock::acquire(paths_.lock);
    if (!lock)
        return lock.error();
    lock_ = std::move(lock).value();
    return chooseDataFile();
}

// Opens the data file, restoring it from a compaction file or creating it. A data file above the
// size cap is refused before anything in the folder changes, so a refused box loses nothing.
Status LocalBox::chooseDataFile() {
    auto dataExists = files_->exists(paths_.data);
    if (!dataExists)
        return dataExists.error();
    auto compactionExists = files_->exists(paths_.compaction);
    if (!compactionExists)
        return compactionExists.error();
    if (*dataExists) {
        if (auto status = openExistingDataFile(); !status)
            return status;
        // A compaction cut short before its rename: the data file is still complete.
        return *compactionExists ? files_->remove(paths_.compaction) : Status(Ok{});
    }
    dataFileEntryUnsynced_ = true;
    if (*compactionExists) {
        printConsoleLine(kRestoringLine);
        if (auto status = files_->rename(paths_.compaction, paths_.data); !status)
            return status;
        return openExistingDataFile();
    }
    return openDataFile();  // creates it
}

Status LocalBox::openExistingDataFile() {
    if (auto status = openDataFile(); !status)
        return status;
    if (appendPosition_ > kMaxDataFileSize) {
        data_.reset();
        return makeError("Box " + pathText(paths_.data) + " holds " +
                         std::to_string(appendPosition_) + " bytes, more than the " +
                         std::to_string(kMaxDataFileSize) +
                         " a box may hold; it was left as it is.");
    }
    return Ok{};
}

Status LocalBox::openDataFile() {
    auto file = files_->openFile(paths_.data, BoxFileMode::openOrCreate);
    if (!file)
        return file.error();
    auto length = (*file)->size();
    if (!length)
        return length.error();
    data_ = std::move(file).value();
    appendPosition_ = *length;
    return Ok{};
}

// Every value is held in memory; a file whose entries claim more than memory allows fails the
// opening like any unreadable file, and nothing is cut.
Status LocalBox::load() {
    try {
        return loadEntries();
    } catch (const std::bad_alloc&) {
        return makeError("Could not read " + pathText(paths_.data) + ": not enough memory.");
    }
}

Status LocalBox::loadEntries() {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(appendPosition_));
    auto read = data_->readAt(0, bytes);
    if (!read)
        return read.error();
    bytes.resize(*read);
    auto decoded = BoxEntryCodec::decodeEntries(bytes);
    if (!decoded)
        return decoded.error();
    for (BoxEntry& entry : decoded->entries) {
        apply(std::move(entry));
    }
    appendPosition_ = static_cast<std::int64_t>(bytes.size());
    if (decoded->invalidOffset >= 0) {
        printConsoleLine(kRecoveringLine);
        if (auto status = data_->truncate(decoded->invalidOffset); !status)
            return status;
        appendPosition_ = decoded->invalidOffset;
    }
    return Ok{};
}

void LocalBox::apply(BoxEntry entry) {
    if (entry.deleted) {
        supersededCount_ += index_.erase(entry.key);
        return;
    }
    auto [it, inserted] = index_.try_emplace(entry.key);
    if (!inserted)
        ++supersededCount_;
    it->second = std::move(entry);
}

Status LocalBox::ensureOpen() const {
    if (!data_) {
        return makeError("Box " + pathText(paths_.data) +
                         " is unusable after its data file could not be reopened.");
    }
    return Ok{};
}

const BoxValue* LocalBox::get(const BoxKey& key) const {
    const auto it = index_.find(key);
    return it == index_.end() ? nullptr : &it->second.value;
}

std::optional<std::string> LocalBox::getText(const std::string& key) const {
    const BoxValue* value = get(key);
    if (value == nullptr || value->text() == nullptr)
        return std::nullopt;
    return *value->text();
}

Status LocalBox::put(const BoxKey& key, BoxValue value) {
    if (auto status = ensureOpen(); !status)
        return status;
    BoxEntry entry = BoxEntry::put(key, std::move(value));
    if (auto status = append(entry); !status)
        return status;
    apply(std::move(entry));
    return compactionDue() ? compact() : Status(Ok{});
}

Status LocalBox::putText(const std::string& key, const std::string& text) {
    return put(key, BoxValue(text));
}

Status LocalBox::remove(const BoxKey& key) {
    if (auto status = ensureOpen(); !status)
        return status;
    if (index_.find(key) == index_.end())
        return Ok{};
    BoxEntry entry = BoxEntry::deletion(key);
    if (auto status = append(entry); !status)
        return status;
    apply(std::move(entry));
    return compactionDue() ? compact() : Status(Ok{});
}

// One entry, one buffer, one write at appendPosition. On failure appendPosition stays, so a
// partly written entry is overwritten by the next write or cut off at the next opening.
Status LocalBox::append(BoxEntry& entry) {
    BoxBuffer buffer;
    auto length = BoxEntryCodec::encodeEntry(buffer, entry);
    if (!length)
        return length.error();
    if (auto status = data_->writeAt(appendPosition_, buffer.bytes()); !status)
        return status;
    entry.offset = appendPosition_;
    entry.length = *length;
    appendPosition_ += *length;
    return Ok{};
}

Result<std::size_t> LocalBox::clear() {
    if (auto status = ensureOpen(); !status)
        return status.error();
    if (auto status = data_->truncate(0); !status)
        return status.error();
    appendPosition_ = 0;
    const std::size_t removed = index_.size();
    index_.clear();
    supersededCount_ = 0;
    return removed;
}

Status LocalBox::sync() {
    if (auto status = ensureOpen(); !status)
        return status;
    if (auto status = data_->sync(); !status)
        return status;
    if (dataFileEntryUnsynced_) {
        if (auto status = files_->syncDirectory(paths_.directory); !status)
            return status;
        dataFileEntryUnsynced_ = false;
    }
    const std::filesystem::path parent = folderOf(paths_.directory).parent_path();
    if (folderEntryUnsynced_ && !parent.empty()) {
        if (auto status = files_->syncDirectory(parent); !status)
            return status;
        folderEntryUnsynced_ = false;
    }
    return Ok{};
}

bool LocalBox::compactionDue() const {
    if (supersededCount_ <= kCompactionMinSuperseded)
        return false;
    if (index_.empty())
        return true;
    return static_cast<double>(supersededCount_) / static_cast<double>(index_.size()) >
           kCompactionRatio;
}

Status LocalBox::compact() {
    if (supersededCount_ == 0)
        return Ok{};
    std::vector<BoxEntry*> live;
    live.reserve(index_.size());
    for (auto& [key, entry] : index_)
        live.push_back(&entry);
    std::sort(live.begin(), live.end(),
              [](const BoxEntry* a, const BoxEntry* b) { return a->offset < b->offset; });
    if (auto status = writeCompactionFile(live); !status)
        return status;
    return replaceDataFile(live);
}

// The compaction file is forced to stable storage before it may replace the data file:
// otherwise a power cut after the rename could leave a data file whose bytes never arrived.
Status LocalBox::writeCompactionFile(const std::vector<BoxEntry*>& live) {
    auto file = files_->openFile(paths_.compaction, BoxFileMode::createOrEmpty);
    if (!file)
        return file.error();
    std::vector<std::uint8_t> bytes;
    for (const BoxEntry* entry : live) {
        const std::size_t start = bytes.size();
        bytes.resize(start + entry->length);
        auto read = data_->readAt(entry->offset, std::span(bytes).subspan(start));
        if (!read)
            return read.error();
        if (*read < entry->length)
            return makeError("Could not compact box: Unexpected EOF.");
    }
    if (auto status = (*file)->writeAt(0, bytes); !status)
        return status;
    return (*file)->sync();
}

// Closes the data file, renames the compaction file over it and reopens it. When the rename
// fails the old data file is reopened; when reopening fails the box becomes unusable.
Status LocalBox::replaceDataFile(const std::vector<BoxEntry*>& live) {
    data_.reset();
    Status renamed = files_->rename(paths_.compaction, paths_.data);
    Status synced = Ok{};
    if (renamed) {
        std::int64_t offset = 0;
        for (BoxEntry* entry : live) {
            entry->offset = offset;
            offset += entry->length;
        }
        supersededCount_ = 0;
        synced = files_->syncDirectory(paths_.directory);
        dataFileEntryUnsynced_ = dataFileEntryUnsynced_ && !synced;
    }
    Status reopened = openDataFile();
    for (Status* status : {&renamed, &reopened, &synced}) {
        if (!*status)
            return *status;
    }
    return Ok{};
}

}  // namespace quillmar
