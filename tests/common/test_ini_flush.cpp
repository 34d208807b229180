// A settings file that cannot be written whole keeps what it held: a full disk (here, a file-size
// limit) must fail the flush, not put a cut-off file in its place.
#include <sys/resource.h>
#include <csignal>

#include "common_fixture.h"
#include "ini_file.h"

namespace dalmoset::testing {
namespace {

class IniFlush : public CommonHome {};

TEST_F(IniFlush, AWriteThatFailsKeepsThePreviousFile) {
    const std::string path = root + "/pelkmar.ini";
    IniFile file(path);
    file.WriteString("FIRMA_SQL", "Servername", "db.fjordverk.no");
    std::string error;
    ASSERT_TRUE(file.Flush(&error)) << error;
    const std::string before = ReadWholeFile(path);
    ASSERT_NE(before.find("db.fjordverk.no"), std::string::npos);

    for (int i = 0; i < 150; ++i) file.WriteString("STANDARD", "Key" + std::to_string(i), std::string(40, 'x'));
    // Some 7 kB: held in the write buffer until the end, past a 4 kB limit. Writes past the limit
    // fail with EFBIG, as they would with ENOSPC on a full disk.
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    small.rlim_cur = 4096;
    setrlimit(RLIMIT_FSIZE, &small);
    error.clear();
    const bool flushed = file.Flush(&error);
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(flushed);
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(ReadWholeFile(path), before);
    // And nothing is left beside it.
    EXPECT_EQ(QDir(QString::fromStdString(root)).entryList({"pelkmar.ini*"}, QDir::Files | QDir::Hidden).size(), 1);
}

}  // namespace
}  // namespace dalmoset::testing
