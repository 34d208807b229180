#include "backup_layout.h"

#include <QLocale>
#include <QString>

namespace dalmoset::backup {

const std::vector<std::string>& BuiltInAdministrators() {
    static const std::vector<std::string> list = {
        "admin@pelkmar.no", "drift@pelkmar.no", "support@pelkmar.no", "backup@pelkmar.no",
        "sysadm@pelkmar.no"};
    return list;
}

std::vector<std::string> AdministratorList(const std::string& settingValue) {
    std::vector<std::string> list = SplitAddressList(settingValue);
    if (list.empty()) return BuiltInAdministrators();
    return list;
}

bool IsAdministratorAddress(const std::string& email, const std::vector<std::string>& admins) {
    for (const auto& a : admins)
        if (a == email) return true;
    return false;
}

std::string FileDateText(const QDate& day) {
    return QLocale::system().toString(day, QLocale::ShortFormat).replace('/', '-').toStdString();
}

std::string RunLogFileName(const std::string& startFolder, const std::string& database,
                           const QDate& day) {
    return startFolder + database + "/" + database + "_" + FileDateText(day) +
           "_Dalmoset-log.txt";
}

bool IsUnsafeFileName(const std::string& table) {
    return table.empty() || table == "." || table == ".." ||
           table.find('/') != std::string::npos || table.find('\0') != std::string::npos;
}

}  // namespace dalmoset::backup
