// The end of a successful backup run: its SQL files kept as a new generation of the history
// folder (compressed; a file unchanged since the previous generation is a hard link to that
// one's copy), the generations the retention rule lets go removed, and the off-site command
// handed the new generation. The SQL folder itself is only read.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base_dump.h"
#include "generations.h"

namespace dalmoset::backup {

// The compressed copies of a run's files, made while the run writes them, in a folder of the
// history that becomes the generation's: a table's text is then read once, and its compression
// runs beside the dump rather than after it. A copy stands for its file only while the file is
// as it was when it was kept; WriteGeneration compresses any other file afresh, so a copy that
// failed (a full disk) costs the run nothing but the time.
class GenerationStaging {
public:
    // Up to this level zstd compresses faster than a dump writes; above it the copies would hold
    // the run (and the server's snapshot) back, and the files are compressed after the run.
    static constexpr int kHighestLevel = 4;

    // Creates the history folder when need be, clears what killed runs left there, and makes
    // the staging folder. nullptr (with the reason in *error, empty for a level above
    // kHighestLevel) when the run goes without copies.
    static std::unique_ptr<GenerationStaging> Open(const std::string& historyFolder, int level, std::string* error);
    // Removes the staging folder and its copies unless a generation took them, and the history
    // folder when Open made it and it stayed empty.
    ~GenerationStaging();
    GenerationStaging(const GenerationStaging&) = delete;
    GenerationStaging& operator=(const GenerationStaging&) = delete;

    // For the dump writers, on any thread: a copy of each file they write.
    sqlscript::FileCopyFactory Copies();
    // What went wrong on the copies' threads since the last call, for the run log.
    std::vector<std::string> TakeFaults();

    const std::string& HistoryFolder() const { return historyFolder_; }
    const std::string& Folder() const { return folder_; }  // with a trailing separator

    struct Copy {
        std::string path;  // in Folder(), named as the generation stores the file
        std::string dataSha256;
        uint64_t plainSize = 0;
        uint64_t storedSize = 0;
        // The file as it stood once it was kept.
        uint64_t device = 0, inode = 0;
        int64_t modifiedNs = 0;
    };
    // The copy of the file at sqlPath, taken out of the record; nullopt (and the copy removed)
    // when there is none or the file changed since.
    std::optional<Copy> Take(const std::string& sqlPath);
    // The folder is the generation writer's from now on.
    void Adopt() { adopted_ = true; }
    // A copy that could not be started or used, for the run log.
    void Fault(std::string text);

    // A copy whose file was kept, still ending on its own thread. At most kUnsettled such wait:
    // beyond that the writer that hands one over settles the oldest itself.
    struct Unsettled;
    static constexpr size_t kUnsettled = 2;
    void HandOver(std::unique_ptr<Unsettled> copy);

private:
    GenerationStaging() = default;
    std::unique_ptr<sqlscript::DumpCopy> CopyFor(const std::string& sqlPath);
    // Waits for the unsettled copies (of sqlPath only, when given) and records them.
    void Settle(const std::string* sqlPath = nullptr);
    void Record(Unsettled& copy);

    std::string historyFolder_, folder_;
    int level_ = 3;
    bool madeHistory_ = false;
    bool adopted_ = false;
    std::mutex mutex_;  // guards copies_, faults_ and unsettled_ between the writers' threads
    std::map<std::string, Copy> copies_;
    std::vector<std::string> faults_;
    std::deque<std::unique_ptr<Unsettled>> unsettled_;
};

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
// failure (a full disk, say) that folder is removed and nothing else changes. With staging (of
// the same history folder), its folder becomes the generation's and its copies are used.
GenerationOutcome WriteGeneration(const std::string& sqlFolder, const std::string& historyFolder, int level,
                                  GenerationStaging* staging = nullptr);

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
