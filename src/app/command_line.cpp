/*
 * Turns the program's argument vector into a ParsedArguments and handles the runs that need no
 * window: help, version, usage errors and login. ParseProgramArguments first scans for help and
 * version anywhere before "--", then reads argument 1 as a command word, then walks the remaining
 * arguments, sending each switch to a field of the login, restore or option-file settings
 * according to the chosen command and collecting problems. Collected problems become a usage
 * error, except in a window run with a display, where they are kept as ignored warnings.
 * RunCommandLineOnly ties DisplayAvailable, the parser and the printing together, returning an
 * exit code when the run ends here or nullopt when the caller goes on to the window or an
 * unattended job.
 */
#include "command_line.h"

#include <QCoreApplication>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

#include "dalmoset_version.h"
#include "db.h"
#include "login_command.h"
#include "translation.h"

namespace dalmoset {

namespace {

// True only when the variable exists and is non-empty, so an empty DISPLAY counts as no display.
bool Set(const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
}

// Exact, case-sensitive matches only: "-H" or "--HELP" fall through to the switch loop as unknown
// switches.
bool IsHelp(const std::string& a) { return a == "--help" || a == "-h" || a == "-help" || a == "-?"; }
bool IsVersion(const std::string& a) { return a == "--version" || a == "-V" || a == "-version"; }

// The web reader takes an address as argument 1 (see web_reader.cpp).
bool IsWebAddress(const std::string& a) {
    // Any word not starting with a dash that contains "://" or a dot counts, e.g. "x.y"; such a
    // word as argument 1 selects the window run instead of being reported as unknown.
    return !a.empty() && a[0] != '-' && (a.find("://") != std::string::npos || a.find('.') != std::string::npos);
}

// Qt's own switches of a window run; Qt accepts them with one dash or two.
std::string QtSwitchName(const std::string& a) {
    // Gives an empty name for words and a bare "-"; "--style" and "-style" both give "style", and
    // "--" gives an empty name.
    if (a.size() < 2 || a[0] != '-') return {};
    return a.substr(a.compare(0, 2, "--") == 0 ? 2 : 1);
}
// Function-local static sets, built once on first use and shared by every later call.
const std::set<std::string>& QtSwitchesWithValue() {
    static const std::set<std::string> names = {
        "platform", "platformpluginpath", "platformtheme", "plugin",  "qwindowgeometry", "qwindowicon", "qwindowtitle",
        "style",    "stylesheet",         "session",       "display", "geometry"};
    return names;
}
const std::set<std::string>& QtSwitchesAlone() {
    static const std::set<std::string> names = {"reverse", "widgetcount", "nograb", "dograb", "sync"};
    return names;
}

// A switch's value: the next argument, unless there is none or it is itself a long switch.
bool TakeValue(const std::vector<std::string>& args, size_t& i, std::string& value) {
    // Only a following "--" word is refused as a value, so "--into -x" takes "-x"; i is advanced
    // past the value so the caller's loop does not look at it again.
    if (i + 1 >= args.size() || args[i + 1].compare(0, 2, "--") == 0) return false;
    value = args[++i];
    return true;
}

// A help that could not be written (a full disk, a closed pipe) is no success.
int PrintToStdout(const std::string& text) {
    // A failed write shows up as a failing flush or the stream's error flag; then the reason from
    // errno goes to standard error and the exit code is 1.
    std::fputs(text.c_str(), stdout);
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return 0;
    std::fprintf(stderr, "dalmoset-backup: %s\n",
                 Tr("command line", "cannot write to standard output: %1").arg(std::strerror(errno)).str().c_str());
    return 1;
}

}  // namespace

// Starts at 1 to skip the program name, and runs on the raw arguments before any parsing, so a
// "-platform" switch counts wherever it stands, as long as another argument follows it.
bool DisplayAvailable(const std::vector<std::string>& args) {
    if (Set("DISPLAY") || Set("WAYLAND_DISPLAY") || Set("QT_QPA_PLATFORM")) return true;
    for (size_t i = 1; i < args.size(); ++i)
        if (QtSwitchName(args[i]) == "platform" && i + 1 < args.size()) return true;
    return false;
}

ParsedArguments ParseProgramArguments(const std::vector<std::string>& args, bool displayAvailable) {
    ParsedArguments parsed;
    // Help and version win wherever they stand among the switches: "auto --help" asks, it does
    // not run.
    for (size_t i = 1; i < args.size() && args[i] != "--"; ++i) {
        // Returning here skips every later check, so "auto --bogus --help" prints the help instead
        // of reporting a usage error.
        if (IsHelp(args[i])) {
            parsed.command = ProgramCommand::Help;
            return parsed;
        }
        if (IsVersion(args[i])) {
            parsed.command = ProgramCommand::Version;
            return parsed;
        }
    }

    // Index of the first argument the switch loop reads; 2 skips a recognised command word.
    size_t first = 2;
    const std::string word = args.size() > 1 ? args[1] : std::string();
    // Only argument 1 names a job, compared exactly, with case.
    if (word == "auto") {
        parsed.command = ProgramCommand::Backup;
    } else if (word == "restore") {
        parsed.command = ProgramCommand::Restore;
    } else if (word == "verify") {
        parsed.command = ProgramCommand::Verify;
    } else if (word == "generations") {
        parsed.command = ProgramCommand::Generations;
    } else if (word == "login") {
        parsed.command = ProgramCommand::Login;
    } else if (word == "test" || IsWebAddress(word)) {
        parsed.command = ProgramCommand::Window;
    } else {
        // E.g. "--debug" as argument 1: the command keeps the value ParsedArguments starts with
        // and the switch is read by the loop.
        first = 1;  // argument 1 is a switch or an unknown word, looked at below
    }

    std::vector<std::string> problems;
    LoginOptions& login = parsed.login;
    restore::RestoreOptions& r = parsed.restore;
    const bool isLogin = parsed.command == ProgramCommand::Login;
    const bool isRestore = parsed.command == ProgramCommand::Restore;
    const bool isVerify = parsed.command == ProgramCommand::Verify;
    // The jobs that sign in to a server read MariaDB's option files.
    const bool signsIn = isLogin || isRestore || isVerify || parsed.command == ProgramCommand::Backup;
    bool endOfSwitches = false;
    for (size_t i = first; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Only the first "--" ends the switches; a second one is reported as an unknown word like
        // any other later argument.
        if (!endOfSwitches && arg == "--") {
            endOfSwitches = true;
            continue;
        }
        // No command takes words of its own: after "--" every argument is one.
        if (endOfSwitches) {
            problems.push_back(Tr("command line", "unknown command or word \"%1\"").arg(arg));
            continue;
        }
        // "--name=value" is "--name value", and its value may then begin with dashes.
        std::string a = arg;
        std::optional<std::string> inlineValue;
        // Splits at the first '=' and only for arguments with two dashes: "--into=a=b" gives
        // switch "--into" and value "a=b", while "-platform=x" stays whole.
        if (a.compare(0, 2, "--") == 0 && a.find('=') != std::string::npos) {
            inlineValue = a.substr(a.find('=') + 1);
            a.erase(a.find('='));
        }
        std::string value;
        // Prefers the inline value and then never consumes the next argument; otherwise it may
        // advance i through TakeValue.
        auto takeValue = [&](std::string& into) {
            if (inlineValue) {
                into = *inlineValue;
                return true;
            }
            return TakeValue(args, i, into);
        };
        auto noValue = [&]() {
            // Only records a problem; the switch still takes effect, and the problem later fails
            // the run unless it is a window run with a display.
            if (inlineValue) problems.push_back(Tr("command line", "%1 takes no value").arg(a));
        };
        std::string* target = nullptr;
        // The same spelling maps to different fields per command: "--server" fills login.server
        // for login and r.server for restore, and is unknown for the others.
        if (isLogin) {
            if (a == "--server") target = &login.server;
            else if (a == "--socket") target = &login.socket;
            else if (a == "--database") target = &login.database;
            else if (a == "--user") target = &login.user;
            else if (a == "--sql-folder") target = &login.sqlFolder;
            else if (a == "--document-folder") target = &login.documentFolder;
            else if (a == "--start-folder") target = &login.startFolder;
        }
        if (isRestore) {
            if (a == "--into") target = &r.into;
            else if (a == "--server") target = &r.server;
            else if (a == "--socket") target = &r.socket;
            else if (a == "--user") target = &r.user;
            else if (a == "--sql-folder") target = &r.sqlFolder;
            else if (a == "--from") target = &r.generation;
        }
        if (signsIn) {
            if (a == "--defaults-file") target = &parsed.optionFiles.defaultsFile;
            else if (a == "--defaults-extra-file") target = &parsed.optionFiles.defaultsExtraFile;
        }
        // Folder switches are recognised by the address of their target field, not by name.
        const bool folderSwitch =
            target == &login.sqlFolder || target == &login.documentFolder || target == &login.startFolder;
        // Only the login folder switches accept an empty value: "--sql-folder ''" leaves sqlFolder
        // empty and sets clearSqlFolder.
        if (target && folderSwitch) {
            // '' clears a folder remembered earlier.
            if (!takeValue(*target))
                problems.push_back(Tr("command line", "%1 needs a value (or '' to clear it)").arg(a));
            else if (target->empty())
                (target == &login.sqlFolder        ? login.clearSqlFolder
                 : target == &login.documentFolder ? login.clearDocumentFolder
                                                   : login.clearStartFolder) = true;
        } else if (target) {
            // Every other target refuses an empty value, so "--into=" or "--into ''" is a usage
            // error.
            if (!takeValue(*target) || target->empty())
                problems.push_back(Tr("command line", "%1 needs a value").arg(a));
        } else if (signsIn && a == "--no-defaults") {
            // Sets a flag on the option-file settings of every command that signs in; the files
            // themselves are not read here.
            noValue();
            parsed.optionFiles.noDefaults = true;
        } else if (isLogin && a == "--all-tables") {
            noValue();
            login.allTables = true;
        } else if (isVerify && a == "--into") {
            if (!takeValue(value) || value.empty()) problems.push_back(Tr("command line", "%1 needs a value").arg(a));
        } else if (isRestore && a == "--yes") {
            noValue();
            r.yes = true;
        } else if (isRestore && a == "--all-files") {
            // Also the files of ours that the folder's manifest does not list.
            noValue();
            r.allFiles = true;
        } else if (isRestore && a == "--dry-run") {
            noValue();
            r.dryRun = true;
        } else if (isVerify && a == "--generation") {
            if (!takeValue(value) || value.empty()) problems.push_back(Tr("command line", "%1 needs a value").arg(a));
        } else if (parsed.command == ProgramCommand::Generations && a == "--sql-folder") {
            if (!takeValue(value) || value.empty()) problems.push_back(Tr("command line", "%1 needs a value").arg(a));
        } else if (isVerify && a == "--keep") {
            // The scratch database stays for a look.
            noValue();
        } else if (a == "--debug") {
            // Accepted by every command.
            noValue();
            parsed.debug = true;
        } else if (a == "-install") {
            // Single dash, takes no value, and also turns on debug logging.
            parsed.debug = true;
        } else if (a == "--caption" || a == "--user") {
            if (!takeValue(value)) problems.push_back(Tr("command line", "%1 needs a value").arg(a));
        } else if (a == "-f") {
            // The update download's "force" switch.
        } else if (parsed.command == ProgramCommand::Window && QtSwitchesWithValue().count(QtSwitchName(a))) {
            // Recognised only in a window run, with one dash or two; the value is consumed so it
            // is not reported as an unknown word.
            if (!takeValue(value)) problems.push_back(Tr("command line", "%1 needs a value").arg(a));
        } else if (parsed.command == ProgramCommand::Window && QtSwitchesAlone().count(QtSwitchName(a))) {
            // Qt's.
        } else {
            // The wording is chosen by the first character: no leading dash means a stray word, a
            // leading dash an unknown switch.
            problems.push_back((a.empty() || a[0] != '-' ? Tr("command line", "unknown command or word \"%1\"")
                                                         : Tr("command line", "unknown switch \"%1\""))
                                   .arg(a));
        }
    }

    // A socket reaches the server on this machine: "localhost", named or not. (A login's server
    // may yet come from the option files.)
    for (auto [socket, server] :
         {std::pair{&login.socket, &login.server}, std::pair{&parsed.restore.socket, &parsed.restore.server}}) {
        // Skipped when no socket was given or problems already exist, so a failing run gets no
        // server written in.
        if (socket->empty() || !problems.empty()) continue;
        // An empty server becomes "localhost" and is written back into the parsed options.
        if (server->empty()) *server = "localhost";
        const std::string name = db::SplitHostPort(*server, 3306).first;
        if (QString::fromStdString(name).compare(QStringLiteral("localhost"), Qt::CaseInsensitive) != 0)
            problems.push_back(
                "--socket reaches a server on this machine: --server must be localhost (or left out), "
                "not " +
                *server);
    }
    // A given server is a sign-in of its own: the account and the database must come with it.
    if (parsed.command == ProgramCommand::Restore && problems.empty() && !parsed.restore.server.empty() &&
        (parsed.restore.user.empty() || parsed.restore.into.empty()))
        problems.push_back(Tr("command line", "restore --server needs --user NAME and --into DB"));

    const bool window = parsed.command == ProgramCommand::Window;
    if (!problems.empty()) {
        // A window run with a display still starts: its problems become warnings, and the command
        // stays Window.
        if (window && displayAvailable) {
            parsed.ignored = problems;
            return parsed;
        }
        // Only the first problem is reported, because the usage error is printed as one line.
        parsed.command = ProgramCommand::UsageError;
        parsed.error = problems.front();
        return parsed;
    }
    // Even a window run with clean arguments is a usage error without a display, since the window
    // cannot open.
    if (window && !displayAvailable) {
        parsed.command = ProgramCommand::UsageError;
        parsed.error =
            Tr("command line", "the window needs a display (DISPLAY or WAYLAND_DISPLAY); without one, use a command");
    }
    return parsed;
}

// The translated template takes the program version, its date and the Qt version, in that order.
std::string VersionText() {
    return Tr("help", "dalmoset-backup %1 (%2)\nQt %3\n")
        .arg(DALMOSET_VERSION)
        .arg(DALMOSET_VERSION_DATE)
        .arg(QT_VERSION_STR);
}

std::string HelpText() {
    // One text, so that a translation can arrange its columns as a whole.
    return Tr("help", R"(Usage: dalmoset-backup [COMMAND] [SWITCHES]

Backs up the tables of a MySQL/MariaDB database of the Dalmoset suite, one SQL script per table,
exports the documents kept in the database to files, and restores tables from such scripts.

Commands (the first argument, exactly as written):
  (none)     the backup window; the sign-in window comes first. Needs a display.
  auto       unattended backup: signs in with the remembered login, backs up the ticked
             tables, exports the documents, saves the run log and ends. Needs no display.
  restore [--into DB] [--yes] [--all-files] [--dry-run] [--sql-folder DIR] [--from GENERATION]
          [--server HOST[:PORT] [--socket PATH] --user NAME]
             unattended restore: replays the files of the last backup in the backup folder
             (those its manifest lists: tables, then routines, views and events) into the
             database of the remembered login, or into DB (made when missing). From a
             terminal, replacing the tables of the signed-in database is asked first unless
             --yes. --all-files also replays the folder's other backup files (tables the last
             backup did not write, e.g. dropped since). --sql-folder: that folder instead of
             the remembered one. --server and --user: that server account (password asked as
             for login) instead of the remembered login, for a new server: see "Recovering
             onto a new server" in the README for who may restore then. --socket: the
             server on this machine by that Unix socket (--server localhost, or left out).
             --dry-run: only lists which files would be replayed into which database, in
             the order of a restore, and changes nothing (no database is made).
             --from: a generation of the history folder beside the backup folder instead.
  verify [--into DB] [--keep] [--generation GENERATION]
             proves the last backup: checks every file against the run's manifest, replays
             the files into a scratch database (DB, default <database>_verify; dropped
             afterwards unless --keep) and compares every table's rows and every document.
             --generation: proves that generation of the history instead (and marks it).
  generations
             lists the generations of the history folder beside the backup folder: time,
             tables, bytes on disk, whether verify proved it, or why it is damaged.
  login --server HOST[:PORT] --database NAME --user NAME
  login --socket PATH --database NAME --user NAME
             remembers the unattended sign-in by server credentials (what "auto" and
             "restore" use). "localhost" is the server on this machine, reached by its
             Unix socket (PATH, or the default one); 127.0.0.1 goes by TCP. What is left out
             comes from the option files (see below). The password is read from the terminal
             without echo, or from standard input when that is not a terminal; a password of
             the option files is used instead and not stored. The sign-in is tried first;
             nothing is written when the server refuses it. The other settings are kept.
             Optional:
               --sql-folder DIR       where the table scripts go
               --document-folder DIR  where the documents go (apart from the SQL folder)
               --start-folder DIR     DIR/<database>/Backup_SQL and /Backup_BLOB (also the
                                      SQL and document folders unless those are given)
               --all-tables           tick every table of the database (also the default
                                      when no tables were chosen before)
             A folder switch with '' clears that remembered folder.
  test       the window, with the directory server on this machine.

Switches (a value follows as the next argument or after "=": --into=DB; "--" ends them):
  --debug          log everything for this run in the program log
  -install         create the suite's local folder tree (and log everything)
  --caption TEXT   caption of the web reader
  --user NAME      the user name to record for this run
  -h, --help       show this help and end
  -V, --version    show the version and end

MariaDB option files (auto, restore, verify, login):
  host, port, user, password, socket and database are read from the [client],
  [client-server], [client-mariadb] and [dalmoset-backup] groups of /etc/my.cnf,
  /etc/mysql/my.cnf (and what they !include) and ~/.my.cnf, as the stock client tools
  read them; the last value given wins. They fill what the command line and the
  remembered sign-in leave open: a password in ~/.my.cnf needs none in the settings,
  and user= with socket= and no password signs in as the server account of the same
  name as the system user (unix_socket). Put database= in [dalmoset-backup].
  --defaults-file FILE        read only FILE
  --defaults-extra-file FILE  read FILE too, before ~/.my.cnf
  --no-defaults               read no option file

Settings files:
  pelkmar.ini in the working folder when one is there, otherwise
  $APPDATA/Pelkmar/etc/pelkmar.ini (APPDATA if set, else $XDG_CONFIG_HOME, else ~/.config),
  and the per-login file chosen at sign-in in the same folder (HOST_DATABASE_USER.ini for a
  sign-in by server credentials). Program log (owner-only):
  $XDG_STATE_HOME/dalmoset-backup/dalmoset-backup.log (default ~/.local/state), written
  when LogToFile=1 is set in [STANDARD] or --debug is given.

Exit codes:
  0    everything was done
  1    a table, document, folder or the run log failed (the rest was done)
  2    no connection: the server refused the sign-in or could not be reached
  3    the signed-in user is inactive or no administrator; restore: the database named
       by --into cannot be made or opened by the account (no CREATE privilege)
  4    the settings lack what the run needs (the line names the file and the keys)
  5    verify: the check found a difference (verify exits 1 when it could not check)
  64   usage error: an unknown command or switch, a switch without its value, an option
       file named on the command line that cannot be read, or the window asked for
       where there is no display

See dalmoset-backup(1) for the scheduled backup (systemd timer) and more.
)")
        .str();
}

