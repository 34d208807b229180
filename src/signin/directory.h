// The directory: the maker's central server that knows every person who may sign in, the address
// and credentials of each company's own server, and the users' server-side settings. It is
// consulted only during the sign-in and the settings exchange, through the connection window,
// which shows what is going on and owns the directory connection while it is open.
//
// Where the directory is (settings keys, section "STANDARD"; the open settings file first, then
// the main file pelkmar.ini in the settings folder):
//   "Directory_Hostname"  host name of the directory server (may end in ":port")
//   "Directory_Address"   its numeric address, used when "Use local IP" is ticked
//   "Directory_Username"  user name on the directory server
//   "Directory_Password"  its password, scrambled (as every stored password)
//   "Directory_Database"  the directory database, "pelkmar" when not set
//   "Directory_SSL_CA"    PEM file of the CAs that the directory server's certificate must chain
//                         to; empty: the system's. The directory is always reached over TLS with
//                         a verified certificate: passwords cross the internet on that connection.
// Nothing of this is built into the program. For testing and special set-ups, a non-empty
// "SQLUNIT_server" in the open settings file replaces the server, and "SQLUNIT_username",
// "SQLUNIT_password" (plain text) and "SQLUNIT_database" the other three; these are ignored with
// "Use local IP" ticked and when the program runs with "test" as its first argument, which points
// the directory at "localhost".
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "db.h"

namespace dalmoset {

inline constexpr const char* kDirectoryDatabase = "pelkmar";

// What the connection window shows; the widget implements it. Without one (no display, tests)
// the status lines only reach the log.
class ConnectionWindowView {
public:
    virtual ~ConnectionWindowView() = default;
    virtual void Present() = 0;                                           // show without waiting
    virtual void ShowStatusText(const std::string& text, bool busy) = 0;  // and repaint at once
    virtual void Dismiss() = 0;                                           // hide; the model frees it
};
using ConnectionWindowFactory = std::function<std::unique_ptr<ConnectionWindowView>()>;
// The GUI installs the factory of its window; nullptr goes back to no window.
void SetConnectionWindowFactory(ConnectionWindowFactory factory);

// The company's row of the directory, as the connection window finds it when it is shown.
struct CompanyRow {
    int id = 0;
    std::string companyname;
    std::string company_domain;
    std::string inifile;
};
const CompanyRow& LoadedCompanyRow();

// The directory connection (open while the connection window is).
db::Connection& PelkmarConnection();

// ---- the connection window ----
bool ConnectionWindowExists();
bool ConnectionWindowVisible();
// Creates the window when it does not exist and shows it without waiting; becoming visible runs
// the company-row look-up.
void ShowConnectionWindow();
// Log line, cursor and the window's status label.
void ShowStatus(const std::string& text, bool busy);
// Hides the window: the directory is disconnected.
void CloseConnectionWindow();
// Closes and frees it.
void FreeConnectionWindow();
// The window was closed by the user (the widget calls this).
void ConnectionWindowClosed();

// ---- directory operations ----

struct DirectoryDefaults {
    std::string hostname;
    std::string address;
    std::string username;
    std::string password;  // descrambled
    std::string database = kDirectoryDatabase;
    std::string caFile;  // empty: the system's CAs
};
DirectoryDefaults ReadDirectoryDefaults();

struct DirectoryOverrides {
    std::string server;  // "SQLUNIT_server"; empty: no override
    std::string username;
    std::string password;
    std::string database;
};
DirectoryOverrides ReadDirectoryOverrides();

// The server the directory connection goes to; logLine is set when the override is used.
db::ConnectParams ChooseDirectoryServer(bool testArgument, bool useLocalIP, const DirectoryDefaults& defaults,
                                        const DirectoryOverrides& overrides, std::string* logLine);

bool ConnectDirectory();
// Checks the person against the directory; on acceptance fills the company server's address and
// credentials into the work state, merges the user's server-side settings and records the sign-in.
bool LookUpDirectory(const std::string& email, const std::string& password, const std::string& cardCode);

// Back to the start of the run (tests).
void ResetDirectoryForTests();

}  // namespace dalmoset
