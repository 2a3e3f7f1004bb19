/*
 * Gives a file the others' write bit, adding it to the permissions it already has and clearing
 * none.
 */
#include "OpenToOthers.h"

namespace vesperkeep::test {

void LetEveryoneWrite(const std::filesystem::path& file) {
    std::filesystem::permissions(file, std::filesystem::perms::others_write,
                                 std::filesystem::perm_options::add);
}

} // namespace vesperkeep::test
