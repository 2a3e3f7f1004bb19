#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vesperkeep {

enum class TAccess { Missing, Readable, Unreadable };

// Whether this user's programs can put a new file into a folder. 7-Zip makes a missing folder
// and those above it, so a folder that is missing but could be made is as good as one there.
enum class TFolderWrite { Writable, CanBeMade, CannotBeMade, NotWritable, NotAFolder };

// What a folder holds directly: the name without the folder, whether it is a folder itself, and
// a file's size in bytes.
struct TFolderEntry {
    std::string Name;
    bool IsFolder = false;
    std::uint64_t Size = 0;
};

// What the schedule asks of the file system, so tests can answer instead. Paths are 8-bit texts
// as the fields hold them, relative ones taken from the working directory.
class TFiles {
public:
    virtual ~TFiles() = default;
    virtual std::string WorkingFolder() const = 0;
    // The path made absolute against the working directory; the file need not exist.
    virtual std::string FullPath(const std::string& path) const = 0;
    // Nothing when there is no regular file there.
    virtual std::optional<std::uint64_t> FileSize(const std::string& path) const = 0;
    // Whether this user can read the file, or list and enter the folder.
    virtual TAccess Access(const std::string& path) const = 0;
    // The folder a file named `path` goes into, made absolute: the path up to its last
    // separator, or the working folder for a name without one.
    virtual std::string FolderOf(const std::string& path) const = 0;
    // Whether this user can make a file in the folder, or else make the folder.
    virtual TFolderWrite FolderWrite(const std::string& folder) const = 0;

    // The bytes this user may still write on the file system that holds `path`, or the nearest
    // folder above it that exists (7-Zip makes missing folders); nothing when it cannot be told.
    virtual std::optional<std::uint64_t> FreeSpace(const std::string& path) const = 0;
    // What `folder` holds, without "." and ".."; nothing when it cannot be listed.
    virtual std::vector<TFolderEntry> FolderEntries(const std::string& folder) const = 0;
    // Gives the file at `from` the name `to`, unless something has that name already: nothing is
    // ever replaced. The system's words when it could not.
    virtual std::optional<std::string> RenameWithoutReplacing(const std::string& from,
                                                              const std::string& to) = 0;
    // A small file's whole content; nothing when it is missing or cannot be read.
    virtual std::optional<std::string> ReadSmallFile(const std::string& path) const = 0;
    // Writes `text` as the whole file at `path`, making missing folders: written whole under
    // another name in the same folder, then renamed over the old one, so a reader sees the old
    // file or the new one, never a part. The system's words when it could not.
    virtual std::optional<std::string> WriteWholeFile(const std::string& path,
                                                      const std::string& text) = 0;
    // The folder that keeps what the program remembers from night to night.
    virtual std::string StateFolder() const = 0;
};

// The system's file system; each OS has its own file.
class TSystemFiles final : public TFiles {
public:
    std::string WorkingFolder() const override;
    std::string FullPath(const std::string& path) const override;
    std::optional<std::uint64_t> FileSize(const std::string& path) const override;
    TAccess Access(const std::string& path) const override;
    std::string FolderOf(const std::string& path) const override;
    TFolderWrite FolderWrite(const std::string& folder) const override;
    std::optional<std::uint64_t> FreeSpace(const std::string& path) const override;
    std::vector<TFolderEntry> FolderEntries(const std::string& folder) const override;
    std::optional<std::string> RenameWithoutReplacing(const std::string& from,
                                                      const std::string& to) override;
    std::optional<std::string> ReadSmallFile(const std::string& path) const override;
    std::optional<std::string> WriteWholeFile(const std::string& path,
                                              const std::string& text) override;
    // $STATE_DIRECTORY (set by systemd's StateDirectory=) when set, else
    // $XDG_STATE_HOME/vesperkeep, else ~/.local/state/vesperkeep; on Windows
    // %ProgramData%\Vesperkeep\state.
    std::string StateFolder() const override;
};

} // namespace vesperkeep
