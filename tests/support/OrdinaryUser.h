#pragma once

#include <sys/types.h>

#include <functional>
#include <string>

namespace vesperkeep::test {

// The account an ordinary user's checks run as under root.
constexpr uid_t Nobody = 65534;

// POSIX only. What `run` gives as an ordinary user sees it: in a child process, which gives up
// root for nobody first where the tests run as root (as CI runs them), since root may write
// and read anything. "cannot drop root" where it could not.
std::string AsOrdinaryUser(const std::function<std::string()>& run);

} // namespace vesperkeep::test
