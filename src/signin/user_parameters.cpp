/*
 * Moves settings between the local settings store and the directory server's userparameters and
 * company tables. At sign-in, RetrieveUserParameters merges parameter rows of four scopes.
 * DownloadSettings replaces the settings file with the company's shared text and then applies the
 * user's own rows. UploadSettings first writes every local key as a row for this company, machine
 * and user, then stores the whole file, without secrets, as the company's shared text. Before the
 * file is read or rewritten, the store is flushed and closed, and it is reopened afterwards on
 * success and on error. Protected keys are never taken from the server, and secret keys are never
 * sent or logged in clear.
 */
#include "user_parameters.h"

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QString>
#include <map>
#include <stdexcept>

#include "common_services.h"
#include "dialogs.h"
#include "directory.h"
#include "errors.h"
#include "ini_file.h"
#include "platform.h"
#include "program_log.h"
#include "settings_store.h"
#include "signin_state.h"
#include "translation.h"
#include "work_state.h"

namespace dalmoset {

namespace {

void Message(const std::string& text) { CurrentDialogs().ShowMessage(kSignInCaption, text, MessageKind::Error); }

// Secret keys appear in the log as asterisks; every other value appears as it is.
std::string LoggedValue(const std::string& key, const std::string& value) {
    return IsSecretSettingsKey(key) ? std::string("********") : value;
}

// The user's own rows: company, machine and user (and, for the upload, one section).
std::string OwnRowsFilter(db::Connection& c, const std::string& company, const std::string& machine,
                          const std::string& user) {
    // Each value goes through the connection's quoteString, so names holding quotes cannot break
    // the filter.
    return "company=" + c.quoteString(company) + " AND machine=" + c.quoteString(machine) +
           " AND `user`=" + c.quoteString(user);
}

// Expects the columns category, name and value in that order. Rows are written in the order the
// query returns them, so for a repeated category and name the last row is the one left in the
// store.
void WriteRows(db::Result& rows, bool log) {
    SettingsStore& store = Settings();
    while (rows.next()) {
        const std::string category = rows.text(0);
        const std::string name = rows.text(1);
        const std::string value = rows.text(2);
        // Protected keys are skipped and logged even when log is false, so a refused key is always
        // visible in the log.
        if (IsProtectedSettingsKey(name)) {
            WriteLog("PARAMETERSQL: [" + category + "] " + name + " is not taken from the server");
            continue;
        }
        if (log) WriteLog("PARAMETERSQL: [" + category + "] " + name + "=" + LoggedValue(name, value));
        store.WriteString(category, name, value);
    }
}

// Substring match, ignoring case: "FtpPasswordOld" matches "password".
bool ContainsNoCase(const QString& text, std::initializer_list<const char*> words) {
    for (const char* word : words)
        if (text.contains(QLatin1String(word), Qt::CaseInsensitive)) return true;
    return false;
}

// The company's file as it may be applied here: without the keys the directory may not set, and
// with this machine's own secrets and protected keys, which were never in it or never count.
std::string CompanyFileForHere(const std::string& companyText, const IniFile& local, bool* keptFirmaPassword) {
    // Protected keys are first removed from the company's text. Then every secret or protected key
    // of the local file is written over the result. For example, a local [FIRMA_SQL] Password
    // survives a download, and the flag reports that it did.
    IniFile result;
    result.SetText(companyText);
    for (const std::string& section : result.Sections())
        for (const std::string& key : result.Keys(section))
            if (IsProtectedSettingsKey(key)) result.DeleteKey(section, key);
    *keptFirmaPassword = false;
    for (const std::string& section : local.Sections()) {
        for (const std::string& key : local.Keys(section)) {
            if (!IsSecretSettingsKey(key) && !IsProtectedSettingsKey(key)) continue;
            result.WriteString(section, key, local.ReadString(section, key));
            // FoldName on both sides, so "firma_sql"/"PASSWORD" counts the same.
            if (FoldName(section) == FoldName("FIRMA_SQL") && FoldName(key) == FoldName("Password"))
                *keptFirmaPassword = true;
        }
    }
    return result.Text();
}

// Short date format of the system locale, for the DownLoadDate value.
std::string TodayText() { return QLocale::system().toString(QDate::currentDate(), QLocale::ShortFormat).toStdString(); }

}  // namespace

// Keys before any section line go under kStandardSection. Each section line also yields an entry
// with an empty name, which marks the switch. A key line splits at its first "=": "a=b=c" gives
// name "a" and value "b=c". Name and value are not trimmed.
std::vector<SettingsLine> ParseSettingsLines(const std::vector<std::string>& lines) {
    std::vector<SettingsLine> out;
    std::string category = kStandardSection;
    for (std::string line : lines) {
        // Drops the CR of CRLF line ends so that neither values nor section names keep it.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() && line[0] == '[') {
            std::string rest = line.substr(1);
            if (!rest.empty() && rest.back() == ']') {
                rest.pop_back();
                category = rest;
            } else {
                category = kStandardSection;
            }
            out.push_back({category, std::string(), std::string()});
            continue;
        }
        const size_t eq = line.find('=');
        if (eq == std::string::npos || eq == 0) continue;
        out.push_back({category, line.substr(0, eq), line.substr(eq + 1)});
    }
    return out;
}

