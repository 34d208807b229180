#include "generation_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <cerrno>
#include <cstring>
#include <map>

#include "backup_manifest.h"
#include "compressed_file.h"
#include "errors.h"
#include "platform.h"

namespace dalmoset::backup {

namespace {

void SyncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// A stored copy of the previous generation that a new one may share.
struct Previous {
    std::string path, dataSha256, sha256, storedSha256;
    uint64_t size = 0, storedSize = 0;
};

// The header line that differs between two runs of the same table.
constexpr const char* kDateLine = "-- Script date ";

}  // namespace

GenerationOutcome WriteGeneration(const std::string& sqlFolder, const std::string& historyFolder, int level) {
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
    // What a killed run left half written is no generation.
    for (const QString& entry :
         QDir(QString::fromStdString(historyFolder)).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot))
        if (entry.startsWith(".partial-")) RemoveTree(historyFolder + entry.toStdString(), nullptr);

    const std::vector<GenerationInfo> existing = ListGenerations(historyFolder);
    std::vector<std::string> names;
    std::map<std::string, Previous> previous;  // by file name, from the newest good generation
    for (const GenerationInfo& g : existing) names.push_back(g.name);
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
    out.name = NextGenerationName(GenerationNameFor(manifest->started), names);
    if (out.name.empty()) {
        out.error = "no generation name sorts after the newest in " + historyFolder;
        return out;
    }
    const std::string partial = historyFolder + ".partial-" + out.name + "/";
    out.folder = historyFolder + out.name + "/";
    if (::mkdir(partial.c_str(), 0700) != 0) {
        out.error = "Cannot create " + partial + ": " + std::strerror(errno);
        return out;
    }

    BackupManifest kept = *manifest;
    kept.generation = out.name;
    // The documents are not part of a generation: their folder keeps its own record.
    kept.documents.clear();
    kept.documentsFinished.clear();
    try {
        // An entry's file, stored; a file unchanged but for its date line shares the previous copy,
        // and the entry then describes that copy (its plain size and hash are the older file's).
        auto store = [&](auto& entry) {
            const std::string source = ExtractFilePath(ManifestPath(sqlFolder)) + entry.file;
            std::string hashError;
            const auto data = FileSha256Without(source, kDateLine, nullptr, &hashError);
            if (!data) throw FileError(hashError);
            entry.dataSha256 = *data;
            entry.stored = entry.file + sqlscript::kCompressedSuffix;
            const std::string target = partial + entry.stored;
            auto it = previous.find(entry.file);
            if (it != previous.end() && it->second.dataSha256 == *data) {
                // The copy is read once before it is shared: a bad block in it would otherwise
                // spread to every later generation unseen.
                uint64_t size = 0;
                const auto stored = FileSha256(it->second.path, &size, nullptr);
                if (stored && *stored == it->second.storedSha256 && size == it->second.storedSize &&
                    ::link(it->second.path.c_str(), target.c_str()) == 0) {
                    entry.size = it->second.size;
                    entry.sha256 = it->second.sha256;
                    entry.storedSize = it->second.storedSize;
                    entry.storedSha256 = it->second.storedSha256;
                    ++out.linked;
                    return;
                }
                // Damaged, another file system, too many links: a copy of its own then.
            }
            entry.storedSize = sqlscript::CompressFile(source, target, level);
            const auto hash = FileSha256(target, nullptr, &hashError);
            if (!hash) throw FileError(hashError);
            entry.storedSha256 = *hash;
            out.newBytes += entry.storedSize;
            ++out.compressed;
        };
        for (ManifestTable& t : kept.tables) {
            if (t.failed) throw FileError("the table " + t.table + " failed in this run");
            store(t);
        }
        for (ManifestObjectFile& f : kept.objectFiles) {
            if (f.failed) throw FileError("the " + f.kind + " file failed in this run");
            store(f);
        }
        std::string writeError;
        if (!WriteManifest(partial + kManifestFileName, kept, &writeError)) throw FileError(writeError);
        SyncFolder(partial);
        if (::rename(partial.c_str(), out.folder.c_str()) != 0)
            throw FileError("Cannot rename " + partial + " to " + out.folder + ": " + std::strerror(errno));
        SyncFolder(historyFolder);
    } catch (const std::exception& e) {
        RemoveTree(partial, nullptr);
        out.error = e.what();
        return out;
    }
    out.ok = true;
    return out;
}

std::vector<std::string> PruneGenerations(const std::string& historyFolder, const HistorySettings& rule,
                                          const std::function<void(const std::string&)>& log) {
    const std::vector<GenerationInfo> list = ListGenerations(historyFolder);
    for (const GenerationInfo& g : list)
        if (g.damaged)
            log("WARNING: Generation " + g.name + " is damaged (" + g.damage +
                "); it is left as it is and holds no place in the retention");
    std::vector<std::string> removed;
    for (const std::string& name : GenerationsToPrune(list, rule)) {
        std::string error;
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
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString folder = QString::fromStdString(generation.folder);
    env.insert("DALMOSET_DATABASE", QString::fromStdString(database));
    env.insert("DALMOSET_GENERATION", QString::fromStdString(generation.name));
    env.insert("DALMOSET_GENERATION_FOLDER", folder);
    env.insert("DALMOSET_MANIFEST", folder + kManifestFileName);
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setStandardInputFile(QProcess::nullDevice());
    // The setting is a command line as a shell reads it; the folder comes as its last argument.
    process.start("/bin/sh", {"-c", QString::fromStdString(command) + " \"$1\"", "sh", folder});
    if (!process.waitForStarted(-1)) {
        out.summary = "failed: the command could not be started: " + process.errorString().toStdString();
        log("ERROR: Off-site command: " + out.summary);
        return out;
    }
    QByteArray pending;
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
        process.waitForReadyRead(500);
        pending += process.readAll();
        emitLines(false);
        if (!ended && stopped && stopped()) {
            ended = true;
            log("Off-site command: the run was stopped; the command is ended");
            process.terminate();
            if (!process.waitForFinished(10000)) process.kill();
        }
    }
    pending += process.readAll();
    emitLines(true);
    out.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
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
