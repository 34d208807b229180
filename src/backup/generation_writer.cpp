/*
 * Turns a finished run's SQL folder into a new generation of the history folder, optionally
 * reusing compressed copies made while the dump was written. GenerationStaging hands the dump
 * writers a StagedCopy per file; each copy compresses and hashes on its own thread, is handed over
 * once the file is kept, and is settled (joined and recorded) lazily, at most kUnsettled waiting.
 * WriteGeneration then takes each recorded copy if the SQL file is still as it was when kept,
 * otherwise compresses afresh, hard-links files whose text matches the newest good generation, and
 * renames the hidden folder into place. PruneGenerations and RunOffsiteCommand run after it on the
 * finished generation.
 */
#include "generation_writer.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <utility>

#include "backup_manifest.h"
#include "compressed_file.h"
#include "dump_buffer.h"
#include "errors.h"
#include "platform.h"

namespace dalmoset::backup {

namespace {

// Flushes the folder's own entries so that a created or renamed entry in it reaches the disc; a
// folder that cannot be opened is passed over silently.
void SyncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// A stored copy of the previous generation that a new one may share.
struct Previous {
    // Filled from a manifest entry of the newest undamaged generation; path points at the stored
    // copy inside that generation's folder, and the hashes are compared before it is linked.
    std::string path, dataSha256, sha256, storedSha256;
    uint64_t size = 0, storedSize = 0;
};

// The header line that differs between two runs of the same table.
constexpr const char* kDateLine = "-- Script date ";

// Both a run's staging folder and a generation written without staging start with this prefix, so
// ClearLeftovers finds either kind once a run that made it has died.
constexpr const char* kPartialPrefix = ".partial-";
// A run's staging folder: ".partial-run-<process id>-<random>".
constexpr const char* kStagingPrefix = ".partial-run-";

// The staging folder of a run that is still under way (a window's run beside a scheduled one).
bool StagingOfALiveRun(const QString& entry) {
    // Only staging folders carry a process id; a plain ".partial-<name>" folder is never treated
    // as live.
    if (!entry.startsWith(kStagingPrefix)) return false;
    bool number = false;
    // For ".partial-run-4321-Ab12Cd" the text after the prefix is "4321-Ab12Cd" and its first '-'
    // section gives 4321; anything unparsable sets number to false.
    const long pid = entry.mid(static_cast<qsizetype>(std::strlen(kStagingPrefix))).section('-', 0, 0).toLong(&number);
    // Signal 0 only tests whether the process exists; EPERM means it exists under another user,
    // which still counts as live. The own process id is excluded, so this process's folders are
    // kept only through keep.
    return number && pid > 0 && pid != ::getpid() && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

// What a killed run left half written is no generation; keep is a folder of this run's.
void ClearLeftovers(const std::string& historyFolder, const std::string& keep) {
    // Entries carry no trailing separator while keep does, hence the "/" appended before the
    // comparison.
    for (const QString& entry :
         QDir(QString::fromStdString(historyFolder)).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot))
        if (entry.startsWith(kPartialPrefix) && historyFolder + entry.toStdString() + "/" != keep &&
            !StagingOfALiveRun(entry))
            RemoveTree(historyFolder + entry.toStdString(), nullptr);
}

// "dir/sub/t.sql" gives "t.sql"; a path with no '/' is returned unchanged.
std::string FileNameOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// One file's copy: its plain text hashed as FileSha256Without hashes the finished file, and
// compressed, both on the copy's thread; and the file as it stood once kept.
struct GenerationStaging::Unsettled {
    // data is built with kDateLine so its hash skips that header line exactly as FileSha256Without
    // does, letting a run's copy be compared with earlier generations.
    Unsettled(std::string sqlPath, std::string target, int level)
        : sqlPath(std::move(sqlPath)),
          target(std::move(target)),
          data(kDateLine),
          copy(this->target, level, [this](std::string_view bytes) { data.Add(bytes); }) {}
    std::string sqlPath, target;
    Sha256Stream data;
    sqlscript::CompressingCopy copy;  // after data: its thread feeds data until it is joined
    bool seen = false;                // the kept file was found
    struct stat file {};
};

namespace {

// Adapts one Unsettled to the dump writer's copy interface: bytes go straight into the compressing
// copy, and kept() ends it and gives it back to the staging.
class StagedCopy final : public sqlscript::DumpCopy {
public:
    StagedCopy(GenerationStaging& staging, std::unique_ptr<GenerationStaging::Unsettled> copy)
        : staging_(staging), copy_(std::move(copy)) {}

