// Restore side of the dump component: a script file replayed statement by statement.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>

#include "base_dump.h"
#include "errors.h"
#include "mysql_dump.h"
#include "mysql_script.h"

namespace dalmoset::sqlscript {

namespace {

// Opens a regular file (a link to one counts) for reading. A pipe or a device is refused
// without being opened: opening a pipe waits for a writer that never comes.
std::ifstream OpenScriptFile(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) throw FileError("Cannot open file \"" + path + "\": " + std::strerror(errno));
    if (S_ISDIR(st.st_mode)) throw FileError("Cannot open file \"" + path + "\": it is a folder");
    if (!S_ISREG(st.st_mode)) throw ScriptRefused("\"" + path + "\" is not a regular file (a pipe or a device)");
    std::ifstream in(path, std::ios::binary);
    if (!in.is_open()) throw FileError("Cannot open file \"" + path + "\": " + std::strerror(errno));
    return in;
}

}  // namespace

std::unique_ptr<BaseScript> BaseDump::CreateScript() { return std::make_unique<BaseScript>(); }

std::unique_ptr<BaseScript> MySQLDump::CreateScript() { return std::make_unique<MySQLScript>(); }

ScriptScan BaseDump::ScanFile(const std::string& path) {
    std::ifstream in = OpenScriptFile(path);
    return ScanScript(in);
}

void BaseDump::RestoreFromFile(const std::string& path, const ScriptScan* scanned) {
    std::ifstream in = OpenScriptFile(path);
    RestoreFromStream(in, scanned);  // the stream closes when it goes out of scope, also after an error
}

void BaseDump::RestoreFromStream(std::istream& stream, const ScriptScan* scanned) {
    if (!Connection()) throw DatabaseError("Connection is not defined");
    ScriptScan own;
    if (!scanned) {
        own = ScanScript(stream);
        scanned = &own;
    }
    CheckScan(*scanned);
    // The session's limit is the one that counts; it is the server's global value at connect.
    const std::string limitText = Connection()->queryValue("SELECT @@max_allowed_packet");
    const uint64_t limit = limitText.empty() ? 0 : std::stoull(limitText);
    const uint64_t needed = PacketNeeded(scanned->largestStatement);
    if (limit > 0 && needed > limit) throw StatementTooLarge(needed, limit, scanned->largestLine);

    std::unique_ptr<BaseScript> script = CreateScript();
    script->SetConnection(Connection());
    script->Debug = Debug;
    script->OnError = OnError;
    // Room for the packet's own bytes; a server limit too small to gain anything merges nothing.
    constexpr uint64_t kPacketRoom = 1024;
    if (MergeInserts && limit > 4 * kPacketRoom) {
        script->MergeLimit = std::min(kMergedStatementBytes, limit - kPacketRoom);
        script->Dealer = Dealer;
    }
    RestoreProgressEvent progress;
    if (OnRestoreProgress) progress = [this](int percent) { OnRestoreProgress(*this, percent); };
    RestoreScriptFromStream(*script, stream, progress);
}

}  // namespace dalmoset::sqlscript
