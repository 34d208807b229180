// Small services the whole program shares: the suite's folder layout, names of the machine and
// the user, the scramble of stored passwords, file-name cleaning, the desktop colours and the
// desktop shortcut.
#pragma once

#include <cstdint>
#include <string>

namespace dalmoset {

// ---- folders ----

// Root of the suite's local files: %APPDATA%/Pelkmar/.
std::string SuiteRootFolder();
// The folder recorded under name + "_folder" in section "FOLDERS"; a missing or vanished one is
// replaced by the default under the root (for "etc", "tmp", "log", "xml", "data", "export",
// "import"), created and recorded. Ends with a separator; empty for an unknown name with no
// setting. Flushes the settings.
std::string GetFolder(const std::string& name);
void SetFolder(const std::string& name, const std::string& path);
// Creates one folder level and logs the outcome; returns the error number, 0 on success.
int MakeFolder(const std::string& path);
// Creates every missing level of the path, each readable by its owner only (backup folders hold
// the company's data), and logs each one made; returns the error number, 0 on success.
int MakeOwnerOnlyPath(const std::string& path);
void InstallFolders();
// The home's documents folder (platform.h), else the one of setting "MineDokumenter", else "./".
std::string DocumentsFolder();

// ---- names ----
std::string ComputerName();
std::string UserDomain();
std::string WindowsLoginName();
std::string CurrentUserName();
std::string LocalIPAddress();
// "LOGIN: <login>  node: <computer>.<domain>" as the stamps and the log show it.
std::string LoginNodeText();

// ---- scrambled passwords ----
std::string Scramble(const std::string& text);
std::string Descramble(const std::string& text);

// ---- file names ----
std::string SanitizeFileName(const std::string& name);

// Shows the folder browser ("Choose folder"); the chosen folder with a trailing separator, or empty.
std::string ChooseFolder(const std::string& startFolder);

// ---- desktop colours ----

// A colour as stored: red + 256 * green + 65536 * blue.
constexpr uint32_t ColorValue(int red, int green, int blue) {
    return uint32_t(red) + 256u * uint32_t(green) + 65536u * uint32_t(blue);
}

struct DesktopColors {
    uint32_t TopPanel;
    uint32_t MenuPanel;
    uint32_t FormBackGround;
    uint32_t DetailPanel;
    uint32_t Smallpanel;
    uint32_t Frame;
    uint32_t Dialog;
    uint32_t Message;
    bool operator==(const DesktopColors&) const = default;
};

DesktopColors StandardPalette();
DesktopColors NewFilePalette();
DesktopColors& DesktopColor();  // the colours in use
void SetStandardColors();
void SetNewFileColors();

inline constexpr int kFrameBorderWidth = 2;

// ---- start-up ----

// First start-up stage: time separator, current year, the start-up trace.
void CommonStartup();
// ":" or "." as the user's long time format separates hours and minutes.
const std::string& TimeSeparator();
const std::string& CurrentYear();

// A freedesktop launcher for the program in the desktop folder; errors are ignored.
void CreateDesktopShortcut();

// Back to the state before CommonStartup (tests).
void ResetCommonServicesForTests();

}  // namespace dalmoset