bool IsSecretSettingsKey(const std::string& key) {
    return ContainsNoCase(QString::fromStdString(key), {"password", "passwd", "passord", "secret", "token"});
}

// Leading and trailing blanks are ignored. The three prefixes match at the start, and the three
// names match only whole, both ignoring case.
bool IsProtectedSettingsKey(const std::string& key) {
    const QString k = QString::fromStdString(key).trimmed();
    for (const char* prefix : {"Directory_", "SQLUNIT_", "SQL_SSL_"})
        if (k.startsWith(QLatin1String(prefix), Qt::CaseInsensitive)) return true;
    for (const char* name : {"DownloadBaseAddress", "UpdaterProgram", "SQLBackupAdministrators"})
        if (k.compare(QLatin1String(name), Qt::CaseInsensitive) == 0) return true;
    return false;
}

std::string WithoutSecrets(const std::string& iniText) {
    IniFile file;
    file.SetText(iniText);
    for (const std::string& section : file.Sections())
        for (const std::string& key : file.Keys(section))
            if (IsSecretSettingsKey(key)) file.DeleteKey(section, key);
    return file.Text();
}

// usertag 1 is company-wide, 3 is the user, 5 is this machine, and 7 is the user on this machine.
// Ordering by usertag writes company rows first and user-on-machine rows last, so the most
// specific value wins. Without a connection, or when the query fails, nothing is written and the
// failure is only logged.
void RetrieveUserParameters() {
    ShowConnectionWindow();
    WriteLog(Tr("signin", "PARAMETERSQL: Preparing to fetch the settings"));
    db::Connection& c = PelkmarConnection();
    bool open = false;
    db::Result rows;
    std::string filter;
    if (c.connected()) {
        // Each value is quoted once and reused in all four scopes of the filter.
        const std::string C = c.quoteString(ReadString("Firma_Navn"));
        const std::string U = c.quoteString(Work().UserName);
        const std::string M = c.quoteString(ComputerName());
        filter = "(company=" + C + " AND usertag=1) OR (company=" + C + " AND usertag=3 AND `user`=" + U +
                 ") OR (company=" + C + " AND usertag=5 AND machine=" + M + ") OR (company=" + C +
                 " AND usertag=7 AND machine=" + M + " AND `user`=" + U + ")";
        try {
            rows = c.query("SELECT category, parametername, parametervalue FROM userparameters WHERE " + filter +
                           " ORDER BY usertag, `user`, category, parametername");
            open = true;
        } catch (const db::DbError& e) {
            WriteLog("SQLERROR: " + std::string(e.what()));
        }
    }
    if (!open) WriteLog(Tr("signin", "PARAMETERSQL: Error while opening the parameter table"));
    if (open) {
        WriteLog("PARAMETERSQL: " + filter);
        WriteLog(Tr("signin", "PARAMETERSQL: Fetching the settings"));
        ShowStatus(Tr("signin", "Retrieving your settings ...."), true);
        WriteRows(rows, true);
        ShowStatus(Tr("signin", "Your settings have been retrieved."), false);
    } else {
        WriteLog(Tr("signin", "PARAMETERSQL: the table is not open, no settings were fetched"));
    }
    // Reached whether the query opened or not, so the busy flag and the window are cleared in both
    // cases.
    SetSignInBusy(false);
    CloseConnectionWindow();
}

