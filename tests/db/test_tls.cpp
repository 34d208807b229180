// TLS towards the sandbox, which has a CA and a server certificate of its own: encryption as
// each mode promises, and a certificate that does not verify refused with a clear reason.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "db.h"
#include "sandbox_env.h"

using namespace dalmoset;
using dalmoset::testing::SandboxParams;

namespace {

std::string SslCipherOf(db::Connection& c) {
    db::Result r = c.query("SHOW STATUS LIKE 'Ssl_cipher'");
    return r.next() ? r.text(1) : std::string();
}

// A CA that did not sign the sandbox's certificate, in a folder that goes with it.
class OtherCa {
public:
    OtherCa() {
        char folder[] = "/tmp/dalmoset-tls-XXXXXX";
        if (!mkdtemp(folder)) return;
        folder_ = folder;
        const std::string ca = folder_ + "/other-ca.pem";
        const std::string command =
            "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes "
            "-days 2 -subj /CN=other -keyout " +
            folder_ + "/other-key.pem -out " + ca + " >/dev/null 2>&1";
        if (std::system(command.c_str()) == 0) path_ = ca;
    }
    ~OtherCa() {
        if (!folder_.empty()) std::filesystem::remove_all(folder_);
    }
    const std::string& path() const { return path_; }

private:
    std::string folder_, path_;
};

}  // namespace

TEST(Tls, EveryModeEncryptsAsItPromises) {
    const db::ConnectParams sandbox = SandboxParams();
    ASSERT_EQ(sandbox.tls, db::TlsMode::Verified) << "the sandbox env names no CA (DALMOSET_DB_SSL_CA)";
    struct Case {
        db::TlsMode mode;
        bool encrypted;
    } cases[] = {{db::TlsMode::Verified, true}, {db::TlsMode::Preferred, true}, {db::TlsMode::Off, false}};
    for (const Case& c : cases) {
        db::ConnectParams p = sandbox;
        p.tls = c.mode;
        db::Connection connection;
        connection.connect(p);
        EXPECT_EQ(!SslCipherOf(connection).empty(), c.encrypted) << int(c.mode);
        EXPECT_EQ(connection.tlsCipher(), SslCipherOf(connection)) << int(c.mode);
    }
    // "localhost" at a port of its own reaches the same server by TCP, and the certificate names it too.
    db::ConnectParams byName = sandbox;
    byName.host = "localhost";
    db::Connection named;
    named.connect(byName);
    EXPECT_FALSE(named.tlsCipher().empty());
}

TEST(Tls, ACertificateThatDoesNotVerifyIsRefusedWithTheReason) {
    const OtherCa otherCa;
    const std::string& other = otherCa.path();
    ASSERT_FALSE(other.empty()) << "openssl could not make a CA";
    struct Case {
        std::string ca;
        std::string reason;
    } cases[] = {
        {other, "the server's certificate could not be verified against the CA file " + other},
        // The sandbox's own CA is no CA of the system.
        {"", "the server's certificate could not be verified against the system's certificate authorities"},
        {"/no/such/ca.pem", "the CA file /no/such/ca.pem cannot be read"},
    };
    for (const Case& c : cases) {
        db::ConnectParams p = SandboxParams();
        p.tlsCaFile = c.ca;
        db::Connection connection;
        try {
            connection.connect(p);
            ADD_FAILURE() << "connected although " << c.reason;
        } catch (const db::DbError& e) {
            const std::string message = e.what();
            EXPECT_EQ(e.code(), 2026u) << message;
            EXPECT_NE(message.find("Secure connection to " + p.host + " refused: " + c.reason), std::string::npos)
                << message;
        }
        EXPECT_FALSE(connection.connected());
    }
}
