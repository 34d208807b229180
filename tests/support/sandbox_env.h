// Test access to the throwaway server started by scripts/sandbox.sh.
#pragma once

#include <string>

#include "db.h"

namespace dalmoset::testing {

// Connection parameters of the sandbox, from DALMOSET_DB_* or, when those are unset, from the
// env file that scripts/sandbox.sh start writes. Throws when neither is there: a test that needs
// the server fails, it never skips. With DALMOSET_DB_SSL_CA, the connection is TLS with the
// server's certificate verified against that CA.
db::ConnectParams SandboxParams(const std::string& database = std::string());
// "host:port" of the sandbox, as a sign-in names the server.
std::string SandboxHost();

// A uniquely named database that exists for the object's lifetime.
class ScratchDatabase {
public:
    explicit ScratchDatabase(const std::string& prefix);
    ~ScratchDatabase();
    ScratchDatabase(const ScratchDatabase&) = delete;
    ScratchDatabase& operator=(const ScratchDatabase&) = delete;
    const std::string& name() const { return name_; }
    db::ConnectParams params() const { return SandboxParams(name_); }

private:
    std::string name_;
};

// Root of the source tree (for fixtures): DALMOSET_SOURCE_DIR, else the tree the tests were built from.
std::string SourceDir();

}  // namespace dalmoset::testing
