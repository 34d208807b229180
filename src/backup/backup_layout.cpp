/*
 * Builds the date text and run-log path for backup files, and rejects table names that cannot be
 * file names.
 */
#include "backup_layout.h"

#include <QLocale>
#include <QString>

namespace dalmoset::backup {

std::string FileDateText(const QDate& day) {
    return QLocale::system().toString(day, QLocale::ShortFormat).replace('/', '-').toStdString();
}

std::string RunLogFileName(const std::string& startFolder, const std::string& database, const QDate& day) {
    // The start folder must end in a separator: "/b/" and "shop" give
    // "/b/shop/shop_<date>_Dalmoset-log.txt".
    return startFolder + database + "/" + database + "_" + FileDateText(day) + "_Dalmoset-log.txt";
}

bool IsUnsafeFileName(const std::string& table) {
    return table.empty() || table == "." || table == ".." || table.find('/') != std::string::npos ||
           table.find('\0') != std::string::npos;
}

}  // namespace dalmoset::backup
