#include "update_source_for_tests.h"

#include <QFile>

#include "test_signing.h"

namespace dalmoset {

namespace testing {

UpdateSource& TestUpdateSource() {
    // Nobody listens on port 9 until a test names its own server.
    static UpdateSource source{"https://127.0.0.1:9/ftp/64/", TestSigningKey().PublicPem(),
                               TestTlsCertificate().certificatePem.toStdString()};
    return source;
}

}  // namespace testing

// Linked as an object file, this definition comes before the one of the program's library,
// whose member is then never taken.
const UpdateSource& BuiltInUpdateSource() { return testing::TestUpdateSource(); }

}  // namespace dalmoset