    void write(const char* data, size_t size) noexcept override { copy_->copy.Write(data, size); }

    void kept() noexcept override {
        // The SQL file is stat'ed before End so device, inode, size and modification time describe
        // the file exactly as it was kept; Take later compares against these.
        copy_->seen = ::stat(copy_->sqlPath.c_str(), &copy_->file) == 0;
        copy_->copy.End();
        // After the handover copy_ is empty, so no call may follow kept() on this object.
        staging_.HandOver(std::move(copy_));
    }

private:
    GenerationStaging& staging_;
    std::unique_ptr<GenerationStaging::Unsettled> copy_;
};

}  // namespace

std::unique_ptr<GenerationStaging> GenerationStaging::Open(const std::string& historyFolder, int level,
                                                           std::string* error) {
    // A level above kHighestLevel returns nullptr without touching *error, which the caller reads
    // as "no copies for this run" rather than a failure.
    if (level > kHighestLevel || historyFolder.empty()) return nullptr;
    std::unique_ptr<GenerationStaging> staging(new GenerationStaging());
    staging->historyFolder_ = historyFolder;
    staging->level_ = level;
    // Mode 0700; EEXIST is fine, and madeHistory_ records that only this object created the folder
    // so the destructor may try to remove it again.
    if (::mkdir(historyFolder.c_str(), 0700) == 0) {
        staging->madeHistory_ = true;
    } else if (errno != EEXIST) {
        if (error) *error = "Cannot create the history folder " + historyFolder + ": " + std::strerror(errno);
        return nullptr;
    }
    // An empty keep spares nothing of this run's, since its own staging folder does not exist yet.
    ClearLeftovers(historyFolder, {});
    // mkdtemp replaces the trailing XXXXXX in place; the process id in the name lets other runs'
    // ClearLeftovers recognise this folder as live.
    std::string folder = historyFolder + kStagingPrefix + std::to_string(::getpid()) + "-XXXXXX";
    if (!::mkdtemp(folder.data())) {
        if (error) *error = "Cannot create a folder in " + historyFolder + ": " + std::strerror(errno);
        // Undoes the history folder's creation so a failed Open leaves nothing behind.
        if (staging->madeHistory_) ::rmdir(historyFolder.c_str());
        return nullptr;
    }
    staging->folder_ = folder + "/";
    return staging;
}

GenerationStaging::~GenerationStaging() {
    unsettled_.clear();  // their threads end before their folder goes
    // Once adopted, WriteGeneration either renamed the folder into a generation or removed it
    // itself.
    if (!adopted_) RemoveTree(folder_, nullptr);
    if (madeHistory_) ::rmdir(historyFolder_.c_str());  // only when nothing came of it
}

sqlscript::FileCopyFactory GenerationStaging::Copies() {
    // The factory captures this, so the staging must outlive every writer still holding it.
    return [this](const std::string& path) { return CopyFor(path); };
}

std::unique_ptr<sqlscript::DumpCopy> GenerationStaging::CopyFor(const std::string& sqlPath) {
    // The copy is named as the generation will store the file, e.g. folder_ + "t.sql" +
    // kCompressedSuffix, so WriteGeneration can keep it in place.
    const std::string target = folder_ + FileNameOf(sqlPath) + sqlscript::kCompressedSuffix;
    // An earlier copy of the same file in this run is out of date now.
    Settle(&sqlPath);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The record is dropped under the lock before the old file is unlinked, so Take cannot
        // hand out a copy that is about to vanish.
        copies_.erase(sqlPath);
    }
    ::unlink(target.c_str());
    try {
        // If building the copy throws, the failure is logged through Fault and nullptr lets the
        // writer go on without a copy of this file.
        return std::make_unique<StagedCopy>(*this, std::make_unique<Unsettled>(sqlPath, target, level_));
    } catch (const std::exception& e) {
        Fault("No compressed copy of " + sqlPath + " is made during the run (" + e.what() +
              "); the file is compressed after the run");
        return nullptr;
    }
}

void GenerationStaging::HandOver(std::unique_ptr<Unsettled> copy) {
    // oldest is recorded outside the lock, because Record finishes the copy, waiting for its
    // thread, and then takes mutex_ itself.
    std::unique_ptr<Unsettled> oldest;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        unsettled_.push_back(std::move(copy));
        // With kUnsettled at 2, the third handover settles the first one on the calling writer's
        // thread.
        if (unsettled_.size() > kUnsettled) {
            oldest = std::move(unsettled_.front());
            unsettled_.pop_front();
        }
    }
    if (oldest) Record(*oldest);
}

