/*
 * Shared rules for backup and restore: they build per-database folder and per-table file names,
 * check that configured folders are usable and kept apart, and encode table ticks and ticked-table
 * names as settings values. They also pick the table that holds a document's bytes, and read the
 * administrator list and the connection count from the settings. Most functions are plain string
 * or number transforms. Only the folder checks, the settings readers and ReadSavedDocuments look
 * outside their arguments. The process-wide ConfiguredAdministrators and ConfiguredConnections
 * just pass Settings() to the overloads that take a store.
 */
#include "backup_rules.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <thread>

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QString>

#include "ini_file.h"
#include "platform.h"
#include "settings_store.h"

namespace dalmoset {

// Plain concatenation with nothing in between, so startFolder must already end with a separator:
// "/b/" and "shop" give "/b/shop".
std::string DatabaseFolder(const std::string& startFolder, const std::string& database) {
    return startFolder + database;
}

std::string SqlFolderOf(const std::string& databaseFolder) {
    // The separator is added before and after the subfolder, so the result can be passed to
    // SqlFilePath as a prefix.
    return databaseFolder + kPathSeparator + "Backup_SQL" + kPathSeparator;
}

std::string BlobFolderOf(const std::string& databaseFolder) {
    return databaseFolder + kPathSeparator + "Backup_BLOB" + kPathSeparator;
}

std::string MixedFoldersProblem(const std::string& sqlFolder, const std::string& documentFolder) {
    namespace fs = std::filesystem;
    // An unset folder cannot clash with anything, so there is no message.
    if (sqlFolder.empty() || documentFolder.empty()) return {};
    auto resolved = [](const std::string& folder) {
        std::error_code ec;
        // weakly_canonical resolves links, "." and ".." for the part that exists and keeps the
        // rest lexically. On an error the path is only made absolute and normalized, so a folder
        // that cannot be inspected is still compared as written.
        fs::path p = fs::weakly_canonical(fs::absolute(fs::path(folder), ec), ec);
        if (ec) p = fs::absolute(fs::path(folder), ec).lexically_normal();
        // "/a/b/" and "/a/b" are one folder.
        if (!p.has_filename() && p.has_parent_path() && p != p.root_path()) p = p.parent_path();
        return p;
    };
    const fs::path sql = resolved(sqlFolder);
    const fs::path documents = resolved(documentFolder);
    // True when every non-empty component of outer equals the component at the same place in
    // inner. Outer /a/b holds /a/b/c, but not /a/bc, because "b" and "bc" are compared as whole
    // components, not as text.
    auto holds = [](const fs::path& outer, const fs::path& inner) {
        auto o = outer.begin(), i = inner.begin();
        for (; o != outer.end(); ++o, ++i) {
            if (o->empty()) continue;  // a trailing separator's empty part
            if (i == inner.end() || *o != *i) return false;
        }
        return true;
    };
    std::string how;
    // Equality is tested first because holds is true in both directions for equal paths and would
    // otherwise report an overlap.
    if (sql == documents) how = "are the same folder";
    else if (holds(sql, documents)) how = "overlap: the document folder is inside the SQL folder";
    else if (holds(documents, sql)) how = "overlap: the SQL folder is inside the document folder";
    else return {};
    return "the SQL folder " + sqlFolder + " and the document folder " + documentFolder + " " + how +
           " (a document saved there could be replayed as SQL); give them folders apart";
}

std::string FolderProblem(const std::string& folder, bool forWriting) {
    if (folder.empty()) return {};
    const std::string named = "the folder " + folder + " ";
    // A scheduled run starts in another working folder than the one the setting was typed in.
    if (folder.front() != '/') return named + "is no full path (it must start with /)";
    struct stat st {};
    // stat follows links, so a link to a folder counts as a folder.
    if (::stat(folder.c_str(), &st) != 0) {
        const int error = errno;
        if (error == ENAMETOOLONG) return named + "has a name too long for the system";
        if (error == ENOTDIR) {
            // "/a/file/" names the file itself as a folder.
            std::string plain = folder;
            while (plain.size() > 1 && plain.back() == '/') plain.pop_back();
            // With trailing slashes removed, a path that names a non-folder means the folder
            // itself is a file; otherwise some component above it is.
            if (::stat(plain.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) return named + "is a file, not a folder";
            return named + "lies below a file that is no folder";
        }
        if (error == EACCES) return named + "cannot be reached: a folder above it may not be entered by this user";
        // Any error other than a missing entry is reported with the system's text.
        if (error != ENOENT) return named + "cannot be read: " + std::strerror(error);
        // The nearest folder above that exists says whether it could be made.
        std::filesystem::path parent = std::filesystem::path(folder).lexically_normal();
        if (!parent.has_filename()) parent = parent.parent_path();
        do parent = parent.parent_path();
        while (!parent.empty() && ::stat(parent.c_str(), &st) != 0 && parent != parent.root_path());
        // When the climb ends at the root without a successful stat, access is still asked of the
        // root. The message names the first existing folder above that this user cannot write.
        if (!parent.empty() && ::access(parent.c_str(), W_OK) != 0)
            return named + "does not exist, and " + parent.string() + " above it is read-only for this user";
        return named + "does not exist";
    }
    if (!S_ISDIR(st.st_mode)) return named + "is a file, not a folder";
    // Writing into a folder needs both write and search permission; for reading, being a folder is
    // enough.
    if (forWriting && ::access(folder.c_str(), W_OK | X_OK) != 0)
        return named + "is read-only for this user (" + std::strerror(errno) + ")";
    return {};
}

std::string SqlFilePath(const std::string& folderText, const std::string& table) {
    return ExpandFileName(folderText + table + ".sql");
}

std::string TableMarks(const std::vector<bool>& ticks) {
    std::string marks;
    marks.reserve(ticks.size());
    for (bool t : ticks) marks.push_back(t ? '1' : '0');
    return marks;
}

std::vector<bool> TicksFromMarks(const std::string& marks, std::size_t count) {
    std::vector<bool> ticks(count, false);
    // Only '1' ticks a line. Marks "101" with count 5 give ticked, unticked, ticked, unticked,
    // unticked.
    for (std::size_t i = 0; i < count && i < marks.size(); ++i) ticks[i] = marks[i] == '1';
    return ticks;
}

std::string TickedTablesText(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) {
        if (!text.empty()) text += ',';
        // Percent-encoding also encodes ',', so the separator never occurs inside an encoded name
        // and the split in TickedTablesFromText is unambiguous.
        text += QByteArray::fromStdString(name).toPercentEncoding().toStdString();
    }
    return text;
}

std::vector<std::string> TickedTablesFromText(const std::string& text) {
    std::vector<std::string> names;
    // Without this early return, splitting an empty value would give one empty part and so one
    // empty name.
    if (text.empty()) return names;
    for (const QByteArray& part : QByteArray::fromStdString(text).split(','))
        names.push_back(QByteArray::fromPercentEncoding(part.trimmed()).toStdString());
    return names;
}

std::vector<std::string> FilterDatabaseList(std::vector<std::string> names) {
    // Walked from the last line to the first, as the list is trimmed in place.
    for (std::size_t i = names.size(); i-- > 0;) {
        const std::string& n = names[i];
        if (n == "mysql" || n == "information_schema" || n == "performance_schema" || n == "sys" ||
            n.find('#') != std::string::npos)
            names.erase(names.begin() + static_cast<std::ptrdiff_t>(i));
    }
    return names;
}

bool IsBlobTable(const std::string& table) { return table.find("_blob") != std::string::npos; }

std::string DocumentTableFor(std::int64_t id, bool hasDocumentBlob, bool hasDocumentBlob1) {
    if (!hasDocumentBlob) return "document";
    // Ids below 5000, negative ones included, go to document_blob. Id 12345 with both tables gives
    // document_blob_2, since 12345 / 5000 = 2.
    if (!hasDocumentBlob1 || id < 5000) return "document_blob";
    return "document_blob_" + std::to_string(id / 5000);
}

std::vector<std::string> SplitAddressList(const std::string& settingValue) {
    std::vector<std::string> list;
    // " a@x ; ;b@y" gives "a@x" and "b@y".
    for (const QString& part : QString::fromStdString(settingValue).split(';')) {
        const QString entry = part.trimmed();
        if (!entry.isEmpty()) list.push_back(entry.toStdString());
    }
    return list;
}

// Built on the first call and returned by reference for the rest of the process.
const std::vector<std::string>& BuiltInAdministrators() {
    static const std::vector<std::string> list = {"admin@pelkmar.no", "drift@pelkmar.no", "support@pelkmar.no",
                                                  "backup@pelkmar.no", "sysadm@pelkmar.no"};
    return list;
}

std::vector<std::string> AdministratorList(const std::string& settingValue) {
    std::vector<std::string> list = SplitAddressList(settingValue);
    // A value made only of separators and blanks also falls back to the built-in list.
    if (list.empty()) return BuiltInAdministrators();
    return list;
}

std::vector<std::string> ConfiguredAdministrators() { return ConfiguredAdministrators(Settings()); }

std::vector<std::string> ConfiguredAdministrators(const SettingsStore& settings) {
    // The per-login file is the more specific one; pelkmar.ini is where a deployment puts the
    // list for every login of the machine.
    std::vector<std::string> list = SplitAddressList(settings.ReadString(kAdministratorsKey));
    if (!list.empty()) return list;
    // While the store reports Aborting, the main ini file is not read and the built-in list is
    // returned.
    if (settings.Aborting()) return BuiltInAdministrators();
    // The main ini file is looked for in the store's ini folder. Its value goes through
    // AdministratorList, so an empty or missing value there gives the built-in list.
    const IniFile main(ResolveSettingsFileName(settings.IniFolder() + kMainIniName));
    return AdministratorList(main.ReadString(kStandardSection, kAdministratorsKey, ""));
}

bool IsAdministratorAddress(const std::string& email, const std::vector<std::string>& admins) {
    for (const auto& a : admins)
        if (a == email) return true;
    return false;
}

int ConfiguredConnections() { return ConfiguredConnections(Settings()); }

int ConfiguredConnections(const SettingsStore& settings) {
    // Each connection is one of the server's, which every other client needs too.
    const int configured = settings.ReadInteger(kSqlThreadsKey);
    // A set value is capped: 40 gives kMaxConnections, 16. Values below 1 fall through to the core
    // count.
    if (configured >= 1) return std::min(configured, kMaxConnections);
    // hardware_concurrency may report 0; the clamp turns that into 1, and turns 8 cores into 4.
    return static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
}

int ConnectionsTheServerAllows(int wanted, long long maxConnections, long long connected) {
    if (maxConnections <= 0) return wanted;  // unknown: the configured cap alone
    // With maxConnections 151, connected 20 and wanted 8: the reserve is max(5, 15) = 15, room is
    // 151 - 15 - 20 + 1 = 117, and the result is 8. With 30 allowed and 24 connected: the reserve
    // is 5, room is 2, and the result is 2.
    const long long reserve = std::max<long long>(5, maxConnections / 10);
    // The run's first connection is counted in connected already.
    const long long room = maxConnections - reserve - connected + 1;
    // The upper bound is at least 1, which keeps clamp's bounds ordered even when wanted is below
    // 1. A zero or negative room gives 1.
    return static_cast<int>(std::clamp<long long>(room, 1, std::max(wanted, 1)));
}

std::map<std::string, SavedDocument> ReadSavedDocuments(const std::string& folder) {
    std::map<std::string, SavedDocument> entries;
    const QString path = QString::fromStdString(folder + kSavedDocumentsFileName);
    if (!QFileInfo(path).isFile()) return entries;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return entries;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        if (line.isEmpty() || line.startsWith('#')) continue;
        const QList<QByteArray> f = line.split('\t');
        bool ok = false;
        // A line needs exactly four tab-separated fields and a numeric byte count. Otherwise ok
        // stays false and the line is skipped.
        const qulonglong bytes = f.size() == 4 ? f[1].toULongLong(&ok) : 0;
        if (!ok) continue;  // a damaged line only costs that file a check
        // A repeated file name keeps the values of its last line. Only the name is
        // percent-decoded; size and updated stay as read.
        entries[QByteArray::fromPercentEncoding(f[0]).toStdString()] =
            SavedDocument{bytes, f[2].toStdString(), f[3].toStdString()};
    }
    return entries;
}

}  // namespace dalmoset
