// The company connection: the one server connection that all backup and restore work runs on,
// opened with the credentials of the work state.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "db.h"
#include "run_control.h"

namespace dalmoset {

// The connection object of the run. It exists from PrepareCompanyConnection to
// ReleaseCompanyConnection; before and after, a closed placeholder is returned.
db::Connection& CompanyConnection();

// The context of a run on the company connection: the process's settings store, work state,
// dialogs and program log. Built at a face's edge (a window, the unattended start); the work
// itself only uses what it is handed.
RunContext CompanyRunContext();

// Single statements on the company connection with auto-commit on. Exists from a successful
// ConnectCompany; the end-of-run update only logs when it is missing.
class CompanyCommandObject {
public:
    explicit CompanyCommandObject(db::Connection& connection);
    uint64_t Execute(const std::string& sql);  // throws db::DbError
    db::Connection& Connection() { return connection_; }

private:
    db::Connection& connection_;
};
CompanyCommandObject* CompanyCommand();

// Seconds a read from or write to the company server may stall before the statement fails.
inline constexpr const char* kSqlTimeoutKey = "SQL_Timeout";
inline constexpr unsigned int kDefaultSqlTimeoutSec = 600;

// TLS of the company connection: used whenever the server offers it; with "SQL_SSL_Verify" on it
// is required and the server's certificate must chain to the CAs of "SQL_SSL_CA" (a PEM file;
// empty: the system's) and name the host.
inline constexpr const char* kCompanyTlsVerifyKey = "SQL_SSL_Verify";
inline constexpr const char* kCompanyTlsCaKey = "SQL_SSL_CA";

// Per-login: the Unix socket of a server on this machine, used when the server is "localhost".
inline constexpr const char* kServerSocketKey = "ServerSocket";

// Start-up stage: the connection object with port 3306, compression as "SQL_Compression" says
// (default on; never used towards this machine), read and write time-outs as "SQL_Timeout" says
// (default 600 seconds) and TLS as above.
void PrepareCompanyConnection();
// Opens the connection with the work state's server, account and database (the sign-in's); fills
// the company link: its state, database, tables and document layout. A failed connect asks
// whether to end the program.
bool ConnectCompany();
// The same on the database given; once connected, the company link names it.
bool ConnectCompanyTo(const std::string& database);
// The server's reason when the last ConnectCompany failed to connect ("Access denied for user ...",
// "Unknown database ..."); empty after a connect that worked.
const std::string& LastCompanyConnectError();
// Its error number (0 after a connect that worked): 1049 says the database does not exist.
unsigned int LastCompanyConnectErrorCode();
// While one lives, a company database the server does not know is an answer its owner expects
// (a restore that is to make it), logged as a plain line and shown to nobody; every other
// failure to connect is reported as always.
class ExpectMissingCompanyDatabase {
public:
    ExpectMissingCompanyDatabase();
    ~ExpectMissingCompanyDatabase();
    ExpectMissingCompanyDatabase(const ExpectMissingCompanyDatabase&) = delete;
    ExpectMissingCompanyDatabase& operator=(const ExpectMissingCompanyDatabase&) = delete;

private:
    bool was_;
};
// False when it was not connected.
bool DisconnectCompany();
// Shut-down stage, after the end-of-run user update.
void ReleaseCompanyConnection();

// HasDocumentBlob and HasDocumentBlob1 from the columns of "document" and the table list.
struct DocumentLayout {
    bool hasDocumentBlob = false;
    bool hasDocumentBlob1 = false;
};
DocumentLayout DetectDocumentLayout(const std::vector<std::string>& documentColumns,
                                    const std::vector<std::string>& tables, bool documentTableExists);

// How many connections a run that has `connection` open may hold on that server now, of the
// wanted ones: the server's max_connections and Threads_connected read now, and a reserve left for
// everyone else (ConnectionsTheServerAllows, backup_rules.h). When that is fewer than wanted, note
// says so in words for the run log. Unreadable numbers leave wanted as it is.
int ConnectionsForRun(db::Connection& connection, int wanted, std::string* note);

}  // namespace dalmoset
