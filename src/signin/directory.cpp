/*
 * Signs a user in through the directory server on a second connection, separate from the company
 * one, holding contact and company rows. A process-wide DirectoryModel tracks that connection, an
 * optional window view made by the installed factory, and flags for created, visible and closing.
 * Without a factory, the window steps run with no view and only log their status.
 * ShowConnectionWindow marks the window visible and runs the company-row look-up, which calls
 * ConnectDirectory again; ConnectDirectory picks the server and account from settings and
 * connects. LookUpDirectory connects, checks the contact row against email or card and password,
 * fills the work state, stores the remembered sign-in and reloads the user parameters.
 */
#include "directory.h"

#include "common_services.h"
#include "dialogs.h"
#include "errors.h"
#include "ini_file.h"
#include "platform.h"
#include "program_log.h"
#include "settings_store.h"
#include "signin_state.h"
#include "translation.h"
#include "user_parameters.h"
#include "work_state.h"

namespace dalmoset {

namespace {

// exists means the window was created, though view stays null without a factory. closing guards
// CloseConnectionWindow against a nested call. row is the last company row loaded, or empty.
struct DirectoryModel {
    std::unique_ptr<db::Connection> connection = std::make_unique<db::Connection>();
    ConnectionWindowFactory factory;
    std::unique_ptr<ConnectionWindowView> view;
    bool exists = false;
    bool visible = false;
    bool closing = false;
    CompanyRow row;
};

// A function-local static, made on first use and shared by every function here.
DirectoryModel& Model() {
    static DirectoryModel model;
    return model;
}

void Message(const std::string& text) { CurrentDialogs().ShowMessage(kSignInCaption, text, MessageKind::Information); }

// A key of section "STANDARD": the open settings file, else the main file of the settings folder.
std::string DirectorySetting(const std::string& key) {
    // The file itself, not the typed read: what was stored counts also while the program ends.
    std::string value = Settings().Inspect([&](const IniFile& file) { return file.ReadString(kStandardSection, key); });
    // The open settings file wins; the main file of the settings folder is read only when the
    // value is empty there.
    if (!value.empty()) return value;
    const std::string folder = Settings().IniFolder();
    const std::string main = ResolveSettingsFileName(WithTrailingSeparator(folder) + kMainIniName);
    // Skipped when the main file is the open file, which was already read, or does not exist; the
    // empty value is then returned.
    if (main == Settings().IniFileName() || !FileExists(main)) return value;
    return IniFile(main).ReadString(kStandardSection, key);
}

// The company-row look-up that the window runs each time it becomes visible.
void ConnectionWindowShown() {
    WriteLog(Tr("signin", "SQLUNIT: Opening the SQL window"));
    // Cleared before the look-up, so a failed look-up leaves no row from an earlier showing.
    SignIn().CompanyRowLoaded = false;
    Model().row = CompanyRow();
    const std::string company = ReadString("Firma_Navn");
    ShowStatus("Connecting to Pelkmar, please wait .....", true);
    // This re-enters ShowConnectionWindow, which returns at once because visible is already set,
    // and then makes the connect attempt.
    if (!ConnectDirectory()) {
        ShowStatus("Unable to connect to database server.", false);
        WriteLog(Tr("signin", "SQLUNIT: ERROR, CANNOT CONNECT TO THE DATABASE"));
        return;
    }
    db::Connection& pelkmar = PelkmarConnection();
    try {
        db::Result result =
            pelkmar.query("SELECT id, companyname, company_domain, inifile FROM company WHERE companyname=" +
                          pelkmar.quoteString(company));
        // No matching company: the status says so and CompanyRowLoaded stays false.
        if (!result.next()) {
            WriteLog(Tr("signin", "SQLUNIT: Cannot find %1 on Pelkmar's server").arg(company));
            ShowStatus("The company " + company + " was not found on the server.", false);
            return;
        }
        CompanyRow row;
        // A non-numeric id becomes 0 through atoi.
        row.id = std::atoi(result.text(0).c_str());
        row.companyname = result.text(1);
        row.company_domain = result.text(2);
        row.inifile = result.text(3);
        Model().row = std::move(row);
        SignIn().CompanyRowLoaded = true;
    } catch (const db::DbError& e) {
        WriteLog(Tr("signin", "ERROR: error while fetching the user data"));
        WriteLog("SQLERROR: " + std::string(e.what()));
        ShowStatus("Error retrieving user data", false);
    }
}

}  // namespace

// With no factory installed, windows get no view and their status is only logged.
void SetConnectionWindowFactory(ConnectionWindowFactory factory) { Model().factory = std::move(factory); }

const CompanyRow& LoadedCompanyRow() { return Model().row; }

db::Connection& PelkmarConnection() { return *Model().connection; }

bool ConnectionWindowExists() { return Model().exists; }
bool ConnectionWindowVisible() { return Model().visible; }

// True only for the call that creates the window, so a caller can free only what it made.
static bool CreateConnectionWindow() {
    DirectoryModel& m = Model();
    if (m.exists) return false;
    m.exists = true;
    // Without a factory, view stays null while exists is still true.
    if (m.factory) m.view = m.factory();
    return true;
}

void ShowConnectionWindow() {
    DirectoryModel& m = Model();
    // Its result is ignored here. visible is set before Present and the look-up so a re-entrant
    // call returns at the check above.
    CreateConnectionWindow();
    if (m.visible) return;
    m.visible = true;
    if (m.view) m.view->Present();
    ConnectionWindowShown();
}

// Every status line is logged, and busy is handed to SetSignInBusy, with or without a view.
void ShowStatus(const std::string& text, bool busy) {
    WriteLog(text);
    SetSignInBusy(busy);
    if (Model().view) Model().view->ShowStatusText(text, busy);
}

// The visible flag makes a second call do nothing, so the directory connection is closed once per
// showing.
void ConnectionWindowClosed() {
    DirectoryModel& m = Model();
    if (!m.visible) return;
    m.visible = false;
    PelkmarConnection().disconnect();
    WriteLog(Tr("signin", "SQLUNIT: closing the database"));
    SetSignInBusy(false);
}

void CloseConnectionWindow() {
    DirectoryModel& m = Model();
    if (m.closing) return;
    m.closing = true;
    // Read before ConnectionWindowClosed clears visible, so the view is dismissed only when it was
    // showing.
    const bool wasVisible = m.visible;
    ConnectionWindowClosed();
    if (wasVisible && m.view) m.view->Dismiss();
    m.closing = false;
}

// Closes before dropping the view. exists becomes false, so a later CreateConnectionWindow makes a
// new view.
void FreeConnectionWindow() {
    DirectoryModel& m = Model();
    if (!m.exists) return;
    CloseConnectionWindow();
    m.view.reset();
    m.exists = false;
}

DirectoryDefaults ReadDirectoryDefaults() {
    DirectoryDefaults d;
    d.hostname = DirectorySetting("Directory_Hostname");
    d.address = DirectorySetting("Directory_Address");
    d.username = DirectorySetting("Directory_Username");
    d.password = Descramble(DirectorySetting("Directory_Password"));
    const std::string database = DirectorySetting("Directory_Database");
    // An empty setting keeps the struct's initial database name.
    if (!database.empty()) d.database = database;
    d.caFile = DirectorySetting("Directory_SSL_CA");
    return d;
}

DirectoryOverrides ReadDirectoryOverrides() {
    DirectoryOverrides o;
    o.server = ReadString("SQLUNIT_server");
    o.username = ReadString("SQLUNIT_username");
    o.password = ReadString("SQLUNIT_password");
    o.database = ReadString("SQLUNIT_database");
    return o;
}

// Order of choice: the test argument gives "localhost"; else local IP gives the address; else the
// hostname. With a non-empty override server, user, password and database all come from the
// overrides, even empty ones. In every case TLS must verify and compression is off.
db::ConnectParams ChooseDirectoryServer(bool testArgument, bool useLocalIP, const DirectoryDefaults& defaults,
                                        const DirectoryOverrides& overrides, std::string* logLine) {
    db::ConnectParams p;
    p.port = 3306;
    p.charset = "utf8mb4";
    p.compression = false;  // a handful of small rows
    p.tls = db::TlsMode::Verified;
    p.tlsCaFile = defaults.caFile;
    p.user = defaults.username;
    p.password = defaults.password;
    p.database = defaults.database;
    // For example, no test argument, no local IP and override server "db2" give host "db2", the
    // override account, and the log line "SQLUNIT: server=db2".
    if (testArgument) {
        p.host = "localhost";
    } else if (useLocalIP) {
        p.host = defaults.address;
    } else {
        p.host = defaults.hostname;
        if (!overrides.server.empty()) {
            if (logLine) *logLine = "SQLUNIT: server=" + overrides.server;
            p.host = overrides.server;
            p.user = overrides.username;
            p.password = overrides.password;
            p.database = overrides.database;
        }
    }
    return p;
}

bool ConnectDirectory() {
    // Showing the window for the first time connects from its show handling; when that attempt
    // failed, the user has already been asked, and a second attempt would only ask again.
    static int attempts = 0;
    // The first call shows the window, whose look-up calls this function again; that inner call
    // makes the attempt and raises attempts. Back in the outer call, a changed count with no
    // connection means the attempt already failed and the user was already asked, so there is no
    // retry.
    const int attemptsBefore = attempts;
    ShowConnectionWindow();
    ShowStatus("Connectiong to server ...", true);
    bool result = true;
    db::Connection& pelkmar = PelkmarConnection();
    if (!pelkmar.connected() && attempts != attemptsBefore) {
        result = false;
    } else if (!pelkmar.connected()) {
        ++attempts;
        std::string server;
        try {
            std::string logLine;
            const db::ConnectParams params =
                ChooseDirectoryServer(SignInArgument(1) == "test", SignIn().UseLocalIP, ReadDirectoryDefaults(),
                                      ReadDirectoryOverrides(), &logLine);
            server = params.host;
            if (!logLine.empty()) WriteLog(logLine);
            WriteLog(Tr("signin", "SQLUNIT: connecting to the database"));
            // Without a host the attempt ends with an error rather than a connect to an empty
            // name.
            if (params.host.empty()) throw SettingsError("no directory server is configured");
            try {
                pelkmar.connect(params);
            } catch (const db::DbError& e) {
                // A failed connect is handled here, so the message box below is not shown as well.
                // An interactive run may choose to end the program with code 1.
                result = false;
                WriteLog(Tr("signin", "SQLUNIT: ERROR: %1").arg(e.what()));
                SignIn().LastError = e.what();
                // Nobody answers an unattended run: it ends through its own shut-down instead.
                if (!SignIn().Unattended &&
                    CurrentDialogs().AskYesNo(kSignInCaption,
                                              "Connetion to validation server failed. Possible no network connection. "
                                              "Do you want to terminate the program?",
                                              true)) {
                    SetAborting(true);
                    EndProgramAtOnce(1);
                }
            }
        } catch (const std::exception& e) {
            // server is still empty when the failure came before the parameters were chosen.
            result = false;
            WriteLog(Tr("signin", "SQLUNIT: ERROR: %1").arg(e.what()));
            Message("Validation server connection error " + server + " (check if the network connection is OK).");
        }
    }
    // Busy is cleared on every path, including the no-retry one.
    SetSignInBusy(false);
    return result;
}

namespace {

// Fields follow the column order of the contact query; the numeric ones go through atoi, so
// non-numeric text gives 0.
struct ContactRow {
    std::string companyname, company_domain, realname, passwd, ssid, email, SQL_hostname, sql_internalip, SQL_database,
        SQL_user, SQL_passwd, homeip;
    int activ = 0;
    int passwdvariant = 0;
};

// Everything after the connect; the caller frees the window it created.
bool LookUpAfterConnect(const std::string& email, const std::string& password, const std::string& cardCode) {
    db::Connection& pelkmar = PelkmarConnection();
    const std::string scrambledCard = Scramble(cardCode);
    // With a card code the row is found by the scrambled card in ssid; otherwise by email.
    const std::string condition = !cardCode.empty() ? "contact.ssid=" + pelkmar.quoteString(scrambledCard)
                                                    : "contact.email=" + pelkmar.quoteString(email);
    ContactRow row;
    {
        db::Result q = pelkmar.query(
            "SELECT company.companyname, company.company_domain, activ, realname, passwd, ssid, contact.email, "
            "SQL_hostname, sql_internalip, SQL_database, SQL_user, SQL_passwd, homeip, passwdvariant"
            " from contact LEFT JOIN company ON company.id=companyid WHERE " +
            condition);
        if (!q.next()) {
            const std::string text = !cardCode.empty() ? std::string("ID card not registered")
                                                       : "Find no user registered with email address " + email;
            Message(text);
            WriteLog("SQLUNIT: " + text);
            return false;
        }
        row.companyname = q.text(0);
        row.company_domain = q.text(1);
        row.activ = std::atoi(q.text(2).c_str());
        row.realname = q.text(3);
        row.passwd = q.text(4);
        row.ssid = q.text(5);
        row.email = q.text(6);
        row.SQL_hostname = q.text(7);
        row.sql_internalip = q.text(8);
        row.SQL_database = q.text(9);
        row.SQL_user = q.text(10);
        row.SQL_passwd = q.text(11);
        row.homeip = q.text(12);
        row.passwdvariant = std::atoi(q.text(13).c_str());
    }

    SignInState& s = SignIn();
    WorkState& w = Work();
    // A C++ comparison byte for byte: a row whose email differs from the typed one, for example
    // only in case, and whose ssid does not match either, is refused.
    if (email != row.email && scrambledCard != row.ssid) {
        Message("Error in character set, or mix in uppercase and lowercase characters in email address");
        return false;
    }
    // Accepted when the typed password equals the descrambled passwd, or a card code was given and
    // equals the descrambled ssid. A refusal here also ends the program; the inactive-account
    // refusal below does not.
    if (password != Descramble(row.passwd) && (cardCode.empty() || cardCode != Descramble(row.ssid))) {
        const std::string text = "Incorrect password or username";
        Message(text);
        WriteLog("SQL " + text);
        s.SignedInViaDirectory = false;
        SetAborting(true);
        RequestTermination();
        return false;
    }
    // activ must be exactly 1; 0 or 2 are both refused.
    if (row.activ != 1) {
        std::string text = !cardCode.empty() ? std::string("ID card account not activated")
                                             : "Account Login " + row.email + " is not open";
        text += ", contact administrator to open this account";
        Message(text);
        WriteLog("SQL " + text);
        s.SignedInViaDirectory = false;
        return false;
    }

    // Accepted.
    w.UserRealName = row.realname;
    w.UserInitials = "NN";
    w.ServerUser = row.SQL_user;
    w.ServerHost = row.SQL_hostname;
    s.ServerLocalIP = row.sql_internalip;
    // The internal IP replaces the host only with UseLocalIP on and a non-empty internal IP;
    // ServerLocalIP is stored either way.
    if (s.UseLocalIP && !row.sql_internalip.empty()) w.ServerHost = row.sql_internalip;
    w.ServerDatabase = row.SQL_database;
    w.ServerPassword = Descramble(row.SQL_passwd);
    w.LoginEmail = row.email;
    s.CompanyName = row.companyname;
    w.LoginCardCode = Descramble(row.ssid);

    // The remembered sign-in. The server user gets its own key, so an unattended sign-in can
    // use the remembered data without the directory.
    if (s.RememberLogin) {
        WriteString("SavedMyLoginRealName", w.UserRealName);
        WriteString("SavedMyServerUsername", w.ServerUser);
        WriteString("SavedMyServerHostname", w.ServerHost);
        WriteString("SavedMyServerDatabase", w.ServerDatabase);
        WriteString("SavedMyServerPassword", Scramble(w.ServerPassword));
        WriteString("SavedMyLoginEmailAddress", w.LoginEmail);
    } else {
        WriteString("SavedMyServerHostname", w.ServerHost);
        WriteString("SavedMyServerDatabase", w.ServerDatabase);
        WriteString("SavedMyServerPassword", Scramble(w.ServerPassword));
    }
    // The local IP key is written only when local IP is in use.
    if (s.UseLocalIP) WriteString("SavedMyServerLocalIP", s.ServerLocalIP);

    AppendStartupTrace("INI_STOPP");
    SetStandardColors();

    // The company name is what ConnectionWindowShown later searches for in the company table.
    WriteString("Firma_Navn", s.CompanyName);
    s.SignedInViaDirectory = true;

    // A failed logon-count update is only logged; the sign-in stays accepted.
    try {
        // Version, computer name and local address, separated by spaces.
        const std::string homeip = std::string(kIniVersion) + " " + ComputerName() + " " + LocalIPAddress();
        pelkmar.execute("UPDATE contact SET logoncount=logoncount+1, homeip=" + pelkmar.quoteString(homeip) +
                        " WHERE email=" + pelkmar.quoteString(w.LoginEmail));
    } catch (const db::DbError& e) {
        WriteLog(Tr("signin", "SQLUNIT: Error while updating the user data"));
        WriteLog("SQLERROR: " + std::string(e.what()));
    }

    // Run after the settings above were written, so the parameters and log settings read the new
    // values.
    RetrieveUserParameters();
    ReloadLogSettings();
    return true;
}

}  // namespace

bool LookUpDirectory(const std::string& email, const std::string& password, const std::string& cardCode) {
    // Neither email nor card: false without logging, window or connect.
    if (email.empty() && cardCode.empty()) return false;
    WriteLog(Tr("signin", "SQLUNIT: Fetch user in the cloud: %1").arg(email));
    const bool created = CreateConnectionWindow();
    WriteLog(Tr("signin", "SQLUNIT: Looking for the user in the cloud"));
    bool result = false;
    try {
        // A DbError refuses the user. Any other exception frees a window this call made and is
        // thrown on.
        if (ConnectDirectory()) result = LookUpAfterConnect(email, password, cardCode);
    } catch (const db::DbError& e) {
        // A directory that fails the look-up accepts no one; the caller ends the sign-in.
        NoteSignInError("SQLUNIT: the directory look-up failed", e);
        Message("The user could not be looked up in the directory: " + std::string(e.what()));
        SignIn().SignedInViaDirectory = false;
        result = false;
    } catch (...) {
        if (created) FreeConnectionWindow();
        throw;
    }
    // A window that already existed, for example one the GUI shows, stays as it was.
    if (created) FreeConnectionWindow();
    return result;
}

// Gives tests a fresh model and a new connection object; the installed factory is kept.
void ResetDirectoryForTests() {
    DirectoryModel& m = Model();
    m.view.reset();
    m.exists = false;
    m.visible = false;
    m.closing = false;
    m.row = CompanyRow();
    m.connection = std::make_unique<db::Connection>();
}

}  // namespace dalmoset
