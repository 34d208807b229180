/*
 * Reads the history settings and derives the history folder and generation names. It scans each
 * generation folder into a GenerationInfo and picks the ones retention lets go. ListGenerations
 * marks a generation damaged by checking its manifest and the sizes of the stored files it names;
 * GenerationsToPrune takes that oldest-first list and never picks a damaged one. Names are UTC
 * stamps with an optional fixed-width counter, so plain string order is run order, which
 * NextGenerationName, the listing's name sort and the pruning all rely on. MarkGenerationVerified
 * writes the mark that ListGenerations reads back.
 */
#include "generations.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>

#include "platform.h"
#include "settings_store.h"

namespace dalmoset {

namespace {

// "2026-12-14T03-46-55Z" (20 characters), optionally followed by "-" and six digits.
constexpr size_t kStampLength = 20;
// Fixed width keeps string order equal to counter order within one stamp: "-000009" sorts before
// "-000010".
constexpr size_t kCounterDigits = 6;

// False when the range runs past the end, so callers need no length check before each field.
bool AllDigits(const std::string& s, size_t from, size_t count) {
    if (from + count > s.size()) return false;
    for (size_t i = from; i < from + count; ++i)
        if (s[i] < '0' || s[i] > '9') return false;
    return true;
}

// A missing key or any negative value gives the fallback, so no negative count reaches the
// retention rule.
int SettingOr(const SettingsStore& settings, const char* key, int fallback) {
    if (!settings.ValueExists(kStandardSection, key)) return fallback;
    const int value = settings.ReadInteger(key);
    return value < 0 ? fallback : value;
}

// The manifest's recorded start wins when it parses; otherwise the first 20 characters of the name
// are used, which drops any counter suffix.
QDateTime StartOf(const GenerationInfo& g) {
    if (g.manifest) {
        const QDateTime t = QDateTime::fromString(QString::fromStdString(g.manifest->started), Qt::ISODateWithMs);
        if (t.isValid()) return t.toUTC();
    }
    return QDateTime::fromString(QString::fromStdString(g.name.substr(0, kStampLength)), "yyyy-MM-ddTHH-mm-ssZ");
}

}  // namespace

HistorySettings ReadHistorySettings(const SettingsStore& settings) {
    HistorySettings h;
    // On unless the key exists and reads as zero.
    h.enabled = !settings.ValueExists(kStandardSection, kHistoryKey) || settings.ReadBool(kHistoryKey);
    // A setting of 0 clamps to 1 and 25 clamps to 19; a missing or negative one gives 3.
    h.level = std::clamp(SettingOr(settings, kHistoryLevelKey, 3), 1, 19);
    h.daily = SettingOr(settings, kHistoryDailyKey, 7);
    h.weekly = SettingOr(settings, kHistoryWeeklyKey, 4);
    h.monthly = SettingOr(settings, kHistoryMonthlyKey, 6);
    h.last = SettingOr(settings, kHistoryLastKey, 0);
    h.command = settings.ReadString(kHistoryCommandKey);
    return h;
}

// For "/srv/b/Backup_SQL/" the appended "x" names a file inside the folder, whose path part is the
// folder itself; trailing separators are then dropped before "-history/" is added.
std::string HistoryFolder(const std::string& sqlFolderText) {
    std::string folder = ExtractFilePath(ExpandFileName(sqlFolderText + "x"));
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    // A text that reduces to nothing or the root gets no history folder rather than "-history/" or
    // "/-history/".
    if (folder.empty() || folder == "/") return {};
    return folder + "-history/";
}

// An unparsable start falls back to the current clock, so a name is always produced; milliseconds
// are dropped.
std::string GenerationNameFor(const std::string& startedUtc) {
    QDateTime t = QDateTime::fromString(QString::fromStdString(startedUtc), Qt::ISODateWithMs);
    if (!t.isValid()) t = QDateTime::currentDateTimeUtc();
    return t.toUTC().toString("yyyy-MM-ddTHH-mm-ss'Z'").toStdString();
}

bool IsGenerationName(const std::string& name) {
    // Accepts exactly 20 characters, or 27 with "-" and six digits; each field is checked only for
    // being digits, not for a real date or time.
    if (name.size() != kStampLength && name.size() != kStampLength + 1 + kCounterDigits) return false;
    if (!AllDigits(name, 0, 4) || name[4] != '-' || !AllDigits(name, 5, 2) || name[7] != '-' ||
        !AllDigits(name, 8, 2) || name[10] != 'T' || !AllDigits(name, 11, 2) || name[13] != '-' ||
        !AllDigits(name, 14, 2) || name[16] != '-' || !AllDigits(name, 17, 2) || name[19] != 'Z')
        return false;
    return name.size() == kStampLength ||
           (name[kStampLength] == '-' && AllDigits(name, kStampLength + 1, kCounterDigits));
}

std::string NextGenerationName(const std::string& fromClock, const std::vector<std::string>& existing) {
    std::string newest;
    for (const std::string& n : existing)
        if (IsGenerationName(n) && n > newest) newest = n;
    // String comparison is time order because every field is fixed-width and zero-padded. Example:
    // a clock name equal to the newest one is not greater, so the counter path runs.
    if (newest.empty() || fromClock > newest) return fromClock;
    // The counter goes on from the newest name; its stamp stays, so the order holds.
    uint64_t counter = 0;
    // A bare stamp counts as counter 0, so its first repeat becomes "-000001", and "Z-000041" is
    // followed by "Z-000042".
    if (newest.size() > kStampLength) counter = std::stoull(newest.substr(kStampLength + 1));
    std::string digits = std::to_string(counter + 1);
    // Beyond a million runs in one clock second the names would stop sorting: that clock is broken.
    if (digits.size() > kCounterDigits) return {};
    digits.insert(0, kCounterDigits - digits.size(), '0');
    return newest.substr(0, kStampLength) + "-" + digits;
}

// Entries come name-sorted, which for valid names is oldest first; symbolic links and
// non-generation names are skipped without being reported.
std::vector<GenerationInfo> ListGenerations(const std::string& historyFolder) {
    std::vector<GenerationInfo> list;
    const QDir dir(QString::fromStdString(historyFolder));
    if (historyFolder.empty() || !dir.exists()) return list;
    QStringList names = dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Name);
    for (const QString& entry : names) {
        const std::string name = entry.toStdString();
        if (!IsGenerationName(name)) continue;
        GenerationInfo g;
        g.name = name;
        g.folder = WithTrailingSeparator(historyFolder) + name + "/";
        std::string error;
        g.manifest = ReadManifest(g.folder + kManifestFileName, &error);
        if (!g.manifest) {
            g.damaged = true;
            g.damage = FileExists(g.folder + kManifestFileName) ? "its manifest cannot be read: " + error
                                                                : "its manifest is missing";
        } else if (g.manifest->generation != name) {
            g.damaged = true;
            g.damage = "its manifest is not this generation's (it names \"" + g.manifest->generation + "\")";
        }
        // Every stored file the manifest names, as the generation wrote it.
        auto check = [&g](bool failed, const std::string& stored, uint64_t size, const std::string& file) {
            // A failed table or file stored nothing and is not checked; once damage is recorded,
            // no later check replaces the first reason.
            if (failed || g.damaged) return;
            struct stat st {};
            // An entry that did not fail must name a stored file, which must be a regular file of
            // exactly the recorded size.
            if (stored.empty()) {
                g.damaged = true;
                g.damage = "its manifest names no stored file for " + file;
            } else if (::stat((g.folder + stored).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
                g.damaged = true;
                g.damage = stored + " is missing";
            } else if (static_cast<uint64_t>(st.st_size) != size) {
                g.damaged = true;
                g.damage =
                    stored + " is " + std::to_string(st.st_size) + " bytes, the manifest says " + std::to_string(size);
            }
        };
        if (g.manifest) {
            for (const ManifestTable& t : g.manifest->tables) {
                check(t.failed, t.stored, t.storedSize, t.file);
                // Counts only tables that did not fail, even in a damaged generation.
                if (!t.failed) ++g.tables;
            }
            for (const ManifestObjectFile& f : g.manifest->objectFiles) check(f.failed, f.stored, f.storedSize, f.file);
        }
        // Hidden files are counted too; lstat measures a symbolic link itself, not its target.
        for (const QFileInfo& file : QDir(QString::fromStdString(g.folder)).entryInfoList(QDir::Files | QDir::Hidden)) {
            struct stat st {};
            if (::lstat(file.filePath().toStdString().c_str(), &st) != 0) continue;
            g.bytes += static_cast<uint64_t>(st.st_size);
            // A file with more than one hard link may be shared with another generation, so it
            // adds to bytes but not to ownBytes.
            if (st.st_nlink <= 1) g.ownBytes += static_cast<uint64_t>(st.st_size);
        }
        QFile mark(QString::fromStdString(g.folder + kVerifiedFileName));
        // The mark's presence alone makes the generation verified; only its first line, read with
        // a length limit, is kept as text.
        if (mark.open(QIODevice::ReadOnly)) {
            g.verified = true;
            g.verifiedText = QString::fromUtf8(mark.readLine(4096)).trimmed().toStdString();
        }
        list.push_back(std::move(g));
    }
    return list;
}

std::vector<std::string> GenerationsToPrune(const std::vector<GenerationInfo>& generations,
                                            const HistorySettings& rule) {
    // Reversing the oldest-first input gives newest first, so the first generation seen in each
    // period below is that period's newest.
    std::vector<const GenerationInfo*> good;  // newest first
    for (auto it = generations.rbegin(); it != generations.rend(); ++it)
        if (!it->damaged) good.push_back(&*it);
    std::set<std::string> keep;
    // The newest good generation is kept even when every count is 0.
    if (!good.empty()) keep.insert(good.front()->name);
    for (size_t i = 0; i < good.size() && i < static_cast<size_t>(rule.last); ++i) keep.insert(good[i]->name);
    // Walks newest first and keeps the first generation of each new period until count periods are
    // kept; periods with no generation use no place. Example: with daily 2 and good runs on days
    // 14, 14 and 12 (newest first), it keeps the first 14 and the 12.
    auto keepEach = [&](int count, auto periodOf) {
        std::string last;
        int kept = 0;
        for (const GenerationInfo* g : good) {
            if (kept >= count) break;
            const std::string period = periodOf(StartOf(*g));
            if (period == last) continue;
            last = period;
            keep.insert(g->name);
            ++kept;
        }
    };
    keepEach(rule.daily, [](const QDateTime& t) { return t.date().toString(Qt::ISODate).toStdString(); });
    // weekNumber returns the ISO week together with its ISO year, so a late-December day in week 1
    // groups with the next year's week 1.
    keepEach(rule.weekly, [](const QDateTime& t) {
        int year = 0;
        const int week = t.date().weekNumber(&year);
        return std::to_string(year) + "-W" + std::to_string(week);
    });
    keepEach(rule.monthly, [](const QDateTime& t) { return t.date().toString("yyyy-MM").toStdString(); });
    std::vector<std::string> prune;
    // Walking the oldest-first input keeps the result oldest first; damaged generations are
    // neither kept nor pruned.
    for (const GenerationInfo& g : generations)
        if (!g.damaged && !keep.count(g.name)) prune.push_back(g.name);
    return prune;
}

// Writes a ".tmp" file beside the mark, syncs it and renames it over the mark, so a reader sees
// either the old mark or the whole new one; on any failure the temporary file is unlinked.
bool MarkGenerationVerified(const std::string& folder, const std::string& verdict, std::string* error) {
    const std::string path = WithTrailingSeparator(folder) + kVerifiedFileName;
    const std::string temp = path + ".tmp";
    const std::string text = "verified " + UtcNow() + ": " + verdict + "\n";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    bool ok = fd >= 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && ::fsync(fd) == 0;
    // An open descriptor is always closed, even after a failed write, and a failing close also
    // fails the call.
    if (fd >= 0 && ::close(fd) != 0) ok = false;
    if (ok && ::rename(temp.c_str(), path.c_str()) != 0) ok = false;
    if (!ok) {
        if (error) *error = "Cannot write " + path + ": " + std::strerror(errno);
        ::unlink(temp.c_str());
    }
    return ok;
}

// remove_all with an error_code does not throw; a path that does not exist is no error and returns
// true.
bool RemoveTree(const std::string& path, std::string* error) {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
    if (ec && error) *error = "Cannot remove " + path + ": " + ec.message();
    return !ec;
}

}  // namespace dalmoset
