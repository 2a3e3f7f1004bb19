/*
 * Replaces a file's access list with one built from a fixed security descriptor string, and fails
 * the calling test when the string cannot be converted or the list cannot be set.
 */
#include "OpenToOthers.h"

#include <gtest/gtest.h>

#include <windows.h>

// After <windows.h>, which it needs.
#include <sddl.h>

namespace vesperkeep::test {

void LetEveryoneWrite(const std::filesystem::path& file) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorA(
        "D:(A;;FA;;;BA)(A;;FA;;;SY)(A;;0x1301bf;;;WD)", SDDL_REVISION_1, &descriptor, nullptr));
    const bool set = SetFileSecurityA(file.string().c_str(), DACL_SECURITY_INFORMATION, descriptor);
    LocalFree(descriptor);
    ASSERT_TRUE(set) << file << ": " << GetLastError();
}

} // namespace vesperkeep::test
