// The users' settings on the directory server (table userparameters): parameters an administrator
// sets for a company, a user, a machine or a user on a machine, merged at every sign-in; and the
// exchange that copies all local settings to the server and back.
#pragma once

#include <string>
#include <vector>

namespace dalmoset {

// Merges the parameter rows into the open settings file, the most specific scope last, and
// closes the connection window.
void RetrieveUserParameters();
// Replaces the settings file with the company's shared file when there is one, then applies the
// user's own rows for this machine. True when the company file was applied.
bool DownloadSettings();
void DownloadUserSettings();
// Stores every key of the settings file as a row for this company, machine and user, and the
// file itself as the company's shared file (without passwords). True when finished.
bool UploadSettings();
void UploadUserSettings();

// One line of a settings file as the upload sees it: a section line (name empty) or a key line.
struct SettingsLine {
    std::string category;
    std::string name;
    std::string value;
};
// A section line without its "]" files what follows under "STANDARD"; a line without "=", or with
// nothing before it, is skipped.
std::vector<SettingsLine> ParseSettingsLines(const std::vector<std::string>& lines);

// Keys that hold a secret (any name with "password" or "passwd"): kept out of the company's
// shared file, which every user of the company downloads, and never written to the log.
bool IsSecretSettingsKey(const std::string& key);
// The settings text without its secret keys.
std::string WithoutSecrets(const std::string& iniText);

}  // namespace dalmoset
