/*
 * Decides which SQL files of a folder or history generation a restore replays, and what to report
 * about the rest. HasBackupHeaderText checks the first lines of a file against the dump writer's
 * header. SelectRestoreFiles applies that check to every listed stem before it reads the folder's
 * manifest. With a readable manifest, each file is matched by file name against the manifest's
 * tables and object files, and unmatched files on either side become warnings or lines of missing.
 * SelectGenerationFiles relies on the generation's manifest alone and checks only that each stored
 * file exists.
 */
#include "restore_selection.h"

#include <QDateTime>
#include <QFileInfo>
#include <QString>

#include <algorithm>
#include <fstream>
#include <map>

#include "backup_manifest.h"
#include "compressed_file.h"
#include "dump_names.h"
#include "platform.h"
#include "restore_run.h"
#include "script_scan.h"
#include "translation.h"

namespace dalmoset::restore {

namespace {

// The header lines of a backup file, in order; the dump writer's first line is shared with the
// scanner, the others are its fixed words.
constexpr std::string_view kHeaderLines[] = {
    "-- MySQL server version: ",
    "-- MySQL client version: ",
    "-- Script date ",
};

// One line of head from pos: its text without the line end; false when no line end follows
// (a header line never fills the bytes read).
bool NextLine(std::string_view head, size_t& pos, std::string_view& line) {
    const size_t end = head.find('\n', pos);
    if (end == std::string_view::npos) return false;
    line = head.substr(pos, end - pos);
    // A CR before the LF is dropped, so files with CR LF and LF line ends compare alike.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // pos moves past the LF, so the next call starts on the following line.
    pos = end + 1;
    return true;
}

// The file's modification time as yyyy-MM-dd HH:mm:ss, used in warnings to tell the user how old a
// restored copy is.
std::string FileDate(const std::string& path) {
    return QFileInfo(QString::fromStdString(path)).lastModified().toString("yyyy-MM-dd HH:mm:ss").toStdString();
}

}  // namespace

bool HasBackupHeaderText(std::string_view head) {
    // The optional byte-order mark is skipped so the first line is compared from its text.
    if (head.starts_with("\xEF\xBB\xBF")) head.remove_prefix(3);
    size_t pos = 0;
    std::string_view line;
    // A head without one complete line, such as an empty file, is not ours.
    if (!NextLine(head, pos, line)) return false;
    const std::string_view first = sqlscript::kDumpHeaderStart;
    // The first line must begin with the shared dump header start and carry more text after it; a
    // line that is exactly that start fails.
    if (!line.starts_with(first) || line.size() == first.size()) return false;
    for (std::string_view start : kHeaderLines)
        if (!NextLine(head, pos, line) || !line.starts_with(start)) return false;
    // Reached only when all four lines matched in order; a missing line end or any line between
    // them fails earlier.
    return true;
}

bool HasBackupHeader(const std::string& path) {
    // The header is a few short lines; a server version text is never this long.
    return HasBackupHeaderText(sqlscript::ReadScriptHead(path, 4096));
}

// Every stem is checked for the header before the manifest is read, since both the branch without
// a manifest and the branch with one need to know which files are ours.
RestoreSelection SelectRestoreFiles(const std::string& folderText, const std::vector<std::string>& stems,
                                    bool allFiles) {
    RestoreSelection selection;
    struct Candidate {
        std::string stem, file, path;
        bool ours = false;
    };
    std::vector<Candidate> candidates;
    bool anyOurs = false;
    for (const std::string& stem : stems) {
        Candidate c;
        c.stem = stem;
        c.path = SqlFilePath(folderText, stem);
        c.file = ExtractFileName(c.path);
        c.ours = HasBackupHeader(c.path);
        anyOurs = anyOurs || c.ours;
        candidates.push_back(std::move(c));
    }
    // The warning for a file without the header; such a file is never added to files, so the run
    // never sees it.
    auto leaveOutForeign = [&](const Candidate& c) {
        selection.warnings.push_back(c.file +
                                     " does not begin with the header of this program's backup files: it is no "
                                     "backup file (a document or another tool's script?) and is not replayed");
    };

    const std::string manifestPath = ManifestPath(folderText);
    std::string error;
    const std::optional<BackupManifest> manifest =
        FileExists(manifestPath) ? ReadManifest(manifestPath, &error) : std::nullopt;
    if (!manifest) {
        if (FileExists(manifestPath)) {
            // A folder of ours all the same: foreign scripts never run among its files.
            selection.warnings.push_back("The manifest " + manifestPath + " cannot be read (" + error +
                                         "): the files with this program's header are restored");
            // Setting anyOurs sends this case down the branch that keeps only files with the
            // header; if none has it, files ends up empty.
            anyOurs = true;
        }
        if (!anyOurs) {
            // foreignScripts is set only when there is at least one file; an empty folder yields
            // an empty selection with both flags false.
            selection.foreignScripts = !candidates.empty();
            for (const Candidate& c : candidates) selection.files.push_back({c.stem, true});
            return selection;
        }
        for (const Candidate& c : candidates) {
            if (c.ours) selection.files.push_back({c.stem, true});
            else leaveOutForeign(c);
        }
        return selection;
    }

    selection.hasManifest = true;
    // By file name; a run writes each file once.
    struct Entry {
        std::string what;  // "table x", "the routines file", ...
        bool failed = false;
        std::string reason;
        bool seen = false;
    };
    std::map<std::string, Entry> entries;
    // Tables go in first and object files after, so an object file with a table's file name
    // replaces that entry; every entry starts unseen.
    for (const ManifestTable& t : manifest->tables) entries[t.file] = {"table " + t.table, t.failed, t.reason};
    for (const ManifestObjectFile& f : manifest->objectFiles)
        entries[f.file] = {f.kind == "events" ? "the events" : "the stored procedures and functions", f.failed,
                           f.reason};

    for (const Candidate& c : candidates) {
        // Candidates match entries by exact file name, not by stem.
        auto it = entries.find(c.file);
        if (it == entries.end()) {
            // A file the manifest does not list is, in the order of these checks: left out when it
            // lacks the header; ticked with a dated warning when the last run was interrupted;
            // ticked when allFiles is set; otherwise kept in the list but unticked, so the user
            // can still tick it.
            if (!c.ours) {
                leaveOutForeign(c);
            } else if (manifest->interrupted) {
                // The stopped run may simply not have reached this table: its older file is the
                // newest copy there is.
                selection.files.push_back({c.stem, true});
                selection.warnings.push_back(
                    Tr("restore", "The last backup was stopped before %1; it is restored from its older file of %2")
                        .arg(c.file)
                        .arg(FileDate(c.path)));
            } else if (allFiles) {
                selection.files.push_back({c.stem, true});
                selection.warnings.push_back(
                    Tr("restore", "%1 is not part of the last backup; restored because of --all-files").arg(c.file));
            } else {
                selection.files.push_back({c.stem, false});
                selection.warnings.push_back(Tr("restore",
                                                "%1 is not part of the last backup (a table dropped since?): left "
                                                "out; --all-files restores it too")
                                                 .arg(c.file));
            }
            continue;
        }
        Entry& e = it->second;
        e.seen = true;
        // A listed file that lost the header goes to missing rather than to the warnings, which
        // makes the run a failed one.
        if (!c.ours) {
            selection.missing.push_back(c.file + " (" + e.what +
                                        ") does not begin with the header of this program's backup files: it was "
                                        "changed after the backup and is not replayed");
            continue;
        }
        selection.files.push_back({c.stem, true});
        // A table the last backup failed on is still restored from its older file; the warning
        // names the reason only when there is one, then the file and its date.
        if (e.failed)
            selection.warnings.push_back("The last backup did not save " + e.what +
                                         (e.reason.empty() ? std::string() : " (" + e.reason + ")") +
                                         ": it is restored from its older file " + c.file + " of " + FileDate(c.path));
    }
    // Entries no candidate matched are walked in file-name order, since the map is sorted; each
    // becomes a line of missing, worded by whether the backup failed on it.
    for (const auto& [file, e] : entries) {
        if (e.seen) continue;
        if (e.failed)
            selection.missing.push_back("The last backup did not save " + e.what + " and there is no older file " +
                                        file + ": it cannot be restored");
        else selection.missing.push_back(file + " (" + e.what + ") of the last backup is missing from the folder");
    }
    return selection;
}

std::string EntryDisplayName(const std::string& stem) {
    // Two spaces separate the stem from what the file holds; any other stem is shown as it is.
    if (stem == sqlscript::kRoutinesFileStem) return stem + "  (stored procedures and functions)";
    if (stem == sqlscript::kEventsFileStem) return stem + "  (events)";
    return stem;
}

RestoreSelection SelectGenerationFiles(const std::string& generationFolder) {
    RestoreSelection selection;
    std::string error;
    // Unlike SelectRestoreFiles, this does not check first whether the manifest exists: a
    // generation without a readable manifest restores nothing.
    const auto manifest = ReadManifest(ManifestPath(generationFolder), &error);
    if (!manifest) {
        selection.warnings.push_back("The generation's manifest cannot be read (" + error + "): nothing is restored");
        return selection;
    }
    selection.hasManifest = true;
    std::vector<std::string> stems;
    // take records a file only if its stored copy exists in the generation folder; entries the run
    // failed on are skipped before take and get no line in missing.
    auto take = [&](const std::string& file, const std::string& stored) {
        if (!FileExists(generationFolder + stored)) {
            selection.missing.push_back(stored + " is missing from the generation");
            return;
        }
        // The last four characters are cut to get the stem: "orders.sql" gives "orders"; a name of
        // four characters or fewer is kept whole.
        stems.push_back(file.size() > 4 ? file.substr(0, file.size() - 4) : file);
    };
    for (const ManifestTable& t : manifest->tables)
        if (!t.failed) take(t.file, t.stored);
    for (const ManifestObjectFile& f : manifest->objectFiles)
        if (!f.failed) take(f.file, f.stored);
    // Sorted with CompareFileNames so the list follows folder-listing order rather than the
    // manifest's order.
    std::sort(stems.begin(), stems.end(),
              [](const std::string& a, const std::string& b) { return CompareFileNames(a, b) < 0; });
    // Files come only from the manifest, so every one is ticked.
    for (const std::string& stem : stems) selection.files.push_back({stem, true});
    return selection;
}

}  // namespace dalmoset::restore
