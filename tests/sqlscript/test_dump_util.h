// Shared helpers of the dump writer tests: sandbox connections, files, a readable line diff.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "db.h"
#include "mysql_dump.h"
#include "sandbox_env.h"

namespace dumptest {

using dalmoset::db::Connection;
using dalmoset::sqlscript::MySQLDump;

inline constexpr const char* kFixedDate = "01.02.2024 10:11:12";

// The golden files, in the source tree (not found from __FILE__: a compiler cache that takes paths
// relative to the checkout makes that relative to the build folder).
inline std::string FixtureDir() { return dalmoset::testing::SourceDir() + "/tests/fixtures/dump"; }

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

inline std::string TempPath(const std::string& name) {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/dalmoset_dump_" + std::to_string(getpid()) + "_" + name;
}

inline void Replace(std::string& text, const std::string& from, const std::string& to) {
    if (from.empty()) return;
    for (size_t pos = 0; (pos = text.find(from, pos)) != std::string::npos; pos += to.size())
        text.replace(pos, from.size(), to);
}

// Splits at CR LF; a lone LF or CR stays inside its line, where the diff shows it.
inline std::vector<std::string> SplitCrLf(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (true) {
        size_t pos = text.find("\r\n", start);
        if (pos == std::string::npos) {
            lines.push_back(text.substr(start));
            return lines;
        }
        lines.push_back(text.substr(start, pos - start));
        start = pos + 2;
    }
}

inline std::string Visible(const std::string& line) {
    std::string out;
    for (unsigned char c : line) {
        if (c >= 32 && c < 127) {
            out.push_back(static_cast<char>(c));
        } else if (c >= 0x80) {
            out.push_back(static_cast<char>(c));  // UTF-8 stays readable
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "<%02X>", c);
            out += buf;
        }
    }
    return out;
}

// Whole-line diff (longest common subsequence): "-" expected only, "+" actual only.
inline std::string LineDiff(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    size_t n = a.size(), m = b.size();
    std::vector<std::vector<int>> lcs(n + 1, std::vector<int>(m + 1, 0));
    for (size_t i = n; i-- > 0;)
        for (size_t j = m; j-- > 0;)
            lcs[i][j] = a[i] == b[j] ? lcs[i + 1][j + 1] + 1 : std::max(lcs[i + 1][j], lcs[i][j + 1]);
    std::ostringstream out;
    size_t i = 0, j = 0;
    while (i < n || j < m) {
        if (i < n && j < m && a[i] == b[j]) {
            ++i, ++j;
        } else if (j < m && (i == n || lcs[i][j + 1] >= lcs[i + 1][j])) {
            out << "+ line " << (j + 1) << ": " << Visible(b[j]) << "\n";
            ++j;
        } else {
            out << "- line " << (i + 1) << ": " << Visible(a[i]) << "\n";
            ++i;
        }
    }
    return out.str();
}

inline ::testing::AssertionResult SameBytes(const std::string& expected, const std::string& actual) {
    if (expected == actual) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "files differ (expected " << expected.size() << " bytes, got "
                                         << actual.size() << "):\n"
                                         << LineDiff(SplitCrLf(expected), SplitCrLf(actual));
}

// The dump component as the backup window sets it up, with a fixed date text.
inline void ProgramOptions(MySQLDump& dump) {
    dump.Options.CompleteInsert = true;
    dump.SetDateText([] { return std::string(kFixedDate); });
}

// Runs the stock client on a script: returns its exit code, the output in *output.
inline int RunClient(const std::string& database, const std::string& scriptPath, std::string* output) {
    auto p = dalmoset::testing::SandboxParams();
    std::string outPath = TempPath("client.out");
    // The password goes through the environment, not the command line.
    setenv("MYSQL_PWD", p.password.c_str(), 1);
    std::string cmd = "mariadb --no-defaults -h" + p.host + " -P" + std::to_string(p.port) + " -u" + p.user + " " +
                      database + " < '" + scriptPath + "' > '" + outPath + "' 2>&1";
    int rc = std::system(cmd.c_str());
    unsetenv("MYSQL_PWD");
    if (output) *output = ReadFile(outPath);
    std::remove(outPath.c_str());
    return rc;
}

}  // namespace dumptest
