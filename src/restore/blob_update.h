// Writes a file's bytes into one byte column of one row without holding the file in memory:
// a prepared UPDATE whose value is sent in blocks.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "db.h"

namespace dalmoset::restore {

// UPDATE `table` SET `column` = <the file's bytes> WHERE `id` = id. Returns the affected rows
// (0 when no row has that id, or when the row already held these bytes). Throws DbError for a
// server error and std::runtime_error when the file cannot be read.
uint64_t UpdateBlobFromFile(db::Connection& connection, const std::string& table, const std::string& column, int64_t id,
                            const std::string& path, size_t blockSize = 1 << 20);

// Length and SHA-256 (lower-case hex) of a file, read in blocks.
struct FileDigest {
    uint64_t size = 0;
    std::string sha256;
};
FileDigest DigestFile(const std::string& path);

}  // namespace dalmoset::restore
