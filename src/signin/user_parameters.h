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

// Keys that hold a secret, scrambled or not (any name with "password", "passwd", "passord",
// "secret" or "token"): never uploaded to the directory, whose rows and company file every client
// of every company can read with the one shared directory account, and never written to the log.
bool IsSecretSettingsKey(const std::string& key);
// The settings text without its secret keys.
std::string WithoutSecrets(const std::string& iniText);

// Keys that the directory never sets here, neither by parameter rows nor by the company file:
// they say where the sign-in, the updates and the trust in servers come from, which program
// runs, or who is an administrator, and every client can write those rows.
bool IsProtectedSettingsKey(const std::string& key);

}  // namespace dalmoset
