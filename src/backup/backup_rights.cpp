#include "backup_rights.h"

#include <stdexcept>

#include "company_connection.h"
#include "rights.h"
#include "user_information.h"

namespace dalmoset::backup {

db::Result OpenWithRightsQuery(db::Connection& /*connection*/, const std::string& sql,
                               const std::string& table) {
    // The rights-aware open always works on the company connection, which is the one the
    // backup work is given.
    RightsQuery query;
    query.SetSQL(sql);
    if (OpenWithRights(query, table) != 0)
        throw OpenFailed("An error occurred while opening the table " + RightsTableFor(table));
    if (!query.Active()) throw OpenFailed("The program is ending");
    return std::move(query.Result());
}

bool MayWriteTable(const std::string& table) {
    return HasWriteRight(RightsTableFor(table));
}

bool CheckAdministratorRight() {
    return CheckAdministrator();
}

bool ReconnectCompany() {
    DisconnectCompany();
    return ConnectCompany();
}

}  // namespace dalmoset::backup
