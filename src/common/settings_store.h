// The settings store: one ini file per user, shared with the other programs of the suite,
// held in memory and written back at a few known moments.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "dalmoset_version.h"
#include "ini_file.h"
#include "platform.h"

namespace dalmoset {

inline constexpr const char* kMainIniName = "pelkmar.ini";
inline constexpr const char* kStandardSection = "STANDARD";
inline constexpr const char* kIniSelfSection = "INI_SELF";
// The stamp a settings file gets when it is made: the release and the word size ("11.46/64"), and
// the build number.
inline constexpr const char* kIniVersion = DALMOSET_VERSION_NUMBER "/64";
inline constexpr const char* kIniBuild = DALMOSET_VERSION_BUILD;

// Every read and write names its section; the short forms without one mean "STANDARD", where
// most keys live. The store is shared by the window's thread and a run's worker thread (a run
// reads its settings while the window may write others, or close and reopen the file), so every
// operation holds the store's lock: reads share it, writes and the file operations take it alone.
// A read while the store is closed answers as for a missing key; nothing a caller holds points
// into the memory copy.
class SettingsStore {
public:
    SettingsStore();
    SettingsStore(const SettingsStore&) = delete;
    SettingsStore& operator=(const SettingsStore&) = delete;

    // ---- state ----
    std::string IniFileName() const;
    std::string IniFolder() const;
    bool IniIsNew() const;
    bool Aborting() const { return aborting_.load(); }
    void SetAborting(bool aborting) { aborting_.store(aborting); }
    bool IsOpen() const;
    // The memory copy, for the few callers that need more than the typed operations (the
    // settings exchange with the server, tests), under the store's lock. The visitor must not
    // call the store: the lock is not recursive.
    template <typename Visit>
    auto Inspect(Visit&& visit) const {
        std::shared_lock<std::shared_mutex> lock(mutex_);
        return std::forward<Visit>(visit)(static_cast<const IniFile&>(file_));
    }
    template <typename Visit>
    auto Change(Visit&& visit) {
        std::unique_lock<std::shared_mutex> lock(mutex_);
        return std::forward<Visit>(visit)(file_);
    }

    // ---- typed operations ----
    std::string ReadString(const std::string& section, const std::string& key) const;  // empty while aborting
    void WriteString(const std::string& section, const std::string& key, const std::string& value);
    bool ReadBool(const std::string& section, const std::string& key) const;
    void WriteBool(const std::string& section, const std::string& key, bool value);
    // 0 when missing or unreadable.
    int32_t ReadInteger(const std::string& section, const std::string& key) const;
    void WriteInteger(const std::string& section, const std::string& key, int32_t value);
    // ReadString with the first %APPDATA% and %USERPROFILE% replaced.
    std::string ReadPath(const std::string& section, const std::string& key) const;
    bool ValueExists(const std::string& section, const std::string& key) const;
    void DeleteKey(const std::string& section, const std::string& key);

    // The same in "STANDARD".
    std::string ReadString(const std::string& key) const { return ReadString(kStandardSection, key); }
    void WriteString(const std::string& key, const std::string& value) { WriteString(kStandardSection, key, value); }
    bool ReadBool(const std::string& key) const { return ReadBool(kStandardSection, key); }
    void WriteBool(const std::string& key, bool value) { WriteBool(kStandardSection, key, value); }
    int32_t ReadInteger(const std::string& key) const { return ReadInteger(kStandardSection, key); }
    void WriteInteger(const std::string& key, int32_t value) { WriteInteger(kStandardSection, key, value); }
    std::string ReadPath(const std::string& key) const { return ReadPath(kStandardSection, key); }

    // ---- files ----
    // Finds the settings folder (the working folder when it holds pelkmar.ini, else
    // %APPDATA%/Pelkmar/etc/), opens the main file and, when it says so, the per-login file.
    void OpenSettings();
    // Opens the file at the path (an existing file of that folder whose name differs only in
    // case is taken instead), stamps it, validates the default rectangle, seeds a new file.
    void OpenIniFile(const std::string& path);
    // Flushes and closes the current file and opens IniFolder + name.
    void SwitchIniFile(const std::string& name);
    bool FlushSettings();
    void CloseSettings();
    // Back to a store that was never opened (tests).
    void Reset();

