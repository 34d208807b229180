// The proof of a backup: checks the SQL folder and the document folder against the manifest the
// backup left there (size and SHA-256 of every file), replays the table files with the restore
// engine into a scratch database on the same server, reads every restored table back through
// the same content digest the backup took of its rows, and compares. The live database is never
// written: the scratch database is made by the check, carries its mark, and is dropped at the
// end unless asked to keep it.
#pragma once

#include "exit_codes.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "db.h"
#include "dialogs.h"
#include "run_control.h"

namespace dalmoset::verify {

// Exit codes of "dalmoset-backup verify" beyond those of the sign-in (2 no connection,
// 3 refused).
inline constexpr int kVerifyEqual = kExitOk;
inline constexpr int kVerifyCouldNotRun = kExitFailures;   // no manifest, no folder, scratch database refused, ...
inline constexpr int kVerifyDifference = kExitDifference;  // the check ran and found a difference

// The table that marks a scratch database as one a check made (and may therefore drop).
inline constexpr const char* kScratchMarkTable = "_dalmoset_verify_scratch";

struct VerifyOptions {
    std::string scratchDatabase;  // empty: <database>_verify
    bool keep = false;            // leave the scratch database for a look afterwards
    // A generation of the history instead of the SQL folder (--generation NAME): the folder the
    // check is given is then that generation's, whose files are compressed.
    std::string generation;
};

// "verify --into NAME --keep": the words after "verify" (args[0] is the program, args[1] the
// word "verify"). False with the reason for a switch without its value.
bool VerifyOptionsFromArguments(const std::vector<std::string>& args, VerifyOptions* options, std::string* error);

// The detail of an item a stopped or failed check never reached.
inline constexpr const char* kNotChecked = "not checked";

struct VerifyItem {
    std::string name;  // table name, or document file name
    bool equal = false;
    std::string detail;  // "equal (120 rows)", "file cut: 100 of 2048 bytes", ...
};

struct VerifyResult {
    bool ran = false;  // false: the check could not be made; error says why
    std::string error;
    std::string database;  // of the manifest
    std::string scratchDatabase;
    bool interrupted = false;   // the backup run recorded a stop before its last table
    uint64_t bytesChecked = 0;  // of the files compared with the manifest
    std::vector<VerifyItem> tables;
    std::vector<VerifyItem> documents;
    // Routines, events, triggers and views (named "PROCEDURE `p`"), and the routines and events
    // files themselves where they differ from the manifest.
    std::vector<VerifyItem> objects;
    std::vector<std::string> notes;  // worth knowing, not a difference

    int TablesEqual() const;
    int DocumentsEqual() const;
    int ObjectsEqual() const;
    bool AllEqual() const;
    int ExitCode() const;
    // "verify: 12 of 12 tables equal, 5 of 5 documents equal, 7 of 7 definitions equal" (the
    // last part only where the backup recorded definitions)
    std::string Verdict() const;
    // One line per table and per differing document or definition, for the console and the mail.
    // In the locale's language unless english; differencesOnly leaves out equal tables and notes.
    std::vector<std::string> Lines(bool differencesOnly = false, bool english = false) const;
};

class VerifyRun {
public:
    struct Hooks {
        Dialogs* dialogs = nullptr;  // nullptr: CurrentDialogs()
        std::function<void(const std::string&)> log;
        // Step done of total, with what is under way.
        std::function<void(int, int, const std::string&)> progress;
    };

    // stop may be requested from any thread; the check ends after the step under way (its
    // scratch database is dropped all the same). The caller resets it before a run.
    VerifyRun(Hooks hooks, StopToken& stop) : hooks_(std::move(hooks)), stop_(stop) {}

    // server: how to reach the server (its database is the live one, never written).
    // sqlFolder and documentFolder are the folder texts the backup used.
    VerifyResult Run(const db::ConnectParams& server, const std::string& sqlFolder, const std::string& documentFolder,
                     const VerifyOptions& options);

private:
    void Log(const std::string& text) const;
    void Step(const std::string& what);
    bool Stopped();

    Hooks hooks_;
    StopToken& stop_;
    int done_ = 0;
    int total_ = 0;
};

}  // namespace dalmoset::verify
