// Scratch databases on the sandbox server loaded from the files of tests/fixtures/, and the company
// database of a test: the suite's users table (and more fixtures on request), whose first users row
// is the sandbox account.
#pragma once

#include <string>
#include <vector>

#include "sandbox_env.h"

namespace dalmoset::testing {

// A scratch database with the fixtures replayed into it, in order, as they are.
class FixtureDatabase : public ScratchDatabase {
public:
    // fixtures: files of tests/fixtures/. Throws when one cannot be read or is refused.
    FixtureDatabase(const std::string& prefix, const std::vector<std::string>& fixtures);
};

class CompanyDatabase : public FixtureDatabase {
public:
    // rights: the parameter column of the sandbox account's users row (an administrator by default).
    explicit CompanyDatabase(const std::string& prefix,
                             const std::vector<std::string>& fixtures = {"company_users.sql"},
                             const std::string& rights = "system=A;");

    // host:port of the sandbox server, as a remembered sign-in names it.
    std::string Server() const { return SandboxHost(); }
};

// The remembered sign-in by server credentials that the window or `login` leaves in the settings
// folder etc: pelkmar.ini, and the per-login file it leads to with perLoginLines in its
// [STANDARD] section.
void RememberSignIn(const std::string& etc, const std::string& server, const std::string& database,
                    const std::string& user, const std::string& password, const std::string& perLoginLines);

}  // namespace dalmoset::testing
