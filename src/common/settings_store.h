// The settings store: one ini file per user, shared with the other programs of the suite,
// held in memory with a current section, and written back at a few known moments.
#pragma once

#include <cstdint>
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

class SettingsStore {
public:
    SettingsStore();

    // ---- state ----
    const std::string& IniFileName() const { return iniFileName_; }
    const std::string& IniFolder() const { return iniFolder_; }
    bool IniIsNew() const { return iniIsNew_; }
    bool Aborting() const { return aborting_; }
    void SetAborting(bool aborting) { aborting_ = aborting; }
    const std::string& CurrentSection() const { return section_; }
    bool IsOpen() const { return open_; }
    // The memory copy, for the few callers that need more than the typed operations
    // (the settings exchange with the server).
    IniFile& File() { return file_; }
    const IniFile& File() const { return file_; }

    // ---- typed operations on the current section ----
    std::string ReadString(const std::string& key) const;  // empty while aborting
    void WriteString(const std::string& key, const std::string& value);
    bool ReadBool(const std::string& key) const;
    void WriteBool(const std::string& key, bool value);
    int32_t ReadInteger(const std::string& key) const;  // 0 when missing or unreadable
    void WriteInteger(const std::string& key, int32_t value);
    // ReadString with the first %APPDATA% and %USERPROFILE% replaced.
    std::string ReadPath(const std::string& key) const;
    void SelectSection(const std::string& section) { section_ = section; }
    void ResetSection() { section_ = kStandardSection; }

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

    // ---- lists ----
    void LoadHistoryList(const std::string& prefix, std::vector<std::string>& list) const;
    void AddToHistoryList(const std::string& prefix, const std::string& value);
    void AddRecentFile(const std::string& section, const std::string& file);

private:
    void Stamp();
    void ValidateDefaultRectangle();
    void SeedNewFile();

    IniFile file_;
    bool open_ = false;
    std::string iniFileName_ = kMainIniName;
    std::string iniFolder_ = "../etc/";
    std::string section_ = kStandardSection;
    bool iniIsNew_ = false;
    bool aborting_ = false;
};

// The store of the run.
SettingsStore& Settings();
// A fresh store and command line, for tests.
void ResetSettingsForTests();

// Path of an existing file in the folder of `path` whose name equals its name without regard
// to case; `path` itself when it exists or when there is no such file.
std::string ResolveSettingsFileName(const std::string& path);

// ---- the operations on the store of the run ----
std::string ReadString(const std::string& key);
void WriteString(const std::string& key, const std::string& value);
bool ReadBool(const std::string& key);
void WriteBool(const std::string& key, bool value);
int32_t ReadInteger(const std::string& key);
void WriteInteger(const std::string& key, int32_t value);
std::string ReadPath(const std::string& key);
void SelectSection(const std::string& section);
void ResetSection();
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
