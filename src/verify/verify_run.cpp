#include "verify_run.h"

#include <sys/stat.h>

#include <QString>
#include <algorithm>
#include <map>
#include <set>

#include "backup_manifest.h"
#include "backup_rules.h"
#include "compressed_file.h"
#include "content_digest.h"
#include "dump_names.h"
#include "object_dump.h"
#include "platform.h"
#include "restore_run.h"
#include "translation.h"

namespace dalmoset::verify {

namespace {

bool SameNameNoCase(const std::string& a, const std::string& b) {
    return QString::fromStdString(a).compare(QString::fromStdString(b), Qt::CaseInsensitive) == 0;
}

bool IsServerDatabase(const std::string& name) {
    for (const char* own : {"mysql", "information_schema", "performance_schema", "sys"})
        if (SameNameNoCase(name, own)) return true;
    return false;
}

// What a file on disc says against its manifest entry; empty when it matches.
std::string FileDifference(const std::string& path, uint64_t size, const std::string& sha256) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return "file missing: " + path;
    if (!S_ISREG(st.st_mode)) return "not a plain file: " + path;
    const auto actual = static_cast<uint64_t>(st.st_size);
    if (actual < size) return "file cut: " + std::to_string(actual) + " of " + std::to_string(size) + " bytes";
    if (actual != size)
        return "file changed: " + std::to_string(actual) + " bytes, the backup wrote " + std::to_string(size);
    std::string error;
    const auto hash = FileSha256(path, nullptr, &error);
    if (!hash) return "file unreadable: " + error;
    if (*hash != sha256) return "file changed: its SHA-256 differs from the backup's";
    return {};
}

bool ScratchExists(db::Connection& c, const std::string& name) {
    db::Result r =
        c.query("SELECT SCHEMA_NAME FROM information_schema.SCHEMATA WHERE SCHEMA_NAME = " + c.quoteString(name));
    return r.next();
}

bool ScratchIsMarked(db::Connection& c, const std::string& name) {
    db::Result r =
        c.query("SELECT TABLE_NAME FROM information_schema.TABLES WHERE TABLE_SCHEMA = " + c.quoteString(name) +
                " AND TABLE_NAME = " + c.quoteString(kScratchMarkTable));
    return r.next();
}

// "BASE TABLE", "VIEW", ...; empty when there is no such table.
std::string TableType(db::Connection& c, const std::string& database, const std::string& table) {
    db::Result r =
        c.query("SELECT TABLE_TYPE FROM information_schema.TABLES WHERE TABLE_SCHEMA = " + c.quoteString(database) +
                " AND TABLE_NAME = " + c.quoteString(table));
    return r.next() ? r.text(0) : std::string();
}

// Drops the scratch database when it goes out of scope, also after an error or a stop.
class ScratchGuard {
public:
    ScratchGuard(db::Connection& c, std::string name, bool keep, std::function<void(const std::string&)> log)
        : c_(c), name_(std::move(name)), keep_(keep), log_(std::move(log)) {}
    ~ScratchGuard() {
        if (!made_) return;
        if (keep_) {
            log_(Tr("verify", "The scratch database %1 is kept.").arg(name_));
            return;
        }
        try {
            c_.execute("DROP DATABASE " + db::Connection::quoteIdentifier(name_));
        } catch (const std::exception& e) {
            log_(Tr("verify", "WARNING: The scratch database %1 could not be dropped: %2").arg(name_).arg(e.what()));
        }
    }
    void Made() { made_ = true; }

private:
    db::Connection& c_;
    std::string name_;
    bool keep_;
    std::function<void(const std::string&)> log_;
    bool made_ = false;
};

// Server errors that mean the account lacks a privilege (a DEFINER it may not name, no CREATE
// or ALTER on the scratch database, ...): the replay then proves nothing either way.
bool IsPrivilegeRefusal(unsigned code) {
    switch (code) {
    case 1044:  // access denied to the database
    case 1142:  // command denied on a table
    case 1143:  // command denied on a column
    case 1227:  // needs SUPER / SET USER and the like
    case 1370:  // command denied on a routine
    case 1419:  // routines with binary logging need SUPER
        return true;
    default:
        return false;
    }
}

std::string StemOf(const std::string& file) {
    return file.size() > 4 && file.compare(file.size() - 4, 4, ".sql") == 0 ? file.substr(0, file.size() - 4) : file;
}

}  // namespace

