#include "blob_update.h"

#include <QCryptographicHash>
#include <QFile>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <vector>

namespace dalmoset::restore {

namespace {

struct StmtCloser {
    void operator()(MYSQL_STMT* stmt) const { mysql_stmt_close(stmt); }
};

[[noreturn]] void ThrowStmt(MYSQL_STMT* stmt) {
    throw db::DbError(mysql_stmt_errno(stmt), mysql_stmt_sqlstate(stmt), mysql_stmt_error(stmt));
}

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};

}  // namespace

uint64_t UpdateBlobFromFile(db::Connection& connection, const std::string& table,
                            const std::string& column, int64_t id, const std::string& path,
                            size_t blockSize) {
    std::unique_ptr<FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) throw std::runtime_error("Kan ikkje opne fila " + path);

    MYSQL* mysql = connection.handle();
    if (!mysql) throw db::DbError(2006, "HY000", "MySQL server has gone away");
    std::unique_ptr<MYSQL_STMT, StmtCloser> stmt(mysql_stmt_init(mysql));
    if (!stmt) connection.throwError();

    std::string sql = "UPDATE " + db::Connection::quoteIdentifier(table) + " SET " +
                      db::Connection::quoteIdentifier(column) + " = ? WHERE " +
                      db::Connection::quoteIdentifier("id") + " = ?";
    if (mysql_stmt_prepare(stmt.get(), sql.data(), sql.size())) ThrowStmt(stmt.get());

    long long idValue = id;
    MYSQL_BIND bind[2] = {};
    bind[0].buffer_type = MYSQL_TYPE_LONG_BLOB;  // value comes through send_long_data
    bind[1].buffer_type = MYSQL_TYPE_LONGLONG;
    bind[1].buffer = &idValue;
    if (mysql_stmt_bind_param(stmt.get(), bind)) ThrowStmt(stmt.get());

    std::vector<char> block(blockSize);
    bool sentAny = false;
    for (;;) {
        size_t n = std::fread(block.data(), 1, block.size(), file.get());
        if (n > 0) {
            if (mysql_stmt_send_long_data(stmt.get(), 0, block.data(), n)) ThrowStmt(stmt.get());
            sentAny = true;
        }
        if (n < block.size()) {
            if (std::ferror(file.get())) throw std::runtime_error("Kan ikkje lese fila " + path);
            break;
        }
    }
    // An empty file must give an empty value, not NULL: send one empty block.
    if (!sentAny && mysql_stmt_send_long_data(stmt.get(), 0, "", 0)) ThrowStmt(stmt.get());

    if (mysql_stmt_execute(stmt.get())) ThrowStmt(stmt.get());
    return mysql_stmt_affected_rows(stmt.get());
}

FileDigest DigestFile(const std::string& path) {
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("Kan ikkje opne fila " + path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file)) throw std::runtime_error("Kan ikkje lese fila " + path);
    FileDigest digest;
    digest.size = static_cast<uint64_t>(file.size());
    digest.sha256 = hash.result().toHex().toStdString();
    return digest;
}

}  // namespace dalmoset::restore
