// Restore benchmark driver, used by bench/restore_compare.sh.
//   dalmoset_restore_bench dump <database> <table> <file>   write <table> with the project's dump writer
//   dalmoset_restore_bench restore <database> <file>        replay <file> with the restore entry
//   dalmoset_restore_bench lex <file> [rounds]              lex and split <file>, no server; MB/s of
//                                                           CPU time (best round), the wall figure too
// The server comes from DALMOSET_DB_HOST, _PORT, _USER, _PASSWORD (scripts/sandbox.sh env).
// Each mode prints one line of key=value figures; peak_rss_mb is this process's own peak.
#include <sys/resource.h>
#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

#include "db.h"
#include "mysql_dump.h"
#include "mysql_script.h"

using namespace dalmoset;
using namespace dalmoset::sqlscript;

namespace {

double Now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

// CPU time of this process: the lexing figure must not depend on what else the machine runs.
double CpuNow() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

double PeakRssMb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_maxrss) / 1024.0;
}

db::ConnectParams Params(const std::string& database) {
    auto env = [](const char* name) {
        const char* v = std::getenv(name);
        if (!v || !*v) throw std::runtime_error(std::string(name) + " is not set (source scripts/sandbox.sh env)");
        return std::string(v);
    };
    db::ConnectParams p;
    p.host = env("DALMOSET_DB_HOST");
    p.port = static_cast<unsigned>(std::stoul(env("DALMOSET_DB_PORT")));
    p.user = env("DALMOSET_DB_USER");
    p.password = env("DALMOSET_DB_PASSWORD");
    p.database = database;
    return p;
}

// Splits the input exactly as a restore does, without sending anything.
class DryScript : public MySQLScript {
public:
    uint64_t statements = 0;
    uint64_t bytes = 0;

protected:
    uint64_t SendStatement(std::string_view text, bool) override {
        ++statements;
        bytes += text.size();
        return 0;
    }
};

int Dump(const std::string& database, const std::string& table, const std::string& file) {
    db::Connection conn;
    conn.connect(Params(database));
    MySQLDump dump(&conn);
    dump.Options.CompleteInsert = true;  // as the backup window sets it
    dump.SetTableNamesText(table);
    const double t0 = Now();
    dump.BackupToFile(file);
    std::printf("dump_s=%.2f peak_rss_mb=%.1f\n", Now() - t0, PeakRssMb());
    return 0;
}

int Restore(const std::string& database, const std::string& file) {
    db::Connection conn;
    conn.connect(Params(database));
    MySQLDump dump(&conn);
    uint64_t errors = 0;
    dump.OnError = [&](BaseScript&, const std::exception& e, const std::string&, ErrorAction& action) {
        if (errors++ < 5) std::fprintf(stderr, "restore error: %s\n", e.what());
        action = eaContinue;
    };
    const double t0 = Now();
    dump.RestoreFromFile(file);
    std::printf("restore_s=%.3f errors=%llu peak_rss_mb=%.1f\n", Now() - t0, static_cast<unsigned long long>(errors),
                PeakRssMb());
    return errors ? 1 : 0;
}

int Lex(const std::string& file, int rounds) {
    double best = 1e30, bestWall = 1e30;
    uint64_t size = 0, statements = 0;
    for (int i = 0; i < rounds; ++i) {
        std::ifstream in(file, std::ios::binary);
        if (!in) throw std::runtime_error("Cannot open file \"" + file + "\"");
        DryScript script;
        const double t0 = Now(), c0 = CpuNow();
        RestoreScriptFromStream(script, in, {});
        best = std::min(best, CpuNow() - c0);
        bestWall = std::min(bestWall, Now() - t0);
        statements = script.statements;
        in.clear();
        in.seekg(0, std::ios::end);
        size = static_cast<uint64_t>(in.tellg());
    }
    std::printf("lex_cpu_s=%.3f lex_mb_s=%.0f lex_wall_mb_s=%.0f statements=%llu bytes=%llu peak_rss_mb=%.1f\n", best,
                static_cast<double>(size) / 1e6 / best, static_cast<double>(size) / 1e6 / bestWall,
                static_cast<unsigned long long>(statements), static_cast<unsigned long long>(size), PeakRssMb());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const std::string mode = argc > 1 ? argv[1] : "";
        if (mode == "dump" && argc == 5) return Dump(argv[2], argv[3], argv[4]);
        if (mode == "restore" && argc == 4) return Restore(argv[2], argv[3]);
        if (mode == "lex" && (argc == 3 || argc == 4)) return Lex(argv[2], argc == 4 ? std::atoi(argv[3]) : 3);
        std::fprintf(stderr,
                     "usage: %s dump <database> <table> <file> | restore <database> <file> | lex <file> [rounds]\n",
                     argv[0]);
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "error: %s\n", e.what());
        return 1;
    }
}