bool VerifyOptionsFromArguments(const std::vector<std::string>& args, VerifyOptions* options, std::string* error) {
    for (size_t i = 2; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--keep") {
            options->keep = true;
        } else if (a == "--into") {
            if (i + 1 >= args.size() || args[i + 1].empty() || args[i + 1].rfind("--", 0) == 0) {
                if (error) *error = "--into needs the name of the scratch database";
                return false;
            }
            options->scratchDatabase = args[++i];
        } else if (a == "--generation") {
            if (i + 1 >= args.size() || args[i + 1].empty() || args[i + 1].rfind("--", 0) == 0) {
                if (error) *error = "--generation needs the name of a generation (\"dalmoset-backup generations\")";
                return false;
            }
            options->generation = args[++i];
        } else if (a.rfind("--generation=", 0) == 0) {
            options->generation = a.substr(13);
            if (options->generation.empty()) {
                if (error) *error = "--generation needs the name of a generation (\"dalmoset-backup generations\")";
                return false;
            }
        } else if (a.rfind("--into=", 0) == 0) {
            options->scratchDatabase = a.substr(7);
            if (options->scratchDatabase.empty()) {
                if (error) *error = "--into needs the name of the scratch database";
                return false;
            }
        }
    }
    return true;
}

int VerifyResult::TablesEqual() const {
    return static_cast<int>(std::count_if(tables.begin(), tables.end(), [](const VerifyItem& i) { return i.equal; }));
}

int VerifyResult::DocumentsEqual() const {
    return static_cast<int>(
        std::count_if(documents.begin(), documents.end(), [](const VerifyItem& i) { return i.equal; }));
}

int VerifyResult::ObjectsEqual() const {
    return static_cast<int>(std::count_if(objects.begin(), objects.end(), [](const VerifyItem& i) { return i.equal; }));
}

bool VerifyResult::AllEqual() const {
    return ran && !interrupted && TablesEqual() == static_cast<int>(tables.size()) &&
           DocumentsEqual() == static_cast<int>(documents.size()) && ObjectsEqual() == static_cast<int>(objects.size());
}

int VerifyResult::ExitCode() const {
    if (!ran) return kVerifyCouldNotRun;
    return AllEqual() ? kVerifyEqual : kVerifyDifference;
}

std::string VerifyResult::Verdict() const {
    if (!ran) return "verify: not done: " + error;
    std::string text = "verify: " + std::to_string(TablesEqual()) + " of " + std::to_string(tables.size()) +
                       " tables equal, " + std::to_string(DocumentsEqual()) + " of " +
                       std::to_string(documents.size()) + " documents equal";
    if (!objects.empty())
        text += ", " + std::to_string(ObjectsEqual()) + " of " + std::to_string(objects.size()) + " definitions equal";
    if (interrupted) text += ", but the backup run was interrupted before its last table";
    return text;
}

std::vector<std::string> VerifyResult::Lines(bool differencesOnly, bool english) const {
    std::vector<std::string> lines;
    auto add = [&](const Tr& line) { lines.push_back(english ? line.english() : line.str()); };
    for (const auto& t : tables) {
        // A check that was not made proves no table; only what it found wrong by then is named.
        if (!ran && (t.equal || t.detail.empty())) continue;
        if (t.equal || t.detail == kNotChecked) {
            if (!differencesOnly) add(Tr("verify", "table %1: %2").arg(t.name).arg(t.detail));
        } else {
            add(Tr("verify", "table %1: DIFFERENT: %2").arg(t.name).arg(t.detail));
        }
    }
    for (const auto& d : documents)
        if (!d.equal) add(Tr("verify", "document %1: DIFFERENT: %2").arg(d.name).arg(d.detail));
    for (const auto& o : objects)
        if (!o.equal) add(Tr("verify", "%1: DIFFERENT: %2").arg(o.name).arg(o.detail));
    if (!differencesOnly)
        for (const auto& n : notes) add(Tr("verify", "note: %1").arg(n));
    return lines;
}

void VerifyRun::Log(const std::string& text) const {
    if (hooks_.log) hooks_.log(text);
}

