/*
 * Builds connection parameters for the sandbox database server and manages throwaway databases on
 * it. SandboxParams looks up each variable in the process environment first and falls back to the
 * key=value env file. ScratchDatabase uses those parameters to create a uniquely named database
 * when constructed and drop it when destroyed, opening a fresh connection each time. SourceDir
 * finds the fixture root the same way, environment first.
 */
#include "sandbox_env.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <stdexcept>

namespace dalmoset::testing {

namespace {

// Reads DALMOSET_SANDBOX_DIR/env, or /tmp/dalmoset-sandbox-<uid>/env by default; a missing file
// reads no lines and yields an empty map rather than an error.
std::map<std::string, std::string> ReadEnvFile() {
    std::map<std::string, std::string> values;
    std::string dir = std::string("/tmp/dalmoset-sandbox-") + std::to_string(getuid());
    if (const char* d = std::getenv("DALMOSET_SANDBOX_DIR")) dir = d;
    std::ifstream in(dir + "/env");
    std::string line;
    while (std::getline(in, line)) {
        // A leading "export " is stripped so shell-style lines parse: "export
        // DALMOSET_DB_PORT=3307" maps "DALMOSET_DB_PORT" to "3307"; only the first '=' splits, so
        // a value may itself contain '='.
        if (line.rfind("export ", 0) == 0) line = line.substr(7);
        auto eq = line.find('=');
        if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return values;
}

std::string Lookup(const std::map<std::string, std::string>& file, const char* name) {
    // A variable present in the environment wins over the file even when it is set to an empty
    // value.
    if (const char* v = std::getenv(name)) return v;
    auto it = file.find(name);
    return it == file.end() ? std::string() : it->second;
}

}  // namespace

db::ConnectParams SandboxParams(const std::string& database) {
    auto file = ReadEnvFile();
    db::ConnectParams p;
    p.host = Lookup(file, "DALMOSET_DB_HOST");
    std::string port = Lookup(file, "DALMOSET_DB_PORT");
    if (p.host.empty() || port.empty())
        throw std::runtime_error("sandbox server not configured: run scripts/sandbox.sh start");
    // std::stoul throws on a non-numeric port, so a malformed value fails the test just as a
    // missing one does.
    p.port = static_cast<unsigned>(std::stoul(port));
    p.user = Lookup(file, "DALMOSET_DB_USER");
    p.password = Lookup(file, "DALMOSET_DB_PASSWORD");
    p.database = database;
    // The sandbox has a CA of its own: the tests talk to it as a deployment that verifies would.
    p.tlsCaFile = Lookup(file, "DALMOSET_DB_SSL_CA");
    if (!p.tlsCaFile.empty()) p.tls = db::TlsMode::Verified;
    return p;
}

std::string SandboxHost() {
    const db::ConnectParams p = SandboxParams();
    return p.host + ":" + std::to_string(p.port);
}

ScratchDatabase::ScratchDatabase(const std::string& prefix) {
    // The process id and per-process counter keep names apart between objects and between test
    // processes; the clock remainder varies names further across runs.
    static std::atomic<int> counter{0};
    auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    name_ =
        prefix + "_" + std::to_string(getpid()) + "_" + std::to_string(counter++) + "_" + std::to_string(now % 100000);
    db::Connection c;
    c.connect(SandboxParams());
    // Dropping first clears any leftover database of the same name before it is created again.
    c.execute("DROP DATABASE IF EXISTS " + db::Connection::quoteIdentifier(name_));
    c.execute("CREATE DATABASE " + db::Connection::quoteIdentifier(name_) + " CHARACTER SET utf8mb4");
}

ScratchDatabase::~ScratchDatabase() {
    // Every exception is swallowed so that a failed cleanup cannot throw out of the destructor.
    try {
        db::Connection c;
        c.connect(SandboxParams());
        c.execute("DROP DATABASE IF EXISTS " + db::Connection::quoteIdentifier(name_));
    } catch (...) {}
}

std::string SourceDir() {
    if (const char* d = std::getenv("DALMOSET_SOURCE_DIR")) return d;
    return DALMOSET_SOURCE_ROOT;
}

}  // namespace dalmoset::testing