// Returns false before anything else when the company row has not been loaded. With an empty
// company file only a status is shown, but the user's own rows are still downloaded.
bool DownloadSettings() {
    ShowConnectionWindow();
    if (!SignIn().CompanyRowLoaded) return false;
    bool applied = false;
    const std::string inifile = LoadedCompanyRow().inifile;
    if (!inifile.empty()) {
        SettingsStore& store = Settings();
        const std::string path = store.IniFileName();
        // Flushing first makes the local file read below hold the store's latest values. Closing
        // keeps the store from holding the file while it is replaced.
        store.FlushSettings();
        store.CloseSettings();
        IniFile replacement(path);
        bool keptFirmaPassword = false;
        replacement.SetText(CompanyFileForHere(inifile, IniFile(path), &keptFirmaPassword));
        std::string error;
        // On a failed write the store is reopened on the old file before the error propagates.
        if (!replacement.Flush(&error)) {
            store.OpenIniFile(path);
            throw FileError("Cannot write " + path + ": " + error);
        }
        store.OpenIniFile(path);
        ShowStatus("The settings have been downloaded.", true);
        // Written after the store is reopened, so the date and count land in the new file.
        WriteString("DownLoadDate", TodayText());
        WriteInteger("DownLoadCount", ReadInteger("DownLoadCount") + 1);
        // Someone else's remembered server password never comes with the company's file; this
        // machine's own stays.
        if (!keptFirmaPassword) {
            WriteString("FIRMA_SQL", "Password", Scramble(""));
        }
        applied = true;
    } else {
        ShowStatus("There are no settings stored on the server.", false);
    }
    // The user's own rows come after the company file, so they override its values.
    DownloadUserSettings();
    return applied;
}

// Only rows for exactly this company, machine and user are read, not the wider usertag scopes. A
// query error propagates to the caller, and values are not logged here.
void DownloadUserSettings() {
    WriteLog(Tr("signin", "Downloading all your settings ..."));
    ShowStatus(Tr("signin", "Downloading your settings ...."), true);
    db::Connection& c = PelkmarConnection();
    db::Result rows = c.query("SELECT category, parametername, parametervalue FROM userparameters WHERE " +
                              OwnRowsFilter(c, ReadString("Firma_Navn"), ComputerName(), Work().UserName) +
                              " ORDER BY `user`, category, parametername");
    WriteRows(rows, false);
    SetSignInBusy(false);
    ShowStatus(Tr("signin", "The settings have been downloaded."), false);
    WriteLog(Tr("signin", "All your settings have been downloaded"));
}

