/*
 * Answers the restore window's small questions from settings, a fixed table list and the server
 * host, without touching any widgets.
 */
#include "restore_rules.h"

#include "db.h"
#include "settings_store.h"

namespace dalmoset::restore {

bool RaisePacketLimitSetting() { return RaisePacketLimitSetting(Settings()); }

bool RaisePacketLimitSetting(const SettingsStore& settings) {
    // A key never stored reads as empty and counts as on; once stored, its boolean value decides.
    return settings.ReadString(kRaisePacketLimitKey).empty() || settings.ReadBool(kRaisePacketLimitKey);
}

const std::vector<std::string>& BuiltInTables() {
    // Built once, on the first call, and kept for the program's life, so the returned reference
    // stays valid.
    static const std::vector<std::string> tables = {
        "accounts", "asset",     "banner",      "calendar", "certificate",   "comments",
        "company",  "contact",   "deviations",  "document", "document_blob", "documentation",
        "entries",  "groups",    "invoice",     "items",    "jobs",          "materials",
        "meeting",  "news",      "offer",       "orders",   "package",       "pipelines",
        "po",       "product",   "productview", "project",  "subproject",    "team",
        "users",    "workpermit"};
    return tables;
}

bool IsRestoreAdministrator(const std::string& email, const std::string& serverHost,
                            const std::vector<std::string>& administrators) {
    if (IsAdministratorAddress(email, administrators)) return true;
    return db::SplitHostPort(serverHost, 3306).first == "localhost";
}

}  // namespace dalmoset::restore
