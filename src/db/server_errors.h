// The server's and the client library's error numbers that the program acts on.
#pragma once

namespace dalmoset::db::error {
inline constexpr unsigned int kDatabaseExists = 1007;    // ER_DB_CREATE_EXISTS
inline constexpr unsigned int kUnknownDatabase = 1049;   // ER_BAD_DB_ERROR
inline constexpr unsigned int kEmptyQuery = 1065;        // ER_EMPTY_QUERY
inline constexpr unsigned int kNoSuchTable = 1146;       // ER_NO_SUCH_TABLE
inline constexpr unsigned int kNoSuchRoutine = 1305;     // ER_SP_DOES_NOT_EXIST
inline constexpr unsigned int kViewInvalid = 1356;       // ER_VIEW_INVALID
inline constexpr unsigned int kFirstClientError = 2000;  // from here on the client library's own
}  // namespace dalmoset::db::error
