#include "restore_rules.h"

#include <algorithm>

#include "db.h"
#include "settings_store.h"

namespace dalmoset::restore {

bool RaisePacketLimitSetting() {
    return ReadString(kRaisePacketLimitKey).empty() || ReadBool(kRaisePacketLimitKey);
}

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
    std::vector<std::string> list = SplitAddressList(settingValue);
    return list.empty() ? BuiltInRestoreAdministrators() : list;
}

bool IsRestoreAdministrator(const std::string& email, const std::string& serverHost,
                            const std::vector<std::string>& administrators) {
    if (std::find(administrators.begin(), administrators.end(), email) != administrators.end())
        return true;
    return db::SplitHostPort(serverHost, 3306).first == "localhost";
}

}  // namespace dalmoset::restore
