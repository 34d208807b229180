/*
 * Writes a file's bytes into one row's byte column through a prepared UPDATE whose value is sent
 * in blocks, and computes a file's length and SHA-256 in one pass without loading the whole file.
 * The document import uses the digest to compare a file with the bytes stored in a row, and the
 * update to replace those bytes when they differ.
 */
#include "blob_update.h"

#include <QCryptographicHash>
#include <QFile>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "errors.h"
#include "statement.h"
#include "translation.h"

namespace dalmoset::restore {

namespace {

// Deleter for the unique_ptr, so the file is closed on every exit from UpdateBlobFromFile,
// including the throws after a failed read or a server error.
struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};

}  // namespace

uint64_t UpdateBlobFromFile(db::Connection& connection, const std::string& table, const std::string& column, int64_t id,
                            const std::string& path, size_t blockSize) {
    std::unique_ptr<FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) throw FileError(Tr("restore", "Cannot open the file %1").arg(path));

    // Table and column names go in as quoted identifiers; only the value and the id are bound as
    // parameters.
    db::Statement update(connection, "UPDATE " + db::Connection::quoteIdentifier(table) + " SET " +
                                         db::Connection::quoteIdentifier(column) + " = ? WHERE " +
                                         db::Connection::quoteIdentifier("id") + " = ?");
    // Parameter 0 takes its value from the sendLongData calls below, each appending one block
    // before execute runs the statement.
    update.bindLongData(0);
    update.bindInt(1, id);

    // An empty file sends no block; the statement then stores an empty value, not NULL.
    std::vector<char> block(blockSize > 0 ? blockSize : 1);
    for (;;) {
        // A short read means end of file or an error. With 1 MiB blocks, a 2.5 MiB file sends 1, 1
        // and 0.5 MiB; the third read is short and the loop ends. A file of exactly 2 MiB ends
        // with a read of 0 that sends nothing.
        size_t n = std::fread(block.data(), 1, block.size(), file.get());
        if (n > 0) update.sendLongData(0, std::string_view(block.data(), n));
        if (n < block.size()) {
            if (std::ferror(file.get())) throw FileError(Tr("restore", "Cannot read the file %1").arg(path));
            break;
        }
    }
    return update.execute();
}

FileDigest DigestFile(const std::string& path) {
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) throw FileError(Tr("restore", "Cannot open the file %1").arg(path));
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // addData reads the open device to its end; a failure there is reported as an unreadable file.
    if (!hash.addData(&file)) throw FileError(Tr("restore", "Cannot read the file %1").arg(path));
    FileDigest digest;
    digest.size = static_cast<uint64_t>(file.size());
    digest.sha256 = hash.result().toHex().toStdString();
    return digest;
}

}  // namespace dalmoset::restore
