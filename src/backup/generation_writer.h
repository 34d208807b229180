// The end of a successful backup run: its SQL files kept as a new generation of the history
// folder (compressed; a file unchanged since the previous generation is a hard link to that
// one's copy), the generations the retention rule lets go removed, and the off-site command
// handed the new generation. The SQL folder itself is only read.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "generations.h"

namespace dalmoset::backup {

struct GenerationOutcome {
    bool ok = false;
    std::string error;   // why no generation was kept
    std::string name;    // of the new generation
    std::string folder;  // with a trailing separator
    int compressed = 0;  // files compressed anew
    int linked = 0;      // files linked to the previous generation's copy
    uint64_t newBytes = 0;
};

// Writes the generation of the SQL folder's manifest and files into historyFolder: in a hidden
// folder first, renamed into place once every file and the manifest are on the disc. On any
// failure (a full disk, say) that folder is removed and nothing else changes.
GenerationOutcome WriteGeneration(const std::string& sqlFolder, const std::string& historyFolder, int level);

// Removes what the rule lets go; returns the names removed. Each removal and each damaged
// generation left alone is logged.
std::vector<std::string> PruneGenerations(const std::string& historyFolder, const HistorySettings& rule,
                                          const std::function<void(const std::string&)>& log);

struct OffsiteOutcome {
    bool ok = false;
    int exitCode = -1;
    std::string summary;  // "ok" or "failed: ..."
};

// Runs the off-site command (through /bin/sh, with the generation's folder as its argument and
// DALMOSET_DATABASE, DALMOSET_GENERATION, DALMOSET_GENERATION_FOLDER, DALMOSET_MANIFEST in its
// environment); every line of its output goes to log.
// A stop asked for meanwhile ends the command (SIGTERM, SIGKILL after 10 seconds) and fails it:
// a hung upload must not hold the run, and its folders' lock, for ever.
OffsiteOutcome RunOffsiteCommand(const std::string& command, const std::string& database,
                                 const GenerationOutcome& generation,
                                 const std::function<void(const std::string&)>& log,
                                 const std::function<bool()>& stopped = {});

}  // namespace dalmoset::backup
