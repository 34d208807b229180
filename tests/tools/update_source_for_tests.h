// The tests' builds of the tools link this update source in place of the one fixed at build
// time: the download base is the test's own https server, the key is the tests' signing key and
// the server's certificate is trusted. The program itself never contains this.
#pragma once

#include "update_source.h"

namespace dalmoset::testing {

UpdateSource& TestUpdateSource();

}  // namespace dalmoset::testing
