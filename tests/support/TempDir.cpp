/*
 * Creates a uniquely named folder under the system's temporary folder for a test and removes it
 * with its contents on destruction, and switches the working directory for a scope and back. The
 * name joins a fixed prefix, this process's id and a random number.
 */
#include "TempDir.h"
#include "ProcessId.h"

#include <fstream>
#include <random>
#include <stdexcept>

namespace vesperkeep::test {

TTempDir::TTempDir() {
    // vesperkeep-test-<owner's process id>-<random>: the owner's id tells the clean-up whether
    // the folder is a leftover of a killed run.
    std::random_device random;
    const std::string prefix = "vesperkeep-test-" + std::to_string(OwnProcessId()) + "-";
    // create_directory returns false for a name that already exists, so a clash draws another
    // random number; after 100 clashes construction throws.
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto candidate =
            std::filesystem::temp_directory_path() / (prefix + std::to_string(random()));
        if (std::filesystem::create_directory(candidate)) {
            Root = candidate;
            return;
        }
    }
    throw std::runtime_error("cannot create a temporary folder");
}

TTempDir::~TTempDir() {
    std::error_code ignored;
    // The owner's rights on the root are added back first, so a test that took them away does not
    // keep remove_all out; both calls ignore errors, so the destructor never throws.
    std::filesystem::permissions(Root, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(Root, ignored);
}

std::filesystem::path TTempDir::Write(const std::string& name, const std::string& bytes) const {
    const auto path = Root / name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
    return path;
}

// The previous directory is taken before the switch; the destructor returns to it, ignoring errors
// so that it never throws.
TWorkingDirectory::TWorkingDirectory(const std::filesystem::path& folder)
    : Previous(std::filesystem::current_path()) {
    std::filesystem::current_path(folder);
}

TWorkingDirectory::~TWorkingDirectory() {
    std::error_code ignored;
    std::filesystem::current_path(Previous, ignored);
}

} // namespace vesperkeep::test