void VerifyRun::Step(const std::string& what) {
    ++done_;
    if (hooks_.progress) hooks_.progress(done_, total_, what);
}

bool VerifyRun::Stopped() { return stop_.Requested(); }

VerifyResult VerifyRun::Run(const db::ConnectParams& server, const std::string& sqlFolder,
                            const std::string& documentFolder, const VerifyOptions& options) {
    VerifyResult result;
    done_ = 0;
    auto finish = [&](const std::string& error) {
        if (!error.empty()) {
            result.ran = false;
            result.error = error;
            Log(Tr("verify", "ERROR: %1").arg(error));
            // What a stop or an error left unchecked is no difference.
            for (VerifyItem& item : result.tables)
                if (!item.equal && item.detail.empty()) item.detail = kNotChecked;
        }
        return result;
    };

    // ---- the manifest ----
    if (sqlFolder.empty()) return finish("no SQL folder is set");
    const std::string manifestPath = ManifestPath(sqlFolder);
    std::string error;
    const auto manifest = ReadManifest(manifestPath, &error);
    if (!manifest)
        return finish("no backup manifest to check against (" + error + "); a backup run of this version writes one");
    result.database = manifest->database;
    result.interrupted = manifest->interrupted;
    if (manifest->digestAlgorithm != sqlscript::kContentDigestAlgorithm)
        return finish("the manifest's content digest \"" + manifest->digestAlgorithm + "\" is not known here");
    const std::string folder = ExtractFilePath(manifestPath);
    Log(Tr("verify", "Verifying the backup of %1 from %2 in %3")
            .arg(manifest->database)
            .arg(manifest->started)
            .arg(folder));

    // ---- the scratch database: never the live one ----
    std::string scratch = options.scratchDatabase;
    if (scratch.empty()) scratch = manifest->database + "_verify";
    result.scratchDatabase = scratch;
    if (SameNameNoCase(scratch, manifest->database) || SameNameNoCase(scratch, server.database))
        return finish("the scratch database " + scratch + " is the backed-up database; choose another with --into");
    if (IsServerDatabase(scratch)) return finish("the scratch database cannot be the server's own " + scratch);
    if (scratch.size() > 64) return finish("the scratch database name " + scratch + " is longer than 64 characters");

    const int tableCount = static_cast<int>(manifest->tables.size());
    total_ = 3 * tableCount + static_cast<int>(manifest->documents.size()) + 2;

    // ---- files against the manifest ----
    // Keyed by the file's name without ".sql": a table whose name cannot be a file name has a
    // mapped file name, and the restore lists the folder by file names.
    const auto stem = [](const ManifestTable& t) {
        return t.file.size() > 4 && t.file.compare(t.file.size() - 4, 4, ".sql") == 0
                   ? t.file.substr(0, t.file.size() - 4)
                   : t.file;
    };
    // In a generation the compressed copies are what the check holds against the manifest; the
    // replay's checksum and the rows prove what they hold.
    const bool generation = !options.generation.empty();
    const std::string suffix = generation ? sqlscript::kCompressedSuffix : "";
    auto storedDifference = [&](const std::string& file, const std::string& stored, uint64_t size,
                                const std::string& sha256, uint64_t storedSize, const std::string& storedSha256) {
        if (!generation) return FileDifference(folder + file, size, sha256);
        if (stored.empty()) return "the generation's manifest names no stored file for " + file;
        return FileDifference(folder + stored, storedSize, storedSha256);
    };
    std::map<std::string, size_t> replayIndex;  // file stem -> index in result.tables, for the good files
    for (const ManifestTable& t : manifest->tables) {
        VerifyItem item;
        item.name = t.table;
        if (t.failed) {
            item.detail = "the backup of this table failed: " + t.reason;
        } else {
            item.detail = storedDifference(t.file, t.stored, t.size, t.sha256, t.storedSize, t.storedSha256);
            result.bytesChecked += generation ? t.storedSize : t.size;
            // Only a file that is what the backup wrote is replayed; the others are already named.
            if (item.detail.empty()) replayIndex[stem(t)] = result.tables.size();
        }
        result.tables.push_back(item);
        Step("file " + t.file);
        if (Stopped()) return finish("stopped");
    }
    for (const ManifestDocument& d : manifest->documents) {
        VerifyItem item;
        item.name = d.file;
        if (d.failed) {
            item.detail = "the backup did not save this document: " + d.reason;
        } else {
            item.detail = FileDifference(documentFolder + d.file, d.size, d.sha256);
            result.bytesChecked += d.size;
            item.equal = item.detail.empty();
            if (item.equal) item.detail = "equal";
        }
        result.documents.push_back(item);
        Step("document " + d.file);
        if (Stopped()) return finish("stopped");
    }
    // The routines and events files are replayed only when they are what the backup wrote.
    std::string routinesStem, eventsStem;
    for (const ManifestObjectFile& f : manifest->objectFiles) {
        std::string detail;
        if (f.failed) {
            detail = "the backup of the " + f.kind + " failed: " + f.reason;
        } else {
            detail = storedDifference(f.file, f.stored, f.size, f.sha256, f.storedSize, f.storedSha256);
            result.bytesChecked += generation ? f.storedSize : f.size;
        }
        if (!detail.empty()) result.objects.push_back({"file " + f.file, false, detail});
        else if (f.kind == "events") eventsStem = StemOf(f.file);
        else if (f.kind == "routines") routinesStem = StemOf(f.file);
    }
    {
        // Files the restore of this folder would replay too, but which this backup did not write.
        std::set<std::string> recorded;
        for (const ManifestTable& t : manifest->tables) recorded.insert(stem(t));
        for (const ManifestObjectFile& f : manifest->objectFiles) recorded.insert(StemOf(f.file));
        for (const std::string& name : restore::ListSqlTables(sqlFolder))
            if (!recorded.count(name))
                result.notes.push_back(ExtractFileName(SqlFilePath(sqlFolder, name)) +
                                       " is not part of this backup (left from an earlier run?)");
    }

    // ---- replay into the scratch database ----
    db::Connection admin;
    db::ConnectParams adminParams = server;
    adminParams.database.clear();
    try {
        admin.connect(adminParams);
    } catch (const std::exception& e) {
        return finish(std::string("no connection to the server: ") + e.what());
    }
    const std::string quotedScratch = db::Connection::quoteIdentifier(scratch);
    ScratchGuard guard(admin, scratch, options.keep, [this](const std::string& t) { Log(t); });
    try {
        if (ScratchExists(admin, scratch)) {
            if (!ScratchIsMarked(admin, scratch))
                return finish(
                    "the database " + scratch +
                    " exists and was not made by a verify run; it is left alone (choose another with --into)");
            admin.execute("DROP DATABASE " + quotedScratch);
        }
        std::string create = "CREATE DATABASE " + quotedScratch;
        db::Result defaults = admin.query(
            "SELECT DEFAULT_CHARACTER_SET_NAME, DEFAULT_COLLATION_NAME FROM information_schema.SCHEMATA "
            "WHERE SCHEMA_NAME = " +
            admin.quoteString(manifest->database));
        if (defaults.next() && !defaults.isNull(0) && !defaults.isNull(1))
            create += " CHARACTER SET " + admin.quoteString(defaults.value(0)) + " COLLATE " +
                      admin.quoteString(defaults.value(1));
        defaults.close();
        admin.execute(create);
        guard.Made();
        admin.execute("CREATE TABLE " + quotedScratch + "." + db::Connection::quoteIdentifier(kScratchMarkTable) +
                      " (made DATETIME NOT NULL)");
        admin.execute("INSERT INTO " + quotedScratch + "." + db::Connection::quoteIdentifier(kScratchMarkTable) +
                      " VALUES (NOW())");
    } catch (const std::exception& e) {
        return finish("the scratch database " + scratch + " could not be made: " + e.what());
    }
    // Making it may have waited long (a stale scratch database still open elsewhere).
    if (Stopped()) return finish("stopped");

    // The rows are read back in the session the backup read them in.
    std::string timeZone, characterSet;
    for (const ManifestTable& t : manifest->tables)
        if (!t.failed && !t.timeZone.empty()) {
            timeZone = t.timeZone;
            characterSet = t.characterSet;
            break;
        }
    db::Connection replay;
    db::ConnectParams replayParams = server;
    replayParams.database = scratch;
    if (!characterSet.empty()) replayParams.charset = characterSet;
    try {
        replay.connect(replayParams);
        if (!timeZone.empty()) replay.execute("SET time_zone = " + replay.quoteString(timeZone));
    } catch (const std::exception& e) {
        return finish("no connection to the scratch database: " + std::string(e.what()));
    }

    // The files a restore of the folder replays, in its order, by its own engine: a file it
    // would pass over is not replayed here either.
    std::vector<std::string> order;
    if (generation) {
        // A generation's manifest is its listing, in a folder listing's order.
        for (const auto& [name, index] : replayIndex) order.push_back(name);
        std::sort(order.begin(), order.end(),
                  [](const std::string& a, const std::string& b) { return restore::CompareFileNames(a, b) < 0; });
    } else {
        for (const std::string& name : restore::ListSqlTables(sqlFolder))
            if (replayIndex.count(name)) order.push_back(name);
    }
    const std::set<std::string> replayed(order.begin(), order.end());
    std::map<std::string, int> refused;  // file path -> statements the server refused
    restore::RestoreRun::Hooks restoreHooks;
    restoreHooks.connection = &replay;
    restoreHooks.dialogs = hooks_.dialogs;
    restoreHooks.log = [this](const std::string& t) { Log(t); };
    restoreHooks.stepped = [this] { Step("replay"); };
    // The restore engine reads a flag of its own between files; the token may be set from
    // another thread, so the flag is set from it here, on the check's thread.
    bool replayStopped = true;
    restoreHooks.processOneEvent = [this, &replayStopped] {
        if (Stopped()) replayStopped = true;
    };
    // A statement refused for a missing privilege makes the replay prove nothing: the check could
    // not be made, which is not a difference of the backup.
    std::string privilegeRefusal;
    restoreHooks.statementFailed = [&refused, &privilegeRefusal](const restore::StatementFailure& f) {
        ++refused[f.file];
        if (privilegeRefusal.empty() && IsPrivilegeRefusal(f.code))
            privilegeRefusal = ExtractFileName(f.file) + ": " + f.message;
    };
    auto refusedForPrivilege = [&] {
        return "the server refused the replay for a missing privilege of this account (" + privilegeRefusal +
               "); verify needs the privileges the README lists";
    };
    restore::RestoreRun::Options restoreOptions;
    restoreOptions.stopOnFileError = false;
    restoreOptions.fileSuffix = suffix;
    // Routines first: a view may call a function, and making a routine needs nothing else.
    if (!routinesStem.empty()) order.insert(order.begin(), routinesStem);
    restore::SimpleRestoreList list(order);
    const restore::RestoreCounts counts =
        restore::RestoreRun(restoreHooks, replayStopped, restoreOptions).Run(sqlFolder, list);
    if (counts.stopped || Stopped()) return finish("stopped");
    if (!privilegeRefusal.empty()) return finish(refusedForPrivilege());
    done_ = 2 * tableCount;

    // ---- every restored table through the digest ----
    // Set again even when it was set before the replay: the restore may have begun fresh sessions.
    std::string sessionZone;
    for (const ManifestTable& t : manifest->tables) {
        auto it = replayIndex.find(stem(t));
        if (it == replayIndex.end()) {
            Step("digest " + t.table);
            continue;
        }
        VerifyItem& item = result.tables[it->second];
        if (!replayed.count(stem(t))) {
            item.detail = "a restore of this folder does not replay " + t.file;
            for (const std::string& other : order)
                if (SameNameNoCase(other, stem(t)))
                    item.detail += " (its name differs only in case from " + other + ")";
            Step("digest " + t.table);
            continue;
        }
        try {
            const std::string type = TableType(replay, scratch, t.table);
            if (type.empty()) {
                item.detail = "the replay of its file made no table " + t.table;
            } else {
                if (!t.timeZone.empty() && t.timeZone != sessionZone) {
                    replay.execute("SET time_zone = " + replay.quoteString(t.timeZone));
                    sessionZone = t.timeZone;
                }
                const sqlscript::ContentDigest digest = sqlscript::DigestOfTable(replay, t.table);
                const int refusedHere = refused[SqlFilePath(sqlFolder, stem(t)) + suffix];
                if (digest.Rows() != t.rows) {
                    item.detail = "restored " + std::to_string(digest.Rows()) + " rows, the backup read " +
                                  std::to_string(t.rows);
                } else if (digest.Hex() != t.digest) {
                    item.detail = "the restored rows differ from the backed-up ones (" + std::to_string(t.rows) +
                                  " rows, content digest differs)";
                } else if (refusedHere > 0) {
                    item.detail = "rows equal, but the server refused " + std::to_string(refusedHere) +
                                  " statement(s) of its file in the replay";
                } else {
                    item.equal = true;
                    // A view's file holds no rows; it is proven by being made again.
                    item.detail = type == "VIEW" && t.rows == 0
                                      ? std::string("equal (view)")
                                      : "equal (" + std::to_string(t.rows) + (t.rows == 1 ? " row)" : " rows)");
                }
            }
        } catch (const std::exception& e) {
            item.detail = std::string("could not be read back: ") + e.what();
        }
        Step("digest " + t.table);
        if (Stopped()) return finish("stopped");
    }

    // Events last, after the rows were read: one that fires in the scratch database then changes
    // nothing that was compared.
    if (!eventsStem.empty()) {
        restore::SimpleRestoreList events(std::vector<std::string>{eventsStem});
        const restore::RestoreCounts eventCounts =
            restore::RestoreRun(restoreHooks, replayStopped, restoreOptions).Run(sqlFolder, events);
        if (eventCounts.stopped || Stopped()) return finish("stopped");
        if (!privilegeRefusal.empty()) return finish(refusedForPrivilege());
    }
    Step("events");

    // ---- every definition against the one the backup read ----
    if (!manifest->objectFiles.empty()) {
        std::vector<std::string> replayedTables;
        for (const ManifestTable& t : manifest->tables)
            if (replayIndex.count(stem(t)) && replayed.count(stem(t))) replayedTables.push_back(t.table);
        std::vector<sqlscript::StoredObject> now;
        try {
            auto append = [&now](std::vector<sqlscript::StoredObject> more) {
                for (auto& o : more) now.push_back(std::move(o));
            };
            if (!routinesStem.empty()) append(sqlscript::ReadRoutines(replay));
            if (!eventsStem.empty()) append(sqlscript::ReadEvents(replay));
            append(sqlscript::ReadTriggers(replay, replayedTables));
            append(sqlscript::ReadViews(replay, replayedTables));
        } catch (const std::exception& e) {
            return finish(std::string("the restored definitions could not be read: ") + e.what() +
                          "; verify needs the privileges the README lists");
        }
        // Which file makes an object of this kind; its kind is compared only when that file was replayed.
        auto replayedKind = [&](const std::string& kind) {
            if (kind == "EVENT") return !eventsStem.empty();
            if (kind == "TRIGGER" || kind == "VIEW") return true;
            return !routinesStem.empty();
        };
        std::map<std::pair<std::string, std::string>, sqlscript::ObjectDefinition> made;
        for (const auto& o : now) made[{o.kind, o.name}] = sqlscript::DefinitionOf(o);
        for (const ManifestDefinition& d : manifest->definitions) {
            if (!replayedKind(d.kind)) continue;
            VerifyItem item;
            item.name = sqlscript::DescribeObject(d.kind, d.name);
            auto it = made.find({d.kind, d.name});
            if (it == made.end()) {
                item.detail = "the replay did not make it";
            } else {
                item.detail =
                    sqlscript::DefinitionDifference(sqlscript::ObjectDefinition{d.kind, d.name, d.parts}, it->second);
                item.equal = item.detail.empty();
                if (item.equal) item.detail = "equal";
                made.erase(it);
            }
            result.objects.push_back(std::move(item));
        }
        // Routines and events the replay made that the backup did not read (the table files make
        // triggers and views, which the backup read only for the tables it wrote).
        for (const auto& [key, definition] : made)
            if (key.first != "TRIGGER" && key.first != "VIEW")
                result.objects.push_back({sqlscript::DescribeObject(key.first, key.second), false,
                                          "the replay made it, but the backup did not record it"});
    }
    Step("definitions");

    result.ran = true;
    return finish({});
}

}  // namespace dalmoset::verify
