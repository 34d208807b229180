#include "restore_rules.h"

#include <algorithm>

#include "db.h"
#include "platform.h"

namespace dalmoset::restore {

const std::vector<std::string>& BuiltInTables() {
    static const std::vector<std::string> tables = {
        "accounts", "asset",    "banner",    "calendar", "certificate", "comments",    "company",
        "contact",  "deviations", "document", "document_blob", "documentation", "entries", "groups",
        "invoice",  "items",    "jobs",      "materials", "meeting",    "news",        "offer",
        "orders",   "package",  "pipelines", "po",        "product",    "productview", "project",
        "subproject", "team",   "users",     "workpermit"};
    return tables;
}

const std::vector<std::string>& BuiltInRestoreAdministrators() {
    static const std::vector<std::string> admins = {
        "drift@pelkmar.example", "support@pelkmar.example", "admin@pelkmar.example", "backup@pelkmar.example"};
    return admins;
}

std::vector<std::string> RestoreAdministrators(const std::string& settingValue) {
    std::vector<std::string> list;
    size_t start = 0;
    while (start <= settingValue.size()) {
        size_t end = settingValue.find(';', start);
        if (end == std::string::npos) end = settingValue.size();
        std::string item = settingValue.substr(start, end - start);
        while (!item.empty() && item.front() == ' ') item.erase(item.begin());
        while (!item.empty() && item.back() == ' ') item.pop_back();
        if (!item.empty()) list.push_back(item);
        start = end + 1;
    }
    return list.empty() ? BuiltInRestoreAdministrators() : list;
}

bool IsRestoreAdministrator(const std::string& email, const std::string& serverHost,
                            const std::vector<std::string>& administrators) {
    if (std::find(administrators.begin(), administrators.end(), email) != administrators.end())
        return true;
    return db::SplitHostPort(serverHost, 3306).first == "localhost";
}

std::vector<std::string> RestoreDatabaseList(std::vector<std::string> names) {
    for (size_t i = names.size(); i-- > 0;) {
        const std::string& n = names[i];
        if (n == "mysql" || n == "information_schema" || n == "performance_schema" || n == "sys" ||
            n.find('#') != std::string::npos)
            names.erase(names.begin() + static_cast<std::ptrdiff_t>(i));
    }
    return names;
}

std::string TickMarks(const std::vector<bool>& ticks) {
    std::string marks;
    for (bool t : ticks) marks += t ? '1' : '0';
    return marks;
}

bool IsBlobEntry(const std::string& text) { return text.find("_blob") != std::string::npos; }

std::string DatabaseFolder(const std::string& startFolder, const std::string& database) {
    return startFolder + database;
}

std::string SqlFolderOf(const std::string& databaseFolder) {
    return databaseFolder + kPathSeparator + "Backup_SQL" + kPathSeparator;
}

std::string BlobFolderOf(const std::string& databaseFolder) {
    return databaseFolder + kPathSeparator + "Backup_BLOB" + kPathSeparator;
}

}  // namespace dalmoset::restore
