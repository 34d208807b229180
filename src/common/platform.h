// The one place where Windows habits of the suite meet Linux: environment and home folders, file
// attributes, the program's own path, names, separators, date and time texts, opening files and
// system settings, and the hooks for what only the GUI can answer.
#pragma once

#include <QDateTime>
#include <memory>
#include <string>
#include <vector>

namespace dalmoset {

// ---- Folders and paths ----

// The native separator; every folder path we hand out ends with it.
inline constexpr char kPathSeparator = '/';

// %APPDATA%: environment APPDATA, else $XDG_CONFIG_HOME, else $HOME/.config (no trailing separator).
std::string AppDataFolder();
// Where a program keeps what it writes as it runs (its log): $XDG_STATE_HOME when it is an
// absolute path, else $HOME/.local/state (no trailing separator).
std::string StateHomeFolder();
// %USERPROFILE%: environment USERPROFILE, else $HOME (no trailing separator).
std::string UserProfileFolder();
// Replaces the first "%APPDATA%" and the first "%USERPROFILE%" of the text.
std::string ExpandFolderPlaceholders(const std::string& text);

std::string WithTrailingSeparator(const std::string& path);
bool EndsWithSeparator(const std::string& path);
// Absolute, cleaned form of a path ("a/../b" resolved), without touching the disk.
std::string ExpandFileName(const std::string& path);
std::string ExtractFilePath(const std::string& path);  // folder with trailing separator
std::string ExtractFileName(const std::string& path);
bool FileExists(const std::string& path);
bool FolderExists(const std::string& path);

// Full path of the running program.
std::string ProgramFilePath();
// The path of a program in the running program's own folder (just the name when that folder
// cannot be found).
std::string ProgramBesideThisOne(const std::string& name);

// The user's desktop, documents and downloads folders, under the English or the Norwegian name
// the desktop gave them (with a trailing separator). The desktop falls back to the Norwegian
// name; the others are empty when neither folder is there.
std::string DesktopFolder();
std::string HomeDocumentsFolder();
std::string DownloadsFolder();

// ---- File attributes and rights ----

// Windows' read-only attribute: a file we cannot write, or one without its owner's write bit
// (even for root, who could write it anyway: that bit is how a user marks a file not to be touched).
bool FileIsReadOnly(const std::string& path);
// Lets the owner run the file (a fetched program, a desktop launcher); false when that fails.
bool MarkExecutable(const std::string& path);
// Whether the program runs with the system's administrator rights (root).
bool RunningAsSystemAdministrator();

// Environment variable, empty when unset.
std::string EnvironmentValue(const char* name);

// The machine's host name and DNS domain (either may be empty).
std::string HostName();
std::string DomainName();

// ---- Date and time texts ----

// The user's short date and long time, as used by the log and the settings stamps.
// The time is left out when it is exactly midnight. Qt's long time format carries a time-zone
// name that the log lines never had; it is dropped.
std::string ShortDateLongTime(const QDateTime& when);
std::string NowText();  // ShortDateLongTime of the current time
std::string LongTimeText(const QTime& time);

// ---- Screens ----

struct ScreenRect {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    bool operator==(const ScreenRect&) const = default;
};

struct DesktopGeometry {
    std::vector<ScreenRect> monitors;  // in monitor order
    ScreenRect virtualDesktop;         // bounding box of all monitors
    ScreenRect workArea;               // work area of the primary monitor
};

// ---- GUI facilities ----

// What only the GUI layer can answer. The default implementation knows no display: no key is
// held, the desktop is the geometry set by SetDesktopGeometry, and opening a file starts a
// program directly or hands other files to xdg-open.
class PlatformHooks {
public:
    virtual ~PlatformHooks() = default;
    virtual bool CtrlDown();
    virtual bool ShiftDown();
    virtual DesktopGeometry Desktop();
    // Opens a file (or web address) the way the desktop would; parameters go to a program.
    virtual bool ShellOpen(const std::string& file, const std::string& parameters, const std::string& folder);
    virtual void SetBusyCursor(bool busy);
    // Account name of the running user; empty when the system does not know it.
    virtual std::string AccountName();
};

// The hooks in use (never null). Passing nullptr restores the default.
PlatformHooks& Hooks();
void SetHooks(std::shared_ptr<PlatformHooks> hooks);

// The desktop the default hooks report. The application sets it from QScreen at start; without
// it, a single 1920x1080 monitor whose work area is the whole screen.
void SetDesktopGeometry(const DesktopGeometry& geometry);
DesktopGeometry DefaultDesktopGeometry();

bool CtrlDown();
bool ShiftDown();
// Busy cursor around the hand-over, as the suite always did.
void ShellOpen(const std::string& file, const std::string& parameters, const std::string& folder);
// The system's printer settings: the desktop's tool when it is installed, else the print
// system's own pages in the browser.
void OpenPrinterSettings();

}  // namespace dalmoset
