// Restore side of the dump component: a script file replayed statement by statement.
#include <algorithm>

#include "base_dump.h"
#include "compressed_file.h"
#include "errors.h"
#include "mysql_dump.h"
#include "mysql_script.h"

namespace dalmoset::sqlscript {

std::unique_ptr<BaseScript> BaseDump::CreateScript() { return std::make_unique<BaseScript>(); }

std::unique_ptr<BaseScript> MySQLDump::CreateScript() { return std::make_unique<MySQLScript>(); }

ScriptScan BaseDump::ScanFile(const std::string& path) {
    ScriptFile file(path);
    ScriptScan scan;
    try {
        scan = ScanScript(file.Stream());
    } catch (...) {
        // A compressed file cut off or altered is said as such, not as the text it ended in.
        file.ThrowIfDamaged();
        throw;
    }
    file.ThrowIfDamaged();
    return scan;
}

void BaseDump::RestoreFromFile(const std::string& path, const ScriptScan* scanned) {
    ScriptFile file(path);
    if (!scanned) {
        // Scanned here, so that damage is found before the first statement is sent.
        const ScriptScan own = ScanFile(path);
        RestoreFromStream(file.Stream(), &own);
    } else {
        RestoreFromStream(file.Stream(), scanned);
    }
    // Only a file changed between its scan and its replay gets here damaged.
    file.ThrowIfDamaged();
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