void GenerationStaging::Settle(const std::string* sqlPath) {
    // Copies are moved out under the lock and recorded after it is released, for the same reason
    // as in HandOver.
    std::vector<std::unique_ptr<Unsettled>> settling;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto it = unsettled_.begin(); it != unsettled_.end();) {
            // A null sqlPath selects every unsettled copy.
            if (!sqlPath || (*it)->sqlPath == *sqlPath) {
                settling.push_back(std::move(*it));
                it = unsettled_.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& copy : settling) Record(*copy);
}

void GenerationStaging::Record(Unsettled& unsettled) {
    std::string error;
    // Finish is called before locking since it can wait for the compression thread; it yields the
    // stored size or nullopt with the reason.
    const auto stored = unsettled.copy.Finish(&error);
    std::lock_guard<std::mutex> lock(mutex_);
    try {
        if (!stored) {
            faults_.push_back("The compressed copy of " + unsettled.sqlPath + " could not be made during the run (" +
                              error + "); the file is compressed after the run");
            return;
        }
        // Without a stat of the kept file there is nothing to check the copy against later, so it
        // is discarded.
        if (!unsettled.seen) {
            ::unlink(unsettled.target.c_str());
            return;
        }
        Copy copy;
        copy.path = unsettled.target;
        // plainSize is the byte count the hash stream saw; Take and WriteGeneration compare it
        // with the SQL file's size.
        copy.plainSize = unsettled.data.Size();
        copy.dataSha256 = unsettled.data.Finish();
        copy.storedSize = *stored;
        copy.device = static_cast<uint64_t>(unsettled.file.st_dev);
        copy.inode = static_cast<uint64_t>(unsettled.file.st_ino);
        // Nanoseconds since the epoch: 5 s plus 250 ns gives 5000000250, the same formula Take
        // uses so the two compare exactly.
        copy.modifiedNs =
            static_cast<int64_t>(unsettled.file.st_mtim.tv_sec) * 1000000000 + unsettled.file.st_mtim.tv_nsec;
        // A later copy of the same path replaces the earlier record.
        copies_[unsettled.sqlPath] = std::move(copy);
    } catch (const std::exception& e) {
        ::unlink(unsettled.target.c_str());
        // Anything thrown while building the record discards the copy, and WriteGeneration will
        // compress the file afresh.
        faults_.push_back("The compressed copy of " + unsettled.sqlPath + " is not used: " + e.what());
    }
}

void GenerationStaging::Fault(std::string text) {
    std::lock_guard<std::mutex> lock(mutex_);
    faults_.push_back(std::move(text));
}

std::vector<std::string> GenerationStaging::TakeFaults() {
    // Settling first lets faults of copies still finishing appear in this batch.
    Settle();
    std::lock_guard<std::mutex> lock(mutex_);
    return std::exchange(faults_, {});
}

std::optional<GenerationStaging::Copy> GenerationStaging::Take(const std::string& sqlPath) {
    // The copy of this path may still be unsettled; settling it first gets it into copies_.
    Settle(&sqlPath);
    std::optional<Copy> copy;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = copies_.find(sqlPath);
        if (it == copies_.end()) return std::nullopt;
        copy = std::move(it->second);
        // The record is removed either way, so a second Take for the same path returns nullopt.
        copies_.erase(it);
    }
    struct stat file {};
    struct stat stored {};
    // The copy stands for the file only while the SQL file is the same inode on the same device
    // with the recorded size and nanosecond modification time, and the stored copy is still a
    // regular file of the recorded size.
    const bool unchanged =
        ::stat(sqlPath.c_str(), &file) == 0 && static_cast<uint64_t>(file.st_dev) == copy->device &&
        static_cast<uint64_t>(file.st_ino) == copy->inode && static_cast<uint64_t>(file.st_size) == copy->plainSize &&
        static_cast<int64_t>(file.st_mtim.tv_sec) * 1000000000 + file.st_mtim.tv_nsec == copy->modifiedNs &&
        ::stat(copy->path.c_str(), &stored) == 0 && S_ISREG(stored.st_mode) &&
        static_cast<uint64_t>(stored.st_size) == copy->storedSize;
    if (unchanged) return copy;
    ::unlink(copy->path.c_str());
    return std::nullopt;
}

