// What the sign-in window does with its data, without the window: load the remembered sign-in,
// put what the user entered into the work state, choose the per-login settings file. The window
// uses these, and so does the unattended run, which signs in with the remembered data as an
// autologon would.
//
// An unattended sign-in by server credentials (method 1) needs, in pelkmar.ini of the settings
// folder:
//   [STANDARD]  LogonMethod=1
//               LogonInifile=<per-login file, e.g. host_database_user.ini>  (may be empty)
//   [FIRMA_SQL] Servername=<host or host:port>
//               Database=<database>
//               UserName=<server user>
//               Password=<the password, scrambled>
// By e-mail (method 2): LogonMethod=2 and [Email] PersonalEmail=, PersonalPassword= (scrambled),
// with the directory configured (see directory.h). The per-login file then receives the
// sign-in's settings, and "LogonToLocalIP" is read from the file open when the sign-in starts.
#pragma once

#include <string>
#include <vector>

#include "option_files.h"

namespace dalmoset {

class Dialogs;

struct LogonData {
    // Method 1: the company server directly.
    std::string server;
    std::string database;
    std::string serverUser;
    std::string serverPassword;
    // Method 2: e-mail and password checked by the directory.
    std::string email;
    std::string userPassword;
    std::vector<std::string> emailHistory;
    // Method 4: ID card.
    std::string cardCode;
    std::string location;
    bool useLocalIP = false;
    bool useSSH = false;
    bool saveLogon = false;  // "Remember password"
};

// Method 0 means the last one used ("LogonMethod" of the open file), and 2 when none is stored.
int EffectiveLogonMethod(int method);
// The per-login settings file: e-mail, card code, or server_database_user, with ".ini".
std::string LogonIniNameFor(int method, const LogonData& data);

// Switches to pelkmar.ini and reads the remembered sign-in and the e-mail history; then switches
// to the named per-login file (the remembered one when the name is empty).
LogonData LoadLogonData(const std::string& fileName);
// Records the sign-in in pelkmar.ini (and the credentials, scrambled, when remembered), then
// switches to the per-login file, which stays open.
void SaveLogonData(const std::string& fileName, int method, const LogonData& data, bool remember);
// The close of the window with a method above 0: settings, work state, per-login file.
void ApplyLogon(int method, const LogonData& data);
// Forgets every remembered sign-in in pelkmar.ini.
void ClearRememberedLogins();
// "autologon" or "TemperaryAutoLogon" in the open file.
bool AutoLogonRequested();

// The window's show and close with the remembered data, as with autologon; returns the method.
int SignInWithRememberedData();
// After the sign-in data are in the work state: method 1 opens the company connection directly,
// the others check the person in the directory first. True when the company connection is open.
bool ConnectByMethod(int method);
// The whole unattended sign-in: remembered data, connection, users row. The dialogs (when given)
// answer for the duration. True when an active user was found; the administrator check is left
// to the caller. It never throws and never ends the process: without a company connection the
// work state's ConnectionState is not 1; a user who may not go on (refused, inactive, or a users
// row that could not be read or recorded) has requested the termination. SignIn().LastError
// holds the server's message of a failed step.
bool UnattendedSignIn(Dialogs* dialogs);

// MariaDB's option files ([client], [client-server], [client-mariadb], [dalmoset-backup]) as the
// command line of this run chose them; read once, at the first need.
void UseOptionFiles(const db::OptionFileChoice& choice);
const db::ClientOptions& OptionFileSettings();
// Whether the option files name an account an unattended sign-in can use.
bool OptionFilesGiveSignIn(const db::ClientOptions& options);

// Fills what the remembered sign-in leaves empty from the option files: what this program was
// told explicitly (its command line, its remembered sign-in) comes first, the option files shared
// with every other client after. Returns the option files' socket for a sign-in whose own leaves
// it open: only for a server on this machine whose port the remembered sign-in does not name, so
// "localhost:3307" stays that server.
std::string FillFromOptionFiles(LogonData& data, const db::ClientOptions& options);

// A server account given for one run instead of the remembered sign-in (a restore onto a new
// server, where no settings lead to it). Nothing of it is written to the settings.
struct GivenAccount {
    std::string server;  // host or host:port
    std::string database;
    std::string user;
    std::string password;
    std::string socket;  // of a server on this machine ("localhost"); empty: the default
};

// The same with what the run was given: the account, when there is one, in place of the
// remembered data; with usersRowOptional, a database that holds no users table lets the
// account in without a users row (its server privileges decide), and SignIn().UsersRowChecked
// says which it was.
struct UnattendedSignInOptions {
    const GivenAccount* account = nullptr;
    bool usersRowOptional = false;
};
bool UnattendedSignIn(Dialogs* dialogs, const UnattendedSignInOptions& options);

}  // namespace dalmoset
