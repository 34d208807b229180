// Which files of an SQL folder a restore replays, decided before anything is sent: the backup's
// own files, never a document or a stray script that only happens to end in ".sql".
//
// - A folder with the backup's manifest: the files that run wrote. A table that failed in that
//   run comes from its older file, with a warning naming the file's date; a file the run did not
//   write (a table dropped since) is named and left out unless allFiles asks for it.
// - A folder without a manifest, holding files of ours (they begin with the dump writer's
//   header): those files; any other ".sql" file there is named and left out.
// - A folder with neither: scripts of another tool, which the administrator chose to replay.
//   They run as they are, one after another in list order on one connection, since one may
//   create what the next needs.
#pragma once

#include <string>
#include <vector>

#include "restore_run.h"

namespace dalmoset::restore {

// Whether the file at path begins with the header block every backup file of ours begins with:
// after an optional UTF-8 byte-order mark, the lines "-- Brakmo version: ...",
// "-- MySQL server version: ...", "-- MySQL client version: ..." and "-- Script date ...", in
// that order (line ends CR LF or LF). False for a file that cannot be read.
bool HasBackupHeader(const std::string& path);
// The same rule on the first bytes of a file.
bool HasBackupHeaderText(std::string_view head);

struct RestoreSelection {
    struct File {
        std::string stem;  // the entry of the list: folder text + stem + ".sql" is the file
        bool ticked = false;
    };
    std::vector<File> files;            // in list order; left-out files are not among them
    std::vector<std::string> warnings;  // one line each, without a "WARNING: " prefix
    // Files the manifest lists that are not in the folder: the tables they hold cannot be
    // restored, which makes the run a failed one.
    std::vector<std::string> missing;
    bool hasManifest = false;
    // No manifest and no file of ours: the scripts run in list order on one connection.
    bool foreignScripts = false;
};

// Applies the rules above to the listing of folderText (the stems ListSqlFolder found, in its
// order). allFiles also ticks the files of ours that the manifest does not list.
RestoreSelection SelectRestoreFiles(const std::string& folderText, const std::vector<std::string>& stems,
                                    bool allFiles);

// The files of a generation of the history folder (compressed, listed by its manifest alone, in
// the order of a folder listing), every one ticked. A stored file that is missing is named in
// missing; a manifest that cannot be read leaves the selection empty with the reason in warnings.
RestoreSelection SelectGenerationFiles(const std::string& generationFolder);

// The text the window shows for an entry: the routines and events files say what they hold.
std::string EntryDisplayName(const std::string& stem);

}  // namespace dalmoset::restore