GenerationOutcome WriteGeneration(const std::string& sqlFolder, const std::string& historyFolder, int level,
                                  GenerationStaging* staging) {
    // A staging of another history folder is ignored and the files are compressed without it.
    if (staging && staging->HistoryFolder() != historyFolder) staging = nullptr;
    GenerationOutcome out;
    std::string error;
    const auto manifest = ReadManifest(ManifestPath(sqlFolder), &error);
    if (!manifest) {
        out.error = "the run's manifest cannot be read: " + error;
        return out;
    }
    if (historyFolder.empty()) {
        out.error = "the SQL folder " + sqlFolder + " has no folder beside which the history could lie";
        return out;
    }
    if (::mkdir(historyFolder.c_str(), 0700) != 0 && errno != EEXIST) {
        out.error = "Cannot create the history folder " + historyFolder + ": " + std::strerror(errno);
        return out;
    }
    // The staging folder, if any, is spared; it becomes this generation's folder.
    ClearLeftovers(historyFolder, staging ? staging->Folder() : std::string());

    const std::vector<GenerationInfo> existing = ListGenerations(historyFolder);
    std::vector<std::string> names;
    std::map<std::string, Previous> previous;  // by file name, from the newest good generation
    for (const GenerationInfo& g : existing) names.push_back(g.name);
    // Scans from the back of the list and stops at the first undamaged generation, so files are
    // only ever shared with one generation, and failed entries of it are never shared.
    for (auto it = existing.rbegin(); it != existing.rend(); ++it) {
        if (it->damaged) continue;
        for (const ManifestTable& t : it->manifest->tables)
            if (!t.failed)
                previous[t.file] = {it->folder + t.stored, t.dataSha256, t.sha256,
                                    t.storedSha256,        t.size,       t.storedSize};
        for (const ManifestObjectFile& f : it->manifest->objectFiles)
            if (!f.failed)
                previous[f.file] = {it->folder + f.stored, f.dataSha256, f.sha256,
                                    f.storedSha256,        f.size,       f.storedSize};
        break;
    }
    // The name comes from the run's start time and must sort after every existing name; an empty
    // result means none could be found.
    out.name = NextGenerationName(GenerationNameFor(manifest->started), names);
    if (out.name.empty()) {
        out.error = "no generation name sorts after the newest in " + historyFolder;
        return out;
    }
    // Either folder starts with kPartialPrefix, so a crash before the final rename leaves
    // something ClearLeftovers removes next time.
    const std::string partial = staging ? staging->Folder() : historyFolder + kPartialPrefix + out.name + "/";
    out.folder = historyFolder + out.name + "/";
    if (staging) {
        // From here the staging's destructor leaves the folder alone; the catch below removes it
        // when the generation fails.
        staging->Adopt();
    } else if (::mkdir(partial.c_str(), 0700) != 0) {
        out.error = "Cannot create " + partial + ": " + std::strerror(errno);
        return out;
    }

    BackupManifest kept = *manifest;
    kept.generation = out.name;
    // The documents are not part of a generation: their folder keeps its own record.
    kept.documents.clear();
    // Cleared so the generation's manifest holds no document entries.
    kept.documentsFinished.clear();
    std::set<std::string> stored;  // the files the generation's manifest names
    try {
        // An entry's file, stored; a file unchanged but for its date line shares the previous copy,
        // and the entry then describes that copy (its plain size and hash are the older file's).
        auto store = [&](auto& entry) {
            // Sources are looked up beside the run's manifest, under the entry's own file name.
            const std::string source = ExtractFilePath(ManifestPath(sqlFolder)) + entry.file;
            entry.stored = entry.file + sqlscript::kCompressedSuffix;
            const std::string target = partial + entry.stored;
            stored.insert(entry.stored);
            std::optional<GenerationStaging::Copy> copy;
            if (staging) copy = staging->Take(source);
            // A copy stored under another name, or whose plain size differs from the manifest's,
            // does not describe this entry and is thrown away.
            if (copy && (copy->path != target || copy->plainSize != entry.size)) {
                ::unlink(copy->path.c_str());
                copy.reset();
            }
            std::string hashError;
            if (copy) {
                entry.dataSha256 = copy->dataSha256;
            } else {
                // The date line is left out of the hash, so two dumps of an unchanged table
                // compare equal although their headers differ.
                const auto data = FileSha256Without(source, kDateLine, nullptr, &hashError);
                if (!data) throw FileError(hashError);
                entry.dataSha256 = *data;
            }
            auto it = previous.find(entry.file);
            if (it != previous.end() && it->second.dataSha256 == entry.dataSha256) {
                // The copy is read once before it is shared: a bad block in it would otherwise
                // spread to every later generation unseen.
                uint64_t size = 0;
                // The stored file is re-hashed and checked against the previous manifest's stored
                // hash and size before anything links to it.
                const auto previousHash = FileSha256(it->second.path, &size, nullptr);
                // Over the run's own copy, which the link replaces in one step.
                const std::string link = copy ? target + ".link" : target;
                if (previousHash && *previousHash == it->second.storedSha256 && size == it->second.storedSize &&
                    ::link(it->second.path.c_str(), link.c_str()) == 0 &&
                    (!copy || ::rename(link.c_str(), target.c_str()) == 0)) {
                    // The entry now describes the shared copy: its sizes and hashes are the
                    // previous generation's, only dataSha256 is this run's.
                    entry.size = it->second.size;
                    entry.sha256 = it->second.sha256;
                    entry.storedSize = it->second.storedSize;
                    entry.storedSha256 = it->second.storedSha256;
                    ++out.linked;
                    return;
                }
                // Removes a side link that was made but could not be renamed into place.
                if (copy) ::unlink(link.c_str());
                // Damaged, another file system, too many links: a copy of its own then.
            }
            if (!copy) ::unlink(target.c_str());  // a copy of the run's that stands for nothing now
            // A run copy keeps its stored size; otherwise the file is compressed now at level and
            // the compressed size recorded.
            entry.storedSize = copy ? copy->storedSize : sqlscript::CompressFile(source, target, level);
            // The stored file is hashed from disc in both cases, so storedSha256 always reflects
            // the bytes that will be kept.
            const auto hash = FileSha256(target, nullptr, &hashError);
            if (!hash) throw FileError(hashError);
            entry.storedSha256 = *hash;
            out.newBytes += entry.storedSize;
            ++out.compressed;
        };
        for (ManifestTable& t : kept.tables) {
            // One failed table or object file fails the whole generation; the throw lands in the
            // catch that removes the folder.
            if (t.failed) throw FileError("the table " + t.table + " failed in this run");
            store(t);
        }
        for (ManifestObjectFile& f : kept.objectFiles) {
            if (f.failed) throw FileError("the " + f.kind + " file failed in this run");
            store(f);
        }
        // Only what the manifest names: a copy of a file the run did not keep goes.
        for (const QString& entry : QDir(QString::fromStdString(partial)).entryList(QDir::Files | QDir::Hidden))
            if (!stored.count(entry.toStdString())) ::unlink((partial + entry.toStdString()).c_str());
        std::string writeError;
        // The manifest is written after every file it names, then the folder is flushed, renamed
        // into place and the history folder flushed, so a named generation is only ever complete.
        if (!WriteManifest(partial + kManifestFileName, kept, &writeError)) throw FileError(writeError);
        SyncFolder(partial);
        if (::rename(partial.c_str(), out.folder.c_str()) != 0)
            throw FileError("Cannot rename " + partial + " to " + out.folder + ": " + std::strerror(errno));
        SyncFolder(historyFolder);
    } catch (const std::exception& e) {
        // Removes the half-built folder, adopted staging folder included; the previous generations
        // are untouched.
        RemoveTree(partial, nullptr);
        out.error = e.what();
        return out;
    }
    out.ok = true;
    return out;
}

