#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vesperkeep {

enum class TAccess { Missing, Readable, Unreadable };

// Whether this user's programs can put a new file into a folder. 7-Zip makes a missing folder
// and those above it, so a folder that is missing but could be made is as good as one there.
enum class TFolderWrite { Writable, CanBeMade, CannotBeMade, NotWritable, NotAFolder };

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
};

} // namespace vesperkeep