void UploadUserSettings() {
    WriteLog("Lastar opp alle instillingane dine ...");
    const std::string company = ReadString("Firma_Navn");
    const std::string machine = ComputerName();
    const std::string user = Work().UserName;
    SettingsStore& store = Settings();
    const std::string path = store.IniFileName();
    // The file must hold every value on disk before it is read as plain text below.
    store.FlushSettings();
    store.CloseSettings();

    TextFile text;
    // When the file cannot be opened, the store is reopened before throwing, so settings stay
    // usable.
    if (OpenTextForReading(text, path) != 0) {
        store.OpenIniFile(path);
        throw FileError(text.Problem());  // "Cannot open the file ...: reason"
    }
    ShowStatus("Uploading all your settings ....", true);

    db::Connection& c = PelkmarConnection();
    struct Row {
        long long id;
        std::string value;
    };
    std::string category = kStandardSection;
    // Holds only the current category's rows, keyed by exact name.
    std::map<std::string, Row> rows;  // the filtered set: parametername -> row
    // Reloads the map for the current category. It is called once before the first line and again
    // at each section line.
    auto loadCategory = [&]() {
        rows.clear();
        db::Result r = c.query("SELECT id, parametername, parametervalue FROM userparameters WHERE " +
                               OwnRowsFilter(c, company, machine, user) + " AND category=" + c.quoteString(category) +
                               " ORDER BY id");
        while (r.next()) rows.emplace(r.text(1), Row{std::atoll(r.text(0).c_str()), r.text(2)});
    };

    // Any failure closes the text file, reopens the store and rethrows. Rows already changed on
    // the server stay changed.
    try {
        // Rows that earlier versions uploaded with passwords in them go: the server keeps none.
        std::vector<std::string> secretRows;
        {
            // Checks every own row regardless of category. Deletes run only after all ids have
            // been read.
            db::Result r = c.query("SELECT id, parametername FROM userparameters WHERE " +
                                   OwnRowsFilter(c, company, machine, user));
            while (r.next())
                if (IsSecretSettingsKey(r.text(1))) secretRows.push_back(r.text(0));
        }
        for (const std::string& id : secretRows) c.execute("DELETE FROM userparameters WHERE id=" + c.quoteString(id));

        // Rows on the server whose key no longer exists locally are left in place; only secret
        // rows are removed.
        std::vector<std::string> lines;
        std::string line;
        while (text.ReadLine(line)) lines.push_back(line);
        // Loaded for kStandardSection, the category of keys before any section line.
        loadCategory();
        for (const SettingsLine& entry : ParseSettingsLines(lines)) {
            if (entry.name.empty()) {
                category = entry.category;
                if (VerboseLogging()) WriteLog("PARAMETER: set kategori til " + category);
                loadCategory();
                continue;
            }
            const std::string& name = entry.name;
            const std::string& value = entry.value;
            // Passwords stay on this machine, scrambled or not.
            if (IsSecretSettingsKey(name)) continue;
            // A key differing only in case from a server row, such as "Width" against "width", is
            // inserted as a new row.
            auto found = rows.find(name);  // std::map compares exactly
            if (found != rows.end()) {
                // Unchanged values send nothing to the server.
                if (found->second.value != value) {
                    if (VerboseLogging()) WriteLog("PARAMETER: set verdien " + name + "=" + LoggedValue(name, value));
                    c.execute("UPDATE userparameters SET parametervalue=" + c.quoteString(value) +
                              " WHERE id=" + std::to_string(found->second.id));
                    // Keeps the map current so that a repeated key later in the same section
                    // compares against the value just written.
                    found->second.value = value;
                }
            } else {
                if (VerboseLogging()) WriteLog("PARAMETER: ny verdi " + name + "=" + LoggedValue(name, value));
                c.execute(
                    "INSERT INTO userparameters (company, machine, `user`, category, parametername, "
                    "parametervalue) VALUES (" +
                    c.quoteString(company) + ", " + c.quoteString(machine) + ", " + c.quoteString(user) + ", " +
                    c.quoteString(category) + ", " + c.quoteString(name) + ", " + c.quoteString(value) + ")");
                // The new id goes into the map so that a repeated key later in the section updates
                // this row instead of inserting a second one.
                rows.emplace(name, Row{static_cast<long long>(c.lastInsertId()), value});
            }
        }
    } catch (...) {
        CloseTextFile(text);
        store.OpenIniFile(path);
        throw;
    }
    CloseTextFile(text);
    store.OpenIniFile(path);
    ShowStatus(Tr("signin", "The settings have been uploaded."), false);
    WriteLog(Tr("signin", "Finished uploading your settings"));
}

// companyFileStage picks the error text. Before it is set, the failure came from the per-key
// upload; after it, from the shared file. Every std::exception is logged, shown, and turned into
// false.
bool UploadSettings() {
    ShowConnectionWindow();
    if (!SignIn().CompanyRowLoaded) return false;
    SettingsStore& store = Settings();
    const std::string path = store.IniFileName();
    bool companyFileStage = false;
    try {
        UploadUserSettings();
        // Written before the flush, so this timestamp is part of the file that becomes the
        // company's shared text.
        WriteString("UpLoadConnect", NowText());
        companyFileStage = true;
        store.FlushSettings();
        store.CloseSettings();
        const IniFile file(path);
        if (!file.Loaded()) throw FileError("Cannot read " + path);
        // Every user of the company downloads this file: no one's passwords go into it.
        const std::string shared = WithoutSecrets(file.Text());
        db::Connection& c = PelkmarConnection();
        // Overwrites the inifile of the loaded company row, identified by its id.
        c.execute("UPDATE company SET inifile=" + c.quoteString(shared) +
                  " WHERE id=" + std::to_string(LoadedCompanyRow().id));
        store.OpenIniFile(path);
        ShowStatus("The settings have been uploaded.", false);
        // Written after the file was read, so this upload's date and count reach the shared file
        // only with the next upload.
        WriteString("UpLoadDate", NowText());
        WriteInteger("UpLoadCount", ReadInteger("UpLoadCount") + 1);
        return true;
    } catch (const std::exception& e) {
        WriteLog(Tr("log", "ERROR: %1").arg(e.what()));
        Message(companyFileStage ? Tr("signin", "Error uploading %1").arg(path).str()
                                 : Tr("signin", "Error uploading settings.").str());
        store.OpenIniFile(path);
        return false;
    }
}

}  // namespace dalmoset