std::vector<std::string> PruneGenerations(const std::string& historyFolder, const HistorySettings& rule,
                                          const std::function<void(const std::string&)>& log) {
    // Damaged generations are only reported; GenerationsToPrune decides what goes.
    const std::vector<GenerationInfo> list = ListGenerations(historyFolder);
    for (const GenerationInfo& g : list)
        if (g.damaged)
            log("WARNING: Generation " + g.name + " is damaged (" + g.damage +
                "); it is left as it is and holds no place in the retention");
    std::vector<std::string> removed;
    for (const std::string& name : GenerationsToPrune(list, rule)) {
        std::string error;
        // A removal that fails is logged and the name left out of the result, and pruning goes on
        // with the next name.
        if (RemoveTree(historyFolder + name, &error)) {
            removed.push_back(name);
            log("Pruned generation " + name);
        } else {
            log("WARNING: Generation " + name + " could not be pruned: " + error);
        }
    }
    return removed;
}

OffsiteOutcome RunOffsiteCommand(const std::string& command, const std::string& database,
                                 const GenerationOutcome& generation,
                                 const std::function<void(const std::string&)>& log,
                                 const std::function<bool()>& stopped) {
    OffsiteOutcome out;
    QProcess process;
    // The command inherits the whole environment of this process, plus the four variables below.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString folder = QString::fromStdString(generation.folder);
    env.insert("DALMOSET_DATABASE", QString::fromStdString(database));
    env.insert("DALMOSET_GENERATION", QString::fromStdString(generation.name));
    env.insert("DALMOSET_GENERATION_FOLDER", folder);
    env.insert("DALMOSET_MANIFEST", folder + kManifestFileName);
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    // Standard input is the null device, so a command that reads input gets end-of-file at once
    // rather than waiting.
    process.setStandardInputFile(QProcess::nullDevice());
    // The setting is a command line as a shell reads it; the folder comes as its last argument.
    process.start("/bin/sh", {"-c", QString::fromStdString(command) + " \"$1\"", "sh", folder});
    // -1 waits without a time limit for the start to succeed or fail.
    if (!process.waitForStarted(-1)) {
        out.summary = "failed: the command could not be started: " + process.errorString().toStdString();
        log("ERROR: Off-site command: " + out.summary);
        return out;
    }
    QByteArray pending;
    // Logs each complete line and keeps a trailing partial line in pending; with all set the
    // remainder is logged too, at the end of output.
    auto emitLines = [&](bool all) {
        qsizetype end;
        while ((end = pending.indexOf('\n')) >= 0) {
            log("Off-site: " + QString::fromUtf8(pending.left(end)).trimmed().toStdString());
            pending.remove(0, end + 1);
        }
        if (all && !pending.trimmed().isEmpty()) log("Off-site: " + QString::fromUtf8(pending).trimmed().toStdString());
    };
    bool ended = false;
    while (process.state() != QProcess::NotRunning) {
        // The half-second wait bounds how long a stop request goes unnoticed while the command is
        // silent.
        process.waitForReadyRead(500);
        pending += process.readAll();
        emitLines(false);
        // ended makes the terminate-then-kill sequence happen only once, and later marks the
        // outcome as failed.
        if (!ended && stopped && stopped()) {
            ended = true;
            log("Off-site command: the run was stopped; the command is ended");
            process.terminate();
            if (!process.waitForFinished(10000)) process.kill();
        }
    }
    pending += process.readAll();
    emitLines(true);
    // A command ended by a signal reports -1 rather than an exit code.
    out.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    // Exit 0 after a stop still counts as failed.
    out.ok = out.exitCode == 0 && !ended;
    if (out.ok) out.summary = "ok";
    else if (ended) out.summary = "failed: ended by the run's stop";
    else if (process.exitStatus() == QProcess::NormalExit) out.summary = "failed: exit " + std::to_string(out.exitCode);
    else out.summary = "failed: the command ended by a signal";
    log(std::string(out.ok ? "" : "ERROR: ") + "Off-site command for generation " + generation.name + ": " +
        (out.ok ? "done (exit 0)" : out.summary));
    return out;
}

}  // namespace dalmoset::backup
