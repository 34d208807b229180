// Restore side of the dump component: a script file replayed statement by statement.
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "base_dump.h"
#include "mysql_dump.h"
#include "mysql_script.h"

namespace dalmoset::sqlscript {

std::unique_ptr<BaseScript> BaseDump::CreateScript() { return std::make_unique<BaseScript>(); }

std::unique_ptr<BaseScript> MySQLDump::CreateScript() { return std::make_unique<MySQLScript>(); }

void BaseDump::RestoreFromFile(const std::string& path) {
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec))
        throw std::runtime_error("Cannot open file \"" + path + "\": it is a folder");
    std::ifstream in(path, std::ios::binary);
    if (!in.is_open())
        throw std::runtime_error("Cannot open file \"" + path + "\": " + std::strerror(errno));
    RestoreFromStream(in);  // the stream closes when it goes out of scope, also after an error
}

void BaseDump::RestoreFromStream(std::istream& stream) {
    if (!Connection()) throw std::runtime_error("Connection is not defined");
    std::unique_ptr<BaseScript> script = CreateScript();
    script->SetConnection(Connection());
    script->Debug = Debug;
    script->OnError = OnError;
    RestoreProgressEvent progress;
    if (OnRestoreProgress) progress = [this](int percent) { OnRestoreProgress(*this, percent); };
    RestoreScriptFromStream(*script, stream, progress);
}

}  // namespace dalmoset::sqlscript
