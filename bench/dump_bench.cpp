// Dump benchmark driver, used by bench/dump_compare.sh.
//   dalmoset_dump_bench ours <database> <table> <file>   write <table> with the dump writer, taking
//                                                        the content digest of its rows as a backup does
//   dalmoset_dump_bench raw <database> <table>           only fetch the rows (mysql_use_result)
//   dalmoset_dump_bench sha256 <file>                    the file's SHA-256, as the manifest takes it
// The server comes from DALMOSET_DB_HOST, _PORT, _USER, _PASSWORD (scripts/sandbox.sh env).
// Prints one line: seconds=S bytes=B rows=R peak_rss_mb=M (this process's own peak).
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <memory>

#include "content_digest.h"
#include "db.h"
#include "mysql_dump.h"

using namespace dalmoset;

namespace {

double Now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

double PeakRssMb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss / 1024.0;
}

std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

db::ConnectParams Params(const std::string& database) {
    db::ConnectParams p;
    p.host = Env("DALMOSET_DB_HOST");
    p.port = static_cast<unsigned>(std::stoul(Env("DALMOSET_DB_PORT")));
    p.user = Env("DALMOSET_DB_USER");
    p.password = Env("DALMOSET_DB_PASSWORD");
    p.database = database;
    return p;
}

// The physical limit of the client side: fetch every row, touch every length, nothing else.
int Raw(const std::string& database, const std::string& table) {
    db::ConnectParams p = Params(database);
    MYSQL* m = mysql_init(nullptr);
    if (!mysql_real_connect(m, p.host.c_str(), p.user.c_str(), p.password.c_str(), database.c_str(), p.port, nullptr,
                            0)) {
        std::fprintf(stderr, "raw: %s\n", mysql_error(m));
        return 1;
    }
    mysql_set_character_set(m, "utf8mb4");
    double start = Now();
    std::string sql = "SELECT * FROM `" + table + "`";
    if (mysql_real_query(m, sql.data(), sql.size()) != 0) {
        std::fprintf(stderr, "raw: %s\n", mysql_error(m));
        return 1;
    }
    MYSQL_RES* res = mysql_use_result(m);
    unsigned int fields = mysql_num_fields(res);
    unsigned long long bytes = 0, rows = 0;
    while (MYSQL_ROW row = mysql_fetch_row(res)) {
        unsigned long* len = mysql_fetch_lengths(res);
        for (unsigned int i = 0; i < fields; ++i) bytes += row[i] ? len[i] : 0;
        ++rows;
    }
    if (mysql_errno(m)) {
        std::fprintf(stderr, "raw: %s\n", mysql_error(m));
        return 1;
    }
    mysql_free_result(res);
    double seconds = Now() - start;
    mysql_close(m);
    std::printf("seconds=%.3f bytes=%llu rows=%llu peak_rss_mb=%.1f\n", seconds, bytes, rows, PeakRssMb());
    return 0;
}

int Ours(const std::string& database, const std::string& table, const std::string& file) {
    db::Connection c;
    c.connect(Params(database));
    sqlscript::MySQLDump dump(&c);
    dump.Options.CompleteInsert = true;  // as the backup window sets it
    dump.SetTableNamesText(table);
    sqlscript::ContentDigest digest;
    dump.SetRowObserver(&digest);
    double start = Now();
    dump.BackupToFile(file);
    double seconds = Now() - start;
    std::FILE* f = std::fopen(file.c_str(), "rb");
    long size = 0;
    if (f) {
        std::fseek(f, 0, SEEK_END);
        size = std::ftell(f);
        std::fclose(f);
    }
    std::printf("seconds=%.3f bytes=%ld rows=%llu peak_rss_mb=%.1f digest=%s\n", seconds, size,
                static_cast<unsigned long long>(digest.Rows()), PeakRssMb(), digest.Hex().c_str());
    return 0;
}

// The file's SHA-256 the way the manifest takes it (OpenSSL's, in 1 MiB blocks), without the
// Qt libraries that the program's own function comes with, so this driver stays as lean as before.
int Sha256(const std::string& file) {
    double start = Now();
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        std::perror(file.c_str());
        return 1;
    }
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr);
    std::unique_ptr<char[]> block(new char[1 << 20]);
    unsigned long long size = 0;
    for (ssize_t n; (n = ::read(fd, block.get(), 1 << 20)) > 0; size += static_cast<unsigned long long>(n))
        EVP_DigestUpdate(ctx.get(), block.get(), static_cast<size_t>(n));
    ::close(fd);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(ctx.get(), digest, &length);
    double seconds = Now() - start;
    std::printf("seconds=%.3f bytes=%llu sha256=", seconds, size);
    for (unsigned int i = 0; i < length; ++i) std::printf("%02x", digest[i]);
    std::printf("\n");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        std::string mode = argc > 1 ? argv[1] : "";
        if (mode == "raw" && argc == 4) return Raw(argv[2], argv[3]);
        if (mode == "ours" && argc == 5) return Ours(argv[2], argv[3], argv[4]);
        if (mode == "sha256" && argc == 3) return Sha256(argv[2]);
        std::fprintf(stderr, "usage: %s ours <database> <table> <file> | raw <database> <table> | sha256 <file>\n",
                     argv[0]);
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "error: %s\n", e.what());
        return 1;
    }
}