    // ---- lists (in "STANDARD", except the recent files of a section) ----
    void LoadHistoryList(const std::string& prefix, std::vector<std::string>& list) const;
    void AddToHistoryList(const std::string& prefix, const std::string& value);
    void AddRecentFile(const std::string& section, const std::string& file);

private:
    // What OpenIniFile leaves to do once the lock is released.
    struct OpenEffects {
        bool freshColors = false;  // a file without a stamp: the new-file palette
        bool seeded = false;       // a new file: palette and desktop shortcut
    };
    // These expect the lock held alone.
    std::string ReadUnlocked(const std::string& section, const std::string& key) const;
    OpenEffects OpenUnlocked(const std::string& path);
    bool Stamp();
    void ValidateDefaultRectangle();
    void SeedNewFile();
    // False with the reason when the file cannot be written; the caller logs after the lock.
    bool FlushUnlocked(std::string* error) const;
    void ReportFlushFailure(const std::string& fileName, const std::string& error);
    void AfterOpen(const OpenEffects& effects);

    mutable std::shared_mutex mutex_;
    IniFile file_;
    bool open_ = false;
    std::string iniFileName_ = kMainIniName;
    std::string iniFolder_ = "../etc/";
    bool iniIsNew_ = false;
    std::atomic<bool> aborting_{false};
};

// The store of the run.
SettingsStore& Settings();
// A fresh store and command line, for tests.
void ResetSettingsForTests();

// Path of an existing file in the folder of `path` whose name equals its name without regard
// to case; `path` itself when it exists or when there is no such file.
std::string ResolveSettingsFileName(const std::string& path);

// ---- the operations on the store of the run (without a section: "STANDARD") ----
std::string ReadString(const std::string& key);
std::string ReadString(const std::string& section, const std::string& key);
void WriteString(const std::string& key, const std::string& value);
void WriteString(const std::string& section, const std::string& key, const std::string& value);
bool ReadBool(const std::string& key);
bool ReadBool(const std::string& section, const std::string& key);
void WriteBool(const std::string& key, bool value);
void WriteBool(const std::string& section, const std::string& key, bool value);
int32_t ReadInteger(const std::string& key);
int32_t ReadInteger(const std::string& section, const std::string& key);
void WriteInteger(const std::string& key, int32_t value);
void WriteInteger(const std::string& section, const std::string& key, int32_t value);
std::string ReadPath(const std::string& key);
void OpenSettings();
void OpenIniFile(const std::string& path);
void SwitchIniFile(const std::string& name);
bool FlushSettings();
void LoadHistoryList(const std::string& prefix, std::vector<std::string>& list);
void AddToHistoryList(const std::string& prefix, const std::string& value);
void AddRecentFile(const std::string& section, const std::string& file);
std::string IniFileName();
std::string IniFolder();
bool IniIsNew();
bool Aborting();
void SetAborting(bool aborting);

// ---- command line and start-up ----

struct CommandLine {
    bool debug = false;    // "--debug" or "-install": logging forced on
    bool install = false;  // "-install": create the suite's folder tree
    std::string caption;   // "--caption <text>": caption of the web reader
    std::string user;      // "--user <name>": user name given on the command line
};

// Reads the switches from arguments 1 to the last (argument 0 is the program). A switch that
// takes a value takes the next argument even when that is a switch itself, which is then
// looked at too.
CommandLine ParseCommandLine(const std::vector<std::string>& args);
const CommandLine& CommandLineOptions();
void SetCommandLineOptions(const CommandLine& options);

// Extent over all monitors that the window frames use.
ScreenRect ComputeDesktopExtent(const std::vector<ScreenRect>& monitors);
ScreenRect DesktopExtent();

// Start-up stage: trace, desktop extent, command line, OpenSettings, colours, the log set-up
// and the first log lines; "-install" then creates the folder tree.
void SettingsStartup(const std::vector<std::string>& args);
// Shut-down stage: resets the one-time sign-in flag, records the per-login file, and writes
// the file back (unless aborting or read-only).
void SettingsShutdown();

}  // namespace dalmoset
