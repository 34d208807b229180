// TLS of the two connections as the settings ask for it, against the sandbox, whose certificate
// is made by its own CA: the company connection encrypts whenever it can and verifies on request;
// the directory always verifies, and a certificate that does not verify refuses the sign-in.
#include <gtest/gtest.h>

#include <cstdlib>

#include "company_connection.h"
#include "directory.h"
#include "settings_store.h"
#include "signin_state.h"
#include "signin_test_env.h"
#include "work_state.h"

namespace dalmoset::testing {
namespace {

// A CA that did not sign the sandbox's certificate.
std::string OtherCa(const std::string& folder) {
    const std::string ca = folder + "/other-ca.pem";
    const std::string command =
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 "
        "-subj /CN=other -keyout " +
        folder + "/other-key.pem -out " + ca + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0 ? ca : std::string();
}

class TlsSettings : public SignInTest {};

TEST_F(TlsSettings, CompanyConnectionEncryptsAndVerifiesOnRequest) {
    UseCompany();
    const std::string sandboxCa = SandboxParams().tlsCaFile;
    const std::string other = OtherCa(home_->path().toStdString());
    ASSERT_FALSE(other.empty());
    struct Case {
        const char* what;
        bool verify;
        std::string ca;
        bool connects;
    } cases[] = {
        {"preferred", false, "", true},
        {"preferred, a CA that does not fit is not consulted", false, other, true},
        {"verified by the sandbox's CA", true, sandboxCa, true},
        {"verified by another CA", true, other, false},
        {"verified by the system's CAs", true, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dialogs_.clear();
        ResetSignInState();
        WriteBool(kCompanyTlsVerifyKey, c.verify);
        WriteString(kCompanyTlsCaKey, c.ca);
        dialogs_.QueueAnswer(false);  // a refused connect asks whether to end: stay
        EXPECT_EQ(ConnectCompany(), c.connects);
        if (c.connects) {
            EXPECT_FALSE(CompanyConnection().tlsCipher().empty());
        } else {
            EXPECT_NE(SignIn().LastError.find("Secure connection to " + Work().ServerHost +
                                              " refused: the server's "
                                              "certificate could not be verified"),
                      std::string::npos)
                << SignIn().LastError;
        }
        DisconnectCompany();
    }
}

TEST_F(TlsSettings, DirectoryIsReachedOnlyWithAVerifiedCertificate) {
    UseDirectory();
    ASSERT_TRUE(LookUpDirectory("ola@fjordverk.no", "Hemmeleg1", ""));  // the sandbox's CA: verified

    ResetSignInState();
    ResetDirectoryForTests();
    const std::string other = OtherCa(home_->path().toStdString());
    ASSERT_FALSE(other.empty());
    WriteString("Directory_SSL_CA", other);
    dialogs_.QueueAnswer(false);  // "Do you want to terminate the program?": stay
    EXPECT_FALSE(LookUpDirectory("ola@fjordverk.no", "Hemmeleg1", ""));
    EXPECT_FALSE(SignIn().SignedInViaDirectory);
    EXPECT_NE(
        SignIn().LastError.find("refused: the server's certificate could not be verified against the CA file " + other),
        std::string::npos)
        << SignIn().LastError;
}

}  // namespace
}  // namespace dalmoset::testing
