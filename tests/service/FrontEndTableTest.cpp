/*
 * Runs the shared FrontEndTable typed tests against the service through TServiceDriver.
 */
#include "tests/window/FrontEndTable.h"
#include "ServiceDriver.h"

namespace vesperkeep::test {

INSTANTIATE_TYPED_TEST_SUITE_P(Service, FrontEndTable, TServiceDriver);

} // namespace vesperkeep::test
