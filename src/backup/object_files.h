// The routines and events files of a backup run, written after its tables on the company
// connection, with the definitions a later check compares recorded in the manifest.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "base_dump.h"
#include "db.h"

namespace dalmoset::backup {

class ManifestRecorder;

struct ObjectFilesResult {
    int written = 0;
    int failed = 0;  // files that could not be written (each logged with its reason)
    uint64_t bytes = 0;
};

// Writes %routines.sql and %events.sql into the SQL folder (each whole or not at all, readable by
// the owner only) and records both, and the definitions of the routines, events, and of the
// triggers and views of the tables the manifest lists as written. log gets every line, error
// the lines of a failure as well; copies, when given, sees each file as it is written.
ObjectFilesResult BackupObjectFiles(db::Connection& connection, const std::string& sqlFolder,
                                    ManifestRecorder& manifest, const sqlscript::DumpDateText& dateText,
                                    const std::function<void(const std::string&)>& log,
                                    const std::function<void(const std::string&)>& error,
                                    const sqlscript::FileCopyFactory& copies = {});

}  // namespace dalmoset::backup
