#include "backup_layout.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QString>

namespace dalmoset::backup {

std::string TableMarks(const std::vector<bool>& ticks) {
    std::string marks;
    marks.reserve(ticks.size());
    for (bool t : ticks) marks.push_back(t ? '1' : '0');
    return marks;
}

std::vector<bool> TicksFromMarks(const std::string& marks, size_t count) {
    std::vector<bool> ticks(count, false);
    for (size_t i = 0; i < count && i < marks.size(); ++i) ticks[i] = marks[i] == '1';
    return ticks;
}

std::vector<std::string> FilterDatabaseList(std::vector<std::string> names) {
    // Walked from the last line to the first, as the list is trimmed in place.
    for (size_t i = names.size(); i-- > 0;) {
        const std::string& n = names[i];
        if (n == "mysql" || n == "information_schema" || n == "performance_schema" || n == "sys" ||
            n.find('#') != std::string::npos)
            names.erase(names.begin() + static_cast<std::ptrdiff_t>(i));
    }
    return names;
}

const std::vector<std::string>& BuiltInAdministrators() {
    static const std::vector<std::string> list = {
        "admin@pelkmar.no", "drift@pelkmar.no", "support@pelkmar.no", "backup@pelkmar.no",
        "sysadm@pelkmar.no"};
    return list;
}

std::vector<std::string> AdministratorList(const std::string& settingValue) {
    std::vector<std::string> list;
    size_t start = 0;
    while (start <= settingValue.size()) {
        size_t end = settingValue.find(';', start);
        if (end == std::string::npos) end = settingValue.size();
        std::string entry = QString::fromStdString(settingValue.substr(start, end - start))
                                .trimmed()
                                .toStdString();
        if (!entry.empty()) list.push_back(entry);
        start = end + 1;
    }
    if (list.empty()) return BuiltInAdministrators();
    return list;
}

bool IsAdministratorAddress(const std::string& email, const std::vector<std::string>& admins) {
    for (const auto& a : admins)
        if (a == email) return true;
    return false;
}

std::string DatabaseFolder(const std::string& startFolder, const std::string& database) {
    return startFolder + database;
}

std::string SqlFolderOf(const std::string& databaseFolder) {
    return databaseFolder + "/Backup_SQL/";
}

std::string BlobFolderOf(const std::string& databaseFolder) {
    return databaseFolder + "/Backup_BLOB/";
}

std::string FileDateText(const QDate& day) {
    return QLocale::system().toString(day, QLocale::ShortFormat).replace('/', '-').toStdString();
}

std::string RunLogFileName(const std::string& startFolder, const std::string& database,
                           const QDate& day) {
    return startFolder + database + "/" + database + "_" + FileDateText(day) +
           "_Dalmoset-log.txt";
}

std::string SqlFilePath(const std::string& folderText, const std::string& table) {
    QString path = QString::fromStdString(folderText + table + ".sql");
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath()).toStdString();
}

bool IsUnsafeFileName(const std::string& table) {
    return table.empty() || table == "." || table == ".." ||
           table.find('/') != std::string::npos || table.find('\0') != std::string::npos;
}

bool IsBlobTable(const std::string& table) {
    return table.find("_blob") != std::string::npos;
}

}  // namespace dalmoset::backup
