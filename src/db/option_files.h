// MariaDB's option files, read as the stock client tools read them: /etc/my.cnf,
// /etc/mysql/my.cnf (with its !include and !includedir), then ~/.my.cnf; --defaults-file reads one
// file instead, --defaults-extra-file one more before ~/.my.cnf, --no-defaults none. Only the
// connection options are taken: host, port, user, password, socket and database.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace dalmoset::db {

// Which option files a run reads, as its command line says.
struct OptionFileChoice {
    bool noDefaults = false;
    std::string defaultsFile;       // only this file
    std::string defaultsExtraFile;  // read after the global files, before ~/.my.cnf
};

struct ClientOptions {
    std::optional<std::string> host;
    std::optional<unsigned int> port;
    std::optional<std::string> user;
    std::optional<std::string> password;
    std::optional<std::string> socket;
    std::optional<std::string> database;
    std::vector<std::string> filesRead;  // in the order read, includes too
    std::vector<std::string> warnings;   // files skipped, lines not understood
    std::string error;                   // a file the command line named cannot be read

    bool Any() const { return host || port || user || password || socket || database; }
};

// The groups this program reads, in no order of their own: within the files the last value
// given wins, as for the stock tools.
const std::vector<std::string>& ProgramOptionGroups();

// The files read when the command line names none; home is $HOME.
std::vector<std::string> DefaultOptionFiles(const std::string& home);

// Reads one file into options (its groups among `groups`); a missing file is no error.
void ReadOptionFile(const std::string& path, const std::vector<std::string>& groups, ClientOptions& options);

// Reads the files the choice names.
ClientOptions ReadClientOptions(const OptionFileChoice& choice, const std::vector<std::string>& groups,
                                const std::string& home);

}  // namespace dalmoset::db
