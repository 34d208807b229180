// The program's errors: one family, thrown and caught the same way in every layer. Each derives
// from std::runtime_error, so a handler that catches that (or std::exception) sees them all; a
// handler that must tell them apart catches the kind it can act on.
#pragma once

#include <stdexcept>
#include <string>

namespace dalmoset {

class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The database server or its client library refused or lost something (db::DbError is one).
class DatabaseError : public Error {
public:
    using Error::Error;
};

// A file or folder could not be opened, read, written or replaced.
class FileError : public Error {
public:
    using Error::Error;
};

// The settings lack something a task needs, or hold a value it cannot use.
class SettingsError : public Error {
public:
    using Error::Error;
};

// What a person gave (a switch, an answer typed into a question) cannot be used.
class UsageError : public Error {
public:
    using Error::Error;
};

}  // namespace dalmoset
