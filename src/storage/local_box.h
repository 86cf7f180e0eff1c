#pragma once
// A key-value box kept in an append-only data file (format in box_entry_codec.h). All values
// live in memory; `get` never touches the disk, each `put` is one write of one buffer, and the
// data file is rewritten (compacted) when replaced entries pile up. An exclusive lock on the
// lock file keeps other processes away for as long as the box is open.
//
// Files in the box directory, for a box named "db":
//   db.box    data file          db.lock   lock file (always empty)
//   db.boxc   compaction file (only while a compaction runs, or after one was cut short)
//
// Operations are synchronous and must come from one thread at a time.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "storage/box_entry_codec.h"
#include "storage/box_file.h"
#include "storage/file_lock.h"

namespace quillmar {

// The three files of a box; the name is lower-cased.
struct BoxPaths {
    std::filesystem::path directory;
    std::filesystem::path data;
    std::filesystem::path compaction;
    std::filesystem::path lock;

    static constexpr std::string_view kDataExtension = ".box";
    static constexpr std::string_view kCompactionExtension = ".boxc";
    static constexpr std::string_view kLockExtension = ".lock";

    // Refuses names that are empty or would leave the directory.
    static Result<BoxPaths> make(std::string_view name, const std::filesystem::path& directory);
};

class LocalBox {
public:
    // Compaction runs after a put when more than this many entries were replaced...
    static constexpr std::size_t kCompactionMinSuperseded = 60;
    // ...and they exceed this share of the live keys.
    static constexpr double kCompactionRatio = 0.15;
    // Opening refuses a data file larger than this and leaves it as it is. The client's record is
    // a few hundred bytes and compaction keeps the file near that, so a larger file is no box this
    // client wrote; reading it whole could exhaust memory.
    static constexpr std::int64_t kMaxDataFileSize = std::int64_t{64} << 20;

    static Result<std::unique_ptr<LocalBox>> open(std::string_view name,
                                                  const std::filesystem::path& directory);
    // Same, with the file operations supplied by the caller (tests inject failures here).
    static Result<std::unique_ptr<LocalBox>> open(std::string_view name,
                                                  const std::filesystem::path& directory,
                                                  std::shared_ptr<BoxFileSystem> files);

    ~LocalBox();
    LocalBox(const LocalBox&) = delete;
    LocalBox& operator=(const LocalBox&) = delete;

    // nullptr when the key is absent.
    const BoxValue* get(const BoxKey& key) const;
    // The value of a text key when it is a text.
    std::optional<std::string> getText(const std::string& key) const;

    // Returns once the entry is written and any compaction it triggered has finished. A failed
    // write leaves the box as it was; a failed compaction fails the put although its entry
    // is already stored.
    Status put(const BoxKey& key, BoxValue value);
    Status putText(const std::string& key, const std::string& text);
    // Appends a deletion entry for a present key (nothing is written for an absent one); the
    // compaction rule applies as after a put.
    Status remove(const BoxKey& key);
    // Empties the data file; yields the number of keys removed.
    Result<std::size_t> clear();
    // Forces the data file to stable storage, with the folder entries that opening made (the data
    // file's, and the folder's own when opening created the folder). Puts and clears never force
    // anything themselves: the caller decides which changes must survive a power cut.
    Status sync();

    std::size_t size() const { return index_.size(); }
    std::size_t supersededCount() const { return supersededCount_; }
    std::int64_t appendPosition() const { return appendPosition_; }
    const BoxPaths& paths() const { return paths_; }
    // Live entries with their offsets and lengths, in key order.
    const std::map<BoxKey, BoxEntry>& entries() const { return index_; }

private:
    LocalBox(BoxPaths paths, std::shared_ptr<BoxFileSystem> files);

    Status openFiles();
    Status chooseDataFile();
    Status openExistingDataFile();
    Status load();
    Status loadEntries();
    void apply(BoxEntry entry);
    Status append(BoxEntry& entry);
    bool compactionDue() const;
    Status compact();
    Status writeCompactionFile(const std::vector<BoxEntry*>& live);
    Status replaceDataFile(const std::vector<BoxEntry*>& live);
    Status openDataFile();
    Status ensureOpen() const;

    BoxPaths paths_;
    std::shared_ptr<BoxFileSystem> files_;
    std::unique_ptr<FileLock> lock_;
    std::unique_ptr<BoxFile> data_;
    std::map<BoxKey, BoxEntry> index_;
    std::size_t supersededCount_ = 0;
    std::int64_t appendPosition_ = 0;
    // Folder entries that opening changed and no sync has forced to disk yet.
    bool dataFileEntryUnsynced_ = false;
    bool folderEntryUnsynced_ = false;
};

}  // namespace quillmar