// Returns an exit code when the run ends here, or nullopt when the caller must start the window or
// run an unattended job.
std::optional<int> RunCommandLineOnly(int argc, char** argv) {
    const std::vector<std::string> args(argv, argv + argc);
    // Display availability is taken from the environment and the raw arguments before parsing, so
    // the parser itself reads no environment.
    const ParsedArguments parsed = ParseProgramArguments(args, DisplayAvailable(args));
    switch (parsed.command) {
    case ProgramCommand::Help:
        return PrintToStdout(HelpText());
    case ProgramCommand::Version:
        return PrintToStdout(VersionText());
    case ProgramCommand::UsageError:
        // One line and where to read more, as GNU programs do: the whole help would bury the error.
        std::fprintf(stderr, "dalmoset-backup: %s\n%s\n", parsed.error.c_str(),
                     Tr("command line", "Try 'dalmoset-backup --help' for more information.").str().c_str());
        return kUsageError;
    case ProgramCommand::Login: {
        // Settings and the server only: no window library is started.
        QCoreApplication app(argc, argv);
        QCoreApplication::setApplicationName("dalmoset-backup");
        QCoreApplication::setOrganizationName("Pelkmar");
        return RunLogin(parsed.login, parsed.optionFiles, args.front(), parsed.debug);
    }
    case ProgramCommand::Window:
        // Problems the parser let pass in a window run are printed here as warnings, then the
        // window starts.
        for (const std::string& problem : parsed.ignored)
            std::fprintf(stderr, "dalmoset-backup: %s\n",
                         Tr("command line", "ignored: %1 (see --help)").arg(problem).str().c_str());
        return std::nullopt;
    // The unattended jobs are run by the caller; this function only parses for them.
    case ProgramCommand::Backup:
    case ProgramCommand::Restore:
    case ProgramCommand::Verify:
    case ProgramCommand::Generations:
        return std::nullopt;
    }
    // Reached only if the command holds a value that none of the cases lists.
    return std::nullopt;
}

}  // namespace dalmoset
