// The compressed copy made while a file is written: whatever pieces it is handed, it is one
// frame that records its plain size and reads back as the same bytes; a copy never finished
// leaves nothing, a file already there is never taken over, and a full disk is told by Finish
// without holding the writer.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "child_process.h"
#include "compressed_file.h"

namespace dalmoset::sqlscript {
namespace {

namespace fs = std::filesystem;

// Each test gets a fresh directory of its own under the test temp directory, and TearDown deletes
// it with everything in it.
class CompressingCopyTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = ::testing::TempDir() + "/dalmoset_copy_XXXXXX";
        // mkdtemp fills in the XXXXXX of pattern in place, so afterwards pattern names the created
        // directory; a null result stops the test.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern + "/";
    }
    void TearDown() override { fs::remove_all(dir); }

    std::string dir;
};

// Rows as a dump writes them: compressible, but not one repeated line.
std::string Rows(size_t size) {
    // The fixed seed makes the same size give the same text on every run.
    std::mt19937 random(7);
    std::string text;
    while (text.size() < size)
        text += "(" + std::to_string(random() % 100000) + ",'Kunde " + std::to_string(random()) + "','k" +
                std::to_string(random() % 977) + "@example.com'),\r\n";
    // The last row is cut mid-line so the text is exactly size bytes; for size 0 the loop never
    // runs and the text is empty.
    text.resize(size);
    return text;
}

std::string Noise(size_t size) {
    std::mt19937_64 random(11);
    std::string bytes(size, '\0');
    // The cast keeps the low byte of each 64-bit draw, giving random bytes that barely compress.
    for (char& c : bytes) c = static_cast<char>(random());
    return bytes;
}

std::string ReadBack(const std::string& path) {
    ScriptFile file(path);
    std::string text((std::istreambuf_iterator<char>(file.Stream())), std::istreambuf_iterator<char>());
    // ThrowIfDamaged is called only after the stream has been read to its end, so ReadBack either
    // returns the text or throws.
    file.ThrowIfDamaged();
    return text;
}

TEST_F(CompressingCopyTest, AnyPiecesMakeOneFrameThatRecordsItsSizeAndReadsBack) {
    struct Case {
        const char* what;
        size_t total;
        std::vector<size_t> pieces;  // handed over in turn, round and round
    };
    // Sizes traced: the fourth case is 3 MiB + 11 bytes, handed over as 1, 300 KiB, 7 and 1 MiB +
    // 3 in turn; the fifth is 5 << 19 = 2.5 MiB in a single Write.
    const Case cases[] = {
        {"empty", 0, {}},
        {"one short write", 100, {100}},
        {"byte by byte", 3000, {1}},
        {"pieces of every size, more than the queue holds", (size_t(3) << 20) + 11, {1, 300 << 10, 7, (1 << 20) + 3}},
        {"one block larger than the whole queue", (size_t(5) << 19), {size_t(5) << 19}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string text = Rows(c.total);
        const std::string target = dir + "case.sql.zst";
        // The copy never takes over an existing file, so the previous case's output must be gone
        // first.
        fs::remove(target);
        std::string seen;
        std::string error;
        std::optional<uint64_t> size;
        {
            CompressingCopy copy(target, 3, [&seen](std::string_view bytes) { seen.append(bytes); });
            size_t at = 0;
            for (size_t i = 0; at < text.size(); ++i) {
                // The piece sizes are cycled and the last piece is cut to what remains; with the
                // empty case the loop never runs, so the empty pieces list is never indexed by i %
                // 0.
                const size_t n = std::min(c.pieces[i % c.pieces.size()], text.size() - at);
                copy.Write(text.data() + at, n);
                at += n;
            }
            // Finish is called inside the block, before the destructor, and returns the compressed
            // size or nothing with error filled in.
            size = copy.Finish(&error);
        }
        ASSERT_TRUE(size) << error;
        EXPECT_EQ(*size, fs::file_size(target));
        EXPECT_EQ(seen, text) << "the observer sees every byte in order";
        EXPECT_EQ(PlainSize(target), std::optional<uint64_t>(c.total)) << "the frame records its plain size";
        EXPECT_EQ(ReadBack(target), text);
        struct stat st {};
        ASSERT_EQ(::stat(target.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
}

TEST_F(CompressingCopyTest, AnUnfinishedCopyLeavesNothingAndAFileThereIsNeverTakenOver) {
    const std::string text = Rows(size_t(2) << 20);
    const std::string target = dir + "dropped.sql.zst";
    {
        // The copy is destroyed without Finish.
        CompressingCopy copy(target, 3);
        copy.Write(text.data(), text.size());
    }
    EXPECT_FALSE(fs::exists(target)) << "a file that was not kept has no copy";

    const std::string other = dir + "other.sql.zst";
    { std::ofstream(other) << "someone else's"; }
    // other already exists, so Finish must fail and leave its contents untouched.
    CompressingCopy copy(other, 3);
    copy.Write(text.data(), text.size());
    std::string error;
    EXPECT_FALSE(copy.Finish(&error));
    EXPECT_NE(error.find("Cannot create"), std::string::npos) << error;
    std::ifstream in(other);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), "someone else's");
}

TEST_F(CompressingCopyTest, AFullDiskIsToldByFinishAndGivesItsRoomBack) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root (CI runs as root)";
    const std::string small = dir + "small";
    fs::create_directory(small);
    ASSERT_EQ(dalmoset::testing::RunChild({"mount", "-t", "tmpfs", "-o", "size=1m", "tmpfs", small}).exitCode, 0);
    // The destructor unmounts even when an ASSERT returns early from the test.
    struct Unmount {
        std::string path;
        ~Unmount() { dalmoset::testing::RunChild({"umount", path}); }
    } unmount{small};
    const std::string target = small + "/big.sql.zst";
    // What does not compress outgrows the disk; every Write still returns.
    const std::string noise = Noise(size_t(4) << 20);
    CompressingCopy copy(target, 3);
    // 4 MiB of noise in 100000-byte pieces is far more than the 1 MiB tmpfs holds.
    for (size_t at = 0; at < noise.size(); at += 100000)
        copy.Write(noise.data() + at, std::min<size_t>(100000, noise.size() - at));
    std::string error;
    EXPECT_FALSE(copy.Finish(&error));
    EXPECT_NE(error.find("No space left on device"), std::string::npos) << error;
    EXPECT_FALSE(fs::exists(target));
    // An empty directory shows the partial output was removed and its space returned.
    EXPECT_TRUE(fs::is_empty(small));
}

}  // namespace
}  // namespace dalmoset::sqlscript
