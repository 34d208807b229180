/*
 * Builds the databases a test signs in to and the files that remember a sign-in. FixtureDatabase
 * opens a connection with its scratch database's params and replays each fixture file in order
 * through the dump loader. CompanyDatabase runs after those fixtures and rewrites the first users
 * row to the sandbox account with the requested rights. RememberSignIn writes the main ini and the
 * per-login ini that a stored sign-in reads.
 */
#include "company_database.h"

#include <fstream>
#include <stdexcept>

#include "common_services.h"
#include "db.h"
#include "logon.h"
#include "mysql_dump.h"

namespace dalmoset::testing {

FixtureDatabase::FixtureDatabase(const std::string& prefix, const std::vector<std::string>& fixtures)
    : ScratchDatabase(prefix) {
    db::Connection c;
    c.connect(params());
    for (const std::string& fixture : fixtures) {
        sqlscript::MySQLDump loader(&c);
        // A fixture that does not load is the test's failure, whatever error handler the test set.
        loader.OnError = [](sqlscript::BaseScript&, const std::exception&, const std::string&,
                            sqlscript::ErrorAction& action) { action = sqlscript::eaFail; };
        loader.RestoreFromFile(SourceDir() + "/tests/fixtures/" + fixture);
    }
}

CompanyDatabase::CompanyDatabase(const std::string& prefix, const std::vector<std::string>& fixtures,
                                 const std::string& rights)
    : FixtureDatabase(prefix, fixtures) {
    db::Connection c;
    c.connect(params());
    // The MIN(id) subquery picks the lowest-id row. Both values pass through quoteString, and with
    // an empty users table no row changes.
    c.execute("UPDATE users SET username = " + c.quoteString(params().user) + ", parameter = " + c.quoteString(rights) +
              " WHERE id = (SELECT MIN(id) FROM users)");
}

void RememberSignIn(const std::string& etc, const std::string& server, const std::string& database,
                    const std::string& user, const std::string& password, const std::string& perLoginLines) {
    std::ofstream main(etc + "pelkmar.ini");
    // The password is written only after Scramble, never as typed.
    main << "[STANDARD]\nLogonMethod=1\nUseLogonIniFile=0\n[FIRMA_SQL]\nServername=" << server
         << "\nDatabase=" << database << "\nUserName=" << user << "\nPassword=" << Scramble(password) << "\n";
    LogonData data;
    data.server = server;
    data.database = database;
    data.serverUser = user;
    // LogonIniNameFor is called with 1, the same LogonMethod the main file names, so its file name
    // matches what that method looks for.
    std::ofstream perLogin(etc + LogonIniNameFor(1, data));
    perLogin << "[STANDARD]\nLogonMethod=1\n" << perLoginLines;
    // Both streams are checked once, after all writes, so a failure to open either file becomes a
    // single exception naming etc.
    if (!main || !perLogin) throw std::runtime_error("cannot write the remembered sign-in under " + etc);
}

}  // namespace dalmoset::testing
