/*
 * Writes the routines file and then the events file through an object dump, recording in the
 * manifest each file's size, hash and object count plus the definitions of the objects it wrote. A
 * failure of one file is recorded and reported but does not keep the other from being tried.
 * Afterwards the triggers and views of every table the manifest holds as not failed are read and
 * recorded, so table results must be recorded before this runs.
 */
#include "object_files.h"

#include <vector>

#include "backup_rules.h"
#include "dump_names.h"
#include "manifest_recorder.h"
#include "object_dump.h"

namespace dalmoset::backup {

namespace {

// Reduces a stored object to the kind, name and parts the manifest keeps, taken from its sqlscript
// definition.
ManifestDefinition Recorded(const sqlscript::StoredObject& object) {
    const sqlscript::ObjectDefinition d = sqlscript::DefinitionOf(object);
    return ManifestDefinition{d.kind, d.name, d.parts};
}

}  // namespace

ObjectFilesResult BackupObjectFiles(db::Connection& connection, const std::string& sqlFolder,
                                    ManifestRecorder& manifest, const sqlscript::DumpDateText& dateText,
                                    const std::function<void(const std::string&)>& log,
                                    const std::function<void(const std::string&)>& error,
                                    const sqlscript::FileCopyFactory& copies) {
    ObjectFilesResult result;
    struct File {
        sqlscript::ObjectFileKind kind;
        const char* word;
        std::string_view stem;
    };
    for (const File& f : {File{sqlscript::ObjectFileKind::Routines, "routines", sqlscript::kRoutinesFileStem},
                          File{sqlscript::ObjectFileKind::Events, "events", sqlscript::kEventsFileStem}}) {
        // Each file is tried on its own: an exception in one iteration is caught inside it, so
        // events are still attempted after routines fail.
        const std::string path = SqlFilePath(sqlFolder, std::string(f.stem));
        log("SQL dump: " + sqlscript::CommentText(path));
        try {
            sqlscript::ObjectDump dump(&connection, f.kind);
            dump.Options.CompleteInsert = true;
            if (dateText) dump.SetDateText(dateText);
            dump.SetFileCopy(copies);
            dump.BackupToFile(path);
            // ObjectFileWritten reads the finished file back and throws if it cannot, so an
            // unreadable file lands in the catch below and counts as failed.
            result.bytes += manifest.ObjectFileWritten(f.word, path, dump.Written().size());
            // Definitions are recorded only once the file itself has been recorded as written.
            std::vector<ManifestDefinition> definitions;
            for (const auto& o : dump.Written()) definitions.push_back(Recorded(o));
            manifest.DefinitionsRead(std::move(definitions));
            ++result.written;
            log(std::to_string(dump.Written().size()) + " " + f.word + " written");
        } catch (const std::exception& e) {
            manifest.ObjectFileFailed(f.word, path, e.what());
            ++result.failed;
            error(std::string("ERROR: Backup of the ") + f.word + " failed: " + e.what());
        }
    }
    // The triggers and views live in the table files; their definitions are read here so that a
    // check can tell whether the replay made them again as they were.
    std::vector<std::string> tables;
    // Tables marked failed are left out of the trigger and view read.
    for (const ManifestTable& t : manifest.Manifest().tables)
        if (!t.failed) tables.push_back(t.table);
    try {
        std::vector<ManifestDefinition> definitions;
        for (const auto& o : sqlscript::ReadTriggers(connection, tables)) definitions.push_back(Recorded(o));
        for (const auto& o : sqlscript::ReadViews(connection, tables)) definitions.push_back(Recorded(o));
        manifest.DefinitionsRead(std::move(definitions));
    } catch (const std::exception& e) {
        // The files are whole; only the check will have less to compare.
        log(std::string("WARNING: The definitions of triggers and views were not recorded for a check: ") + e.what());
    }
    // bytes sums only the files recorded as written.
    return result;
}

}  // namespace dalmoset::backup
