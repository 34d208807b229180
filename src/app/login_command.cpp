#include "login_command.h"

#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <tuple>

#include "backup_layout.h"
#include "backup_rules.h"
#include "common_services.h"
#include "company_connection.h"
#include "db.h"
#include "logon.h"
#include "platform.h"
#include "program_log.h"
#include "settings_store.h"
#include "translation.h"
#include "unattended_backup.h"
#include "work_state.h"

namespace dalmoset {

namespace {

// The terminal as it was before echo was switched off, put back even when the user breaks off.
termios g_savedTerminal;

void RestoreTerminalAndStop(int signal) {
    tcsetattr(STDIN_FILENO, TCSANOW, &g_savedTerminal);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// Each missing level is created readable by its owner only: the folders will hold company data.
bool MakeFolders(const std::string& path, std::string& error) {
    std::string sofar;
    for (size_t i = 0; i <= path.size(); ++i) {
        if (i < path.size() && path[i] != '/') continue;
        sofar = path.substr(0, i);
        if (sofar.empty() || FolderExists(sofar)) continue;
        if (::mkdir(sofar.c_str(), 0700) != 0 && !FolderExists(sofar)) {
            error = Tr("login", "cannot create the folder %1").arg(sofar);
            return false;
        }
    }
    return true;
}

}  // namespace

std::optional<std::string> ReadPassword(const std::string& prompt) {
    std::string line;
    if (isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &g_savedTerminal) == 0) {
        termios quiet = g_savedTerminal;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        quiet.c_lflag |= ECHONL;  // the Enter still moves to the next line
        struct sigaction stop {
        }, old[4];
        stop.sa_handler = RestoreTerminalAndStop;
        const int stopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
        for (int i = 0; i < 4; ++i) sigaction(stopSignals[i], &stop, &old[i]);
        // Echo off before the prompt shows: whatever is typed after it is never on the screen.
        // Typed ahead of the prompt (and so shown) is thrown away.
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
        std::fprintf(stderr, "%s", prompt.c_str());
        std::fflush(stderr);
        const bool read = bool(std::getline(std::cin, line));
        tcsetattr(STDIN_FILENO, TCSANOW, &g_savedTerminal);
        for (int i = 0; i < 4; ++i) sigaction(stopSignals[i], &old[i], nullptr);
        if (!read) return std::nullopt;
    } else if (!std::getline(std::cin, line)) {
        return std::nullopt;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

int RunLogin(const LoginOptions& given, const db::OptionFileChoice& optionFiles, const std::string& program,
             bool debug) {
    UseOptionFiles(optionFiles);
    const db::ClientOptions& files = OptionFileSettings();
    if (!files.error.empty()) {
        std::fprintf(stderr, "dalmoset-backup: login: %s\n", files.error.c_str());
        return kUsageError;
    }
    for (const std::string& warning : files.warnings)
        std::fprintf(stderr, "dalmoset-backup: login: %s\n", Tr("login", "warning: %1").arg(warning).str().c_str());
    LoginOptions options = given;
    LogonData fromFiles;
    fromFiles.server = options.server;
    fromFiles.database = options.database;
    fromFiles.serverUser = options.user;
    const std::string filesSocket = FillFromOptionFiles(fromFiles, files);
    options.server = fromFiles.server;
    options.database = fromFiles.database;
    options.user = fromFiles.serverUser;
    if (options.server.empty() || options.database.empty() || options.user.empty()) {
        std::fprintf(stderr, "dalmoset-backup: %s\n%s\n",
                     Tr("login",
                        "login needs --server HOST[:PORT] (or --socket PATH), --database NAME and --user NAME (or "
                        "host=, database= and user= in the option files)")
                         .str()
                         .c_str(),
                     Tr("command line", "Try 'dalmoset-backup --help' for more information.").str().c_str());
        return kUsageError;
    }

    // Checked before the password is asked for: nothing about the sign-in can mend them.
    for (auto [name, given] :
         {std::pair{"--sql-folder", &options.sqlFolder}, std::pair{"--document-folder", &options.documentFolder},
          std::pair{"--start-folder", &options.startFolder}, std::pair{"--socket", &options.socket}}) {
        // A line break would cut the settings line; other control characters hide in a listing.
        if (std::any_of(given->begin(), given->end(), [](unsigned char c) { return c < 0x20 || c == 0x7f; })) {
            std::fprintf(
                stderr, "dalmoset-backup: login: %s\n",
                Tr("login", "%1: the name holds a line break or another control character; no setting was changed")
                    .arg(name)
                    .str()
                    .c_str());
            return kUsageError;
        }
    }
    if (!options.startFolder.empty() && backup::IsUnsafeFileName(options.database)) {
        std::fprintf(stderr, "dalmoset-backup: login: %s\n",
                     Tr("login", "the database name %1 cannot be a folder name under --start-folder")
                         .arg(options.database)
                         .str()
                         .c_str());
        return kUsageError;
    }

    // A password of the option files is theirs to keep: the runs read it there, and the settings
    // get none.
    const bool passwordFromFiles = !fromFiles.serverPassword.empty();
    const std::optional<std::string> password =
        passwordFromFiles ? std::optional<std::string>(fromFiles.serverPassword)
                          : ReadPassword(Tr("login", "Password for %1 on %2: ").arg(options.user).arg(options.server));
    if (!password) {
        std::fprintf(stderr, "dalmoset-backup: login: %s\n",
                     Tr("login", "no password was given (one line on standard input)").str().c_str());
        return kUsageError;
    }

    // The scheduled run starts in another folder: a relative socket path is made absolute now.
    const std::string socket = options.socket.empty() ? std::string() : ExpandFileName(options.socket);
    const std::string trialSocket = socket.empty() ? filesSocket : socket;
    // Tried before anything is written: a refused sign-in leaves the remembered one as it was.
    std::vector<std::string> tableNames;
    try {
        db::ConnectParams params;
        params.host = options.server;
        params.unixSocket = trialSocket;
        params.database = options.database;
        params.user = options.user;
        params.password = *password;
        db::Connection connection;
        connection.connect(params);
        tableNames = connection.tables();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "dalmoset-backup: login: %s\n",
                     Tr("login", "the sign-in as %1 on %2 (database %3) failed: %4")
                         .arg(options.user)
                         .arg(options.server)
                         .arg(options.database)
                         .arg(e.what())
                         .str()
                         .c_str());
        std::fprintf(stderr, "dalmoset-backup: login: %s\n", Tr("login", "nothing was written").str().c_str());
        return backup::kUnattendedNoConnection;
    }

    std::string sqlFolder, documentFolder, startFolder, error;
    for (auto [given, target] :
         {std::pair{&options.sqlFolder, &sqlFolder}, std::pair{&options.documentFolder, &documentFolder},
          std::pair{&options.startFolder, &startFolder}}) {
        // The scheduled run starts in another folder: relative paths are made absolute now.
        if (!given->empty()) *target = WithTrailingSeparator(ExpandFileName(*given));
    }
    // A start folder gives every account its folders: an administrator's run uses the folders
    // under it for each database, and any other account's run (which uses the SQL and document
    // folders) the same folders of this database, unless other ones are given.
    const std::string layout = startFolder.empty() ? std::string() : DatabaseFolder(startFolder, options.database);
    const bool layoutSql = !layout.empty() && sqlFolder.empty() && !options.clearSqlFolder;
    const bool layoutDocuments = !layout.empty() && documentFolder.empty() && !options.clearDocumentFolder;
    if (layoutSql) sqlFolder = SqlFolderOf(layout);
    if (layoutDocuments) documentFolder = BlobFolderOf(layout);

    // A settings file that cannot be written is logged as an error; the run must not report
    // success then.
    std::vector<std::string> errors;
    const int sink = AddLogSink([&errors](const std::string& line) {
        const bool error = line.find("FEIL:") != std::string::npos || line.find("ERROR:") != std::string::npos;
        if (error && std::find(errors.begin(), errors.end(), line) == errors.end()) errors.push_back(line);
    });
    ResetWorkState();
    CommonStartup();
    std::vector<std::string> startArgs{program};
    if (debug) startArgs.push_back("--debug");
    SettingsStartup(startArgs);

    // The pair of folders the runs will use must keep documents out of the SQL folder, whichever
    // of them is new. Looked at before anything is stored (reading the remembered sign-in below
    // already saves the main file): the per-login file as it is now.
    LogonData target;
    target.server = options.server;
    target.database = options.database;
    target.serverUser = options.user;
    const IniFile stored(ResolveSettingsFileName(WithTrailingSeparator(IniFolder()) + LogonIniNameFor(1, target)));
    const std::string usedSql = options.clearSqlFolder ? std::string()
                                : sqlFolder.empty()
                                    ? stored.ReadString(kStandardSection, backup::kSqlBackupFolderKey, "")
                                    : sqlFolder;
    const std::string usedDocuments = options.clearDocumentFolder ? std::string()
                                      : documentFolder.empty()
                                          ? stored.ReadString(kStandardSection, backup::kDocumentFolderKey, "")
                                          : documentFolder;
    std::string refusal = MixedFoldersProblem(usedSql, usedDocuments);
    // Made only once the settings are known to be sound.
    for (const std::string* folder : {&sqlFolder, &documentFolder, &startFolder})
        if (refusal.empty() && !folder->empty() && !MakeFolders(*folder, error)) refusal = error;
    if (!refusal.empty()) {
        SettingsStore& store = Settings();
        store.CloseSettings();  // nothing of this login is saved
        RemoveLogSink(sink);
        std::fprintf(stderr, "dalmoset-backup: login: %s\n",
                     Tr("login", "%1; no setting was changed").arg(refusal).str().c_str());
        return error.empty() ? kUsageError : backup::kUnattendedFailures;
    }
    // What the window does on "Sign in" with "Remember password" ticked, starting from what is
    // remembered now, so the e-mail sign-in, its history and the location stay as they are.
    const bool useLocalIP = ReadBool("LogonToLocalIP");
    LogonData data = LoadLogonData(std::string());
    data.useLocalIP = useLocalIP;
    data.server = options.server;
    data.database = options.database;
    data.serverUser = options.user;
    data.serverPassword = passwordFromFiles ? std::string() : *password;
    data.saveLogon = true;

    ApplyLogon(1, data);

    // Now in the per-login file, where the backup window keeps its folders and ticks.
    for (auto [value, clear, key] :
         {std::tuple{&sqlFolder, options.clearSqlFolder, backup::kSqlBackupFolderKey},
          std::tuple{&documentFolder, options.clearDocumentFolder, backup::kDocumentFolderKey},
          std::tuple{&startFolder, options.clearStartFolder, backup::kStartFolderKey}}) {
        if (clear) Settings().DeleteKey(kStandardSection, key);
        else if (!value->empty()) WriteString(key, *value);
    }
    // How this server is reached is part of the sign-in: a login without a socket forgets one.
    if (socket.empty()) Settings().DeleteKey(kStandardSection, kServerSocketKey);
    else WriteString(kServerSocketKey, socket);
    // No choice of tables yet (none given, none made in the window): every table, as the
    // examples of the README expect; a choice made earlier is kept.
    const bool noChoiceYet = !Settings().ValueExists(kStandardSection, backup::kTablesCheckedKey) &&
                             ReadString(backup::kTableMarksKey).find('1') == std::string::npos;
    if (options.allTables || noChoiceYet) {
        // By name too: positional marks alone would move to other tables once one is added, and
        // names stored earlier by the window would outweigh them.
        WriteString(backup::kTableMarksKey, std::string(tableNames.size(), '1'));
        WriteString(backup::kTablesCheckedKey, backup::TickedTablesText(tableNames));
        // And every table added later: "all tables" is what the administrator asked for.
        WriteBool(backup::kAllTablesKey, true);
    }
    WriteLog(Tr("login", "login: unattended sign-in remembered for %1 on %2").arg(options.user).arg(options.server));

    const std::string mainFile = WithTrailingSeparator(IniFolder()) + kMainIniName;
    const std::string loginFile = IniFileName();
    SettingsShutdown();
    ShowLogProblem(LogShutdown());
    RemoveLogSink(sink);
    if (!errors.empty() || !FileExists(mainFile) || !FileExists(loginFile)) {
        for (const std::string& line : errors) std::fprintf(stderr, "dalmoset-backup: login: %s\n", line.c_str());
        std::fprintf(stderr, "dalmoset-backup: login: %s\n",
                     Tr("login", "the settings could not be written in %1").arg(IniFolder()).str().c_str());
        return backup::kUnattendedFailures;
    }
    const std::string place =
        socket.empty() ? options.server : Tr("login", "%1 by the socket %2").arg(options.server).arg(socket).str();
    std::printf("%s\n", Tr("login", "Remembered the sign-in of %1 on %2, database %3 (%4 tables).")
                            .arg(options.user)
                            .arg(place)
                            .arg(options.database)
                            .arg(tableNames.size())
                            .str()
                            .c_str());
    std::printf("%s\n", Tr("login", "Settings: %1\n          %2").arg(mainFile).arg(loginFile).str().c_str());
    if (passwordFromFiles)
        std::printf("%s\n",
                    Tr("login", "The password stays in the option files; the settings hold none.").str().c_str());
    std::printf("%s\n", Tr("login", "\"dalmoset-backup auto\" now signs in with it.").str().c_str());
    return 0;
}

}  // namespace dalmoset
