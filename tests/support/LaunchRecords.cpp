#include "LaunchRecords.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <thread>
#include <utility>

namespace vesperkeep::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// A record as its recorder wrote it, or nothing where it cannot be read whole. Under Wine 10 a
// record was read back empty: the folder's listing named a file that could not be read. Such a
// one is not counted, and the wait goes on. Every recorder writes its working folder first.
std::optional<TRecord> ReadRecord(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    TRecord record;
    bool hasCwd = false;
    for (std::string line; std::getline(in, line);) {
        const auto eq = line.find('=');
        const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        hasCwd = hasCwd || key == "cwd";
        if (key == "cwd")
            record.Cwd = value;
        else if (key == "fds")
            record.Fds = value;
        else if (key == "mark")
            record.Mark = value;
        else if (key == "cmdline")
            record.CommandLine = value;
        else if (key == "arg")
            record.Args.push_back(value);
    }
    if (!hasCwd)
        return std::nullopt;
    return record;
}

} // namespace

std::vector<TRecord> WaitForRecords(const fs::path& folder, std::size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    std::vector<TRecord> records;
    while (std::chrono::steady_clock::now() < deadline) {
        records.clear();
        for (const auto& entry : fs::directory_iterator(folder)) {
            const std::string name = entry.path().filename().string();
            if (name.rfind("record-", 0) != 0 || entry.path().extension() != ".txt")
                continue;
            if (std::optional<TRecord> record = ReadRecord(entry.path()))
                records.push_back(std::move(*record));
        }
        if (records.size() >= count)
            return records;
        std::this_thread::sleep_for(10ms);
    }
    ADD_FAILURE() << "only " << records.size() << " of " << count << " programs started";
    return records;
}

void ReleaseRecorders(const fs::path& folder) {
    std::ofstream(folder / "release");
}

bool RecorderDone(const fs::path& folder) {
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().rfind("done-", 0) == 0)
            return true;
    return false;
}

bool WaitForRecorderDone(const fs::path& folder) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
        if (RecorderDone(folder))
            return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

} // namespace vesperkeep::test
