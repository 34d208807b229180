#include "logon.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>

#include <QString>

#include "common_services.h"
#include "company_connection.h"
#include "db.h"
#include "dialogs.h"
#include "directory.h"
#include "program_log.h"
#include "server_errors.h"
#include "settings_store.h"
#include "signin_state.h"
#include "translation.h"
#include "user_information.h"
#include "work_state.h"

namespace dalmoset {

int EffectiveLogonMethod(int method) {
    if (method == 0) method = ReadInteger("LogonMethod");
    if (method == 0) method = 2;
    return method;
}

std::string LogonIniNameFor(int method, const LogonData& data) {
    std::string login;
    switch (method) {
    case 1:
        login = data.server + "_" + data.database + "_" + data.serverUser;
        break;
    case 2:
        login = data.email;
        break;
    case 4:
        login = data.cardCode;
        break;
    default:
        break;
    }
    // The login becomes a file name of the settings folder: no folder part may come with it.
    for (char& ch : login)
        if (ch == '/' || ch == '\\') ch = '_';
    return login + ".ini";
}

LogonData LoadLogonData(const std::string& fileName) {
    LogonData d;
    SwitchIniFile("PELKMAR.INI");
    LoadHistoryList("PersonalEmailList", d.emailHistory);
    d.location = ReadString("MyLocation");
    d.server = ReadString("FIRMA_SQL", "Servername");
    d.database = ReadString("FIRMA_SQL", "Database");
    d.serverUser = ReadString("FIRMA_SQL", "UserName");
    d.serverPassword = Descramble(ReadString("FIRMA_SQL", "Password"));
    d.email = ReadString("Email", "PersonalEmail");
    d.userPassword = Descramble(ReadString("Email", "PersonalPassword"));
    std::string name = fileName.empty() ? ReadString("LogonInifile") : fileName;
    if (!name.empty()) SwitchIniFile(name);
    return d;
}

void SaveLogonData(const std::string& fileName, int method, const LogonData& data, bool remember) {
    SwitchIniFile("PELKMAR.INI");
    WriteString("LogonInifile", fileName);
    WriteBool("UseLogonIniFile", true);
    WriteInteger("LogonMethod", method);
    AddToHistoryList("PersonalEmailList", data.email);
    WriteString("MyLocation", data.location);
    if (remember) {
        SignIn().RememberLogin = true;
        WriteString("FIRMA_SQL", "Servername", data.server);
        WriteString("FIRMA_SQL", "Database", data.database);
        WriteString("FIRMA_SQL", "UserName", data.serverUser);
        WriteString("FIRMA_SQL", "Password", Scramble(data.serverPassword));
        WriteString("Email", "PersonalEmail", data.email);
        WriteString("Email", "PersonalPassword", Scramble(data.userPassword));
    }
    SwitchIniFile(fileName);
    // The next start opens this per-login file before the window asks for the last method, so
    // the method is kept here too; otherwise every later start (and the unattended run) falls
    // back to the e-mail sign-in.
    WriteInteger("LogonMethod", method);
}

void ApplyLogon(int method, const LogonData& data) {
    if (method <= 0) return;
    WriteBool("LogonToLocalIP", data.useLocalIP);
    WriteBool("UseSSHConnection", data.useSSH);
    WorkState& w = Work();
    SignInState& s = SignIn();
    s.UseLocalIP = data.useLocalIP;
    w.ServerHost = data.server;
    w.ServerDatabase = data.database;
    w.ServerUser = data.serverUser;
    w.ServerPassword = data.serverPassword;
    w.LoginEmail = data.email;
    w.LoginPassword = data.userPassword;
    w.LoginCardCode = data.cardCode;
    s.LoginLocation = data.location;
    w.LogonIniName = LogonIniNameFor(method, data);
    SaveLogonData(w.LogonIniName, method, data, data.saveLogon);
    // Where the per-login file says how a server on this machine is reached.
    w.ServerSocket = ReadString(kServerSocketKey);
}

void ClearRememberedLogins() {
    SwitchIniFile("PELKMAR.INI");
    for (int i = 0; i <= 20; ++i) WriteString("PersonalEmailList" + std::to_string(i), "");
    for (const char* key : {"SavedMyLoginRealName", "SavedMyServerUsername", "SavedMyServerHostname",
                            "SavedMyServerDatabase", "SavedMyServerPassword", "SavedMyLoginEmailAddress"})
        WriteString(key, "");
    for (const char* key : {"Servername", "Database", "UserName", "Password"}) WriteString("FIRMA_SQL", key, "");
    for (const char* key : {"PersonalEmail", "PersonalPassword"}) WriteString("Email", key, "");
    // Clearing ends the program with Aborting set, which skips the last flush: write it now, or
    // the remembered passwords would survive the clearing.
    FlushSettings();
}

namespace {

db::OptionFileChoice g_optionChoice;
std::optional<db::ClientOptions> g_optionFiles;

std::string HomeFolder() {
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    const passwd* pw = getpwuid(getuid());
    return pw && pw->pw_dir ? pw->pw_dir : std::string();
}

}  // namespace

void UseOptionFiles(const db::OptionFileChoice& choice) {
    g_optionChoice = choice;
    g_optionFiles.reset();
}

const db::ClientOptions& OptionFileSettings() {
    if (!g_optionFiles) g_optionFiles = db::ReadClientOptions(g_optionChoice, db::ProgramOptionGroups(), HomeFolder());
    return *g_optionFiles;
}

bool OptionFilesGiveSignIn(const db::ClientOptions& options) { return options.user.has_value(); }

std::string FillFromOptionFiles(LogonData& data, const db::ClientOptions& options) {
    const bool serverFromFiles = data.server.empty();
    if (serverFromFiles && (options.host || options.port || options.socket || options.user)) {
        data.server = options.host.value_or("localhost");
        if (options.port && *options.port != 3306) data.server += ":" + std::to_string(*options.port);
    }
    if (data.database.empty() && options.database) data.database = *options.database;
    if (data.serverUser.empty() && options.user) data.serverUser = *options.user;
    if (data.serverPassword.empty() && options.password) data.serverPassword = *options.password;
    if (!options.socket || options.socket->empty()) return {};
    const auto [host, port] = db::SplitHostPort(data.server, 0);
    const bool local =
        host.empty() || QStringLiteral("localhost").compare(QString::fromStdString(host), Qt::CaseInsensitive) == 0;
    if (!local || (!serverFromFiles && port != 0)) return {};
    return *options.socket;
}

bool AutoLogonRequested() { return ReadBool("autologon") || ReadBool("TemperaryAutoLogon"); }

int SignInWithRememberedData() {
    int method = EffectiveLogonMethod(0);
    // No sign-in remembered at all: an account of the option files is one by server credentials.
    const db::ClientOptions& files = OptionFileSettings();
    if (ReadInteger("LogonMethod") == 0 && OptionFilesGiveSignIn(files)) method = 1;
    LogonData data;
    data.useLocalIP = ReadBool("LogonToLocalIP");
    const bool useLocalIP = data.useLocalIP;
    data = LoadLogonData(std::string());
    data.useLocalIP = useLocalIP;
    std::string socket;
    if (method == 1) {
        socket = FillFromOptionFiles(data, files);
        if (!files.filesRead.empty()) {
            std::string names;
            for (const std::string& f : files.filesRead) names += (names.empty() ? "" : ", ") + f;
            WriteLog("SQLUNIT: option files read: " + names);
        }
    }
    WriteLog(Tr("signin", "SQLUNIT: sign-in with remembered data, method %1").arg(method));
    ApplyLogon(method, data);
    if (Work().ServerSocket.empty()) Work().ServerSocket = socket;
    return method;
}

bool ConnectByMethod(int method) {
    if (method == 1 && ConnectCompany()) return true;
    const WorkState& w = Work();
    return LookUpDirectory(w.LoginEmail, w.LoginPassword, w.LoginCardCode) && ConnectCompany();
}

bool UnattendedSignIn(Dialogs* dialogs) { return UnattendedSignIn(dialogs, UnattendedSignInOptions{}); }

namespace {

// The account of the command line, as a sign-in by server credentials would leave the work state.
int TakeGivenAccount(const GivenAccount& account) {
    WorkState& w = Work();
    SignInState& s = SignIn();
    w.ServerHost = account.server;
    w.ServerSocket = account.socket;
    w.ServerDatabase = account.database;
    w.ServerUser = account.user;
    w.ServerPassword = account.password;
    w.LoginEmail.clear();
    w.LoginPassword.clear();
    w.LoginCardCode.clear();
    s.SignedInViaDirectory = false;
    WriteLog(Tr("signin", "SQLUNIT: sign-in with the account of the command line, %1@%2")
                 .arg(account.user)
                 .arg(account.server));
    return 1;
}

}  // namespace

bool UnattendedSignIn(Dialogs* dialogs, const UnattendedSignInOptions& options) {
    std::optional<ScopedDialogs> answering;
    if (dialogs) answering.emplace(*dialogs);
    SignInState& s = SignIn();
    const bool wasUnattended = s.Unattended;
    s.Unattended = true;
    s.LastError.clear();
    bool ok = false;
    // Whatever a server answers, the run goes on to its shut-down: the outcome says how it ended
    // (no company connection, or a user who may not go on).
    try {
        s.UsersRowChecked = false;
        const int method = options.account ? TakeGivenAccount(*options.account) : SignInWithRememberedData();
        // A given account has no directory to fall back on: its server says yes or no.
        const bool connected = options.account ? ConnectCompany() : ConnectByMethod(method);
        if (connected && options.usersRowOptional && !CompanyLink().HasTable("users")) {
            WriteLog("SQLUNIT: " + Work().ServerDatabase +
                     " has no users table: the server's privileges of the account decide");
            ok = true;
        } else if (connected) {
            s.UsersRowChecked = true;
            ok = RetrieveUser();
            if (s.UserLookupFailed && s.LastErrorCode >= db::error::kFirstClientError) {
                // The server went away during the look-up: that is no connection, not a refusal.
                WriteLog("ERROR: Unattended sign-in: the connection was lost: " + s.LastError);
                DisconnectCompany();
                ok = false;
            } else if (s.UserLookupFailed) {
                WriteLog("ERROR: Unattended sign-in: the user could not be checked in the users table" +
                         (s.LastError.empty() ? std::string() : ": " + s.LastError));
                RequestTermination();
                ok = false;
            }
        }
    } catch (const std::exception& e) {
        NoteSignInError("Unattended sign-in", e);
        // Signed in, but not all the way: the user is not let through.
        if (CompanyLink().Connected()) RequestTermination();
        ok = false;
    }
    s.Unattended = wasUnattended;
    return ok;
}

}  // namespace dalmoset
