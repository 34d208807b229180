// The history folder beside the SQL folder: one generation per successful backup run, each a
// folder of the run's files compressed (".sql.zst") with its own manifest. The SQL folder keeps
// its role (the latest files, plain); the history is what an administrator goes back to when a
// mistake in the data was noticed too late. On-disk layout and rules: docs/generations.md.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "backup_manifest.h"

namespace dalmoset {

class SettingsStore;

// Settings of the history ([STANDARD]).
inline constexpr const char* kHistoryKey = "SQLHistory";                    // 0: no generations; default on
inline constexpr const char* kHistoryLevelKey = "SQLHistoryLevel";          // zstd level, default 3
inline constexpr const char* kHistoryDailyKey = "SQLHistoryKeepDaily";      // default 7
inline constexpr const char* kHistoryWeeklyKey = "SQLHistoryKeepWeekly";    // default 4
inline constexpr const char* kHistoryMonthlyKey = "SQLHistoryKeepMonthly";  // default 6
inline constexpr const char* kHistoryLastKey = "SQLHistoryKeepLast";        // default 0
inline constexpr const char* kHistoryCommandKey = "SQLHistoryCommand";      // off-site hand-over; empty: none

inline constexpr const char* kVerifiedFileName = "verified";

struct HistorySettings {
    bool enabled = true;
    int level = 3;
    int daily = 7, weekly = 4, monthly = 6;
    int last = 0;  // the newest ones kept whatever their day, for runs several times a day
    std::string command;
};
HistorySettings ReadHistorySettings(const SettingsStore& settings);

// "/srv/b/Backup_SQL/" -> "/srv/b/Backup_SQL-history/"; empty for a folder text with no name of
// its own (the root).
std::string HistoryFolder(const std::string& sqlFolderText);

// A generation's name from its run's start (ISO 8601 UTC, as the manifest records it):
// "2026-12-14T03-46-55Z". Names sort as the runs followed each other.
std::string GenerationNameFor(const std::string& startedUtc);
// The name for a new generation: from the clock when that sorts after every existing one;
// otherwise (a second run in the same second, a clock set back) the newest existing name with a
// counter, "...Z-000001", which sorts after it.
std::string NextGenerationName(const std::string& fromClock, const std::vector<std::string>& existing);
bool IsGenerationName(const std::string& name);

struct GenerationInfo {
    std::string name;
    std::string folder;  // with a trailing separator
    bool damaged = false;
    std::string damage;  // why, for a damaged one
    std::optional<BackupManifest> manifest;
    int tables = 0;
    uint64_t bytes = 0;     // of its files
    uint64_t ownBytes = 0;  // of the files no other generation shares (hard links)
    bool verified = false;
    std::string verifiedText;  // the mark's line
};

// Every generation of the folder, oldest first. A folder whose manifest is missing, unreadable,
// not for this generation, or names a stored file that is missing or of another size is listed
// as damaged.
std::vector<GenerationInfo> ListGenerations(const std::string& historyFolder);

// Which generations a retention rule lets go, oldest first: of the good ones, the `last` newest,
// and the newest of each of the last `daily` days, `weekly` ISO weeks and `monthly` months (UTC) that have one are
// kept, and the newest good one always. A damaged generation is never let go and holds no place: it never costs a good
// one its place.
std::vector<std::string> GenerationsToPrune(const std::vector<GenerationInfo>& generations,
                                            const HistorySettings& rule);

// Writes the mark that a check proved the generation; false with the reason.
bool MarkGenerationVerified(const std::string& folder, const std::string& verdict, std::string* error);

// Removes a folder and everything in it; false with the reason (what could be removed is gone).
bool RemoveTree(const std::string& path, std::string* error);

}  // namespace dalmoset
