/*
 * Checks the IniFile settings store through its text form and on disk. It covers how stored text
 * becomes integers and booleans, and how section and key names match without regard to case while
 * keeping their first spelling and order. It also covers how CR LF lines, duplicate keys and
 * values holding line breaks read back. Flush writes the whole file, owner-only when new, keeps an
 * existing file's mode, and refuses read-only files and missing folders. Each test builds its own
 * IniFile from SetText or from a path, so no state passes between tests.
 */
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/stat.h>

#include "common_fixture.h"
#include "ini_file.h"

using namespace dalmoset;
using dalmoset::testing::ReadWholeFile;
using dalmoset::testing::WriteWholeFile;

namespace {

// One stored value and what ReadInteger and ReadBool must return for it. The defaults passed are 0
// and false, so a 0/false row also stands for text that is refused and falls back to the default.
struct ReadCase {
    const char* stored;
    int32_t asInteger;
    bool asBool;
};

TEST(IniFile, ReadingRules) {
    // Only a whole decimal number, or a 0x/0X hexadecimal one, fitting 32 bits is accepted, and
    // surrounding blanks are allowed. ReadBool is true for every accepted nonzero number, so words
    // like yes and true read false. Hex gives the 32-bit pattern, so 0xFFFFFFFF reads -1, while
    // 0x100000000 and decimal 2147483648 overflow and give the default.
    const ReadCase cases[] = {
        {"1", 1, true},
        {"0", 0, false},
        {"yes", 0, false},
        {"true", 0, false},
        {"0x1F", 31, true},
        {"0X1f", 31, true},
        {"abc", 0, false},
        {"", 0, false},
        {"-5", -5, true},
        {"  42  ", 42, true},
        {"12abc", 0, false},
        {"0x", 0, false},
        {"2147483647", 2147483647, true},
        {"2147483648", 0, false},
        {"-2147483648", INT32_MIN, true},
        {"0xFFFFFFFF", -1, true},
        {"0x100000000", 0, false},
        {"1.5", 0, false},
    };
    for (const auto& c : cases) {
        IniFile ini;
        // Each value sits alone after k= in a one-key section, so the parser sees it exactly as it
        // would a file line.
        ini.SetText(std::string("[S]\nk=") + c.stored + "\n");
        EXPECT_EQ(ini.ReadInteger("S", "k", 0), c.asInteger) << "value '" << c.stored << "'";
        EXPECT_EQ(ini.ReadBool("S", "k", false), c.asBool) << "value '" << c.stored << "'";
    }
}

TEST(IniFile, NamesCompareWithoutCaseAndKeepTheirOrder) {
    IniFile ini;
    // The bytes before the first header must not become part of its name, since Sections() later
    // lists it as Standard. The second [STANDARD] header is merged into that first section rather
    // than starting a new one.
    ini.SetText(
        "\xEF\xBB\xBF[Standard]\nLogToFile=1\nZeta=z\n; a remark\nAlpha=a\n[folders]\nlog_folder=/x/\n"
        "[STANDARD]\nlater=ignored section merged\n");
    EXPECT_TRUE(ini.ReadBool("STANDARD", "logtofile"));
    EXPECT_EQ(ini.ReadString("FOLDERS", "LOG_FOLDER"), "/x/");
    // A key from the merged second header reads through the first section, whatever the case used.
    EXPECT_EQ(ini.ReadString("standard", "LATER"), "ignored section merged");
    // A section that does not exist gives the default passed, here none.
    EXPECT_EQ(ini.ReadString("Ærfugl", "ØL", "none"), "none");

    ini.WriteString("standard", "zeta", "Z2");  // existing key keeps its spelling and place
    ini.WriteString("Ærfugl", "Øl", "1");
    EXPECT_EQ(ini.ReadString("ærfugl", "øL"), "1");  // non-ASCII names fold too
    // A new section goes after the existing ones, and each section keeps the spelling it first
    // appeared with.
    EXPECT_EQ(ini.Sections(), (std::vector<std::string>{"Standard", "folders", "Ærfugl"}));
    // Keys from the merged header follow the first section's keys; the remark line is not a key.
    EXPECT_EQ(ini.Keys("STANDARD"), (std::vector<std::string>{"LogToFile", "Zeta", "Alpha", "later"}));
    // Text() writes each section once, with a blank line between sections, and keeps the remark in
    // its place. The leading bytes and the second header are not written back.
    EXPECT_EQ(ini.Text(),
              "[Standard]\nLogToFile=1\nZeta=Z2\n; a remark\nAlpha=a\nlater=ignored section merged\n\n"
              "[folders]\nlog_folder=/x/\n\n[Ærfugl]\nØl=1\n");
}

TEST(IniFile, CrLfFilesAndDuplicateKeys) {
    IniFile ini;
    // k and K are one key, so the first value wins and the second adds none. Blanks around name
    // and value are trimmed, and a line without = adds no key, leaving two keys in A.
    ini.SetText("[A]\r\nk=first\r\nK=second\r\n  spaced  =  value with blanks  \r\nno equals sign\r\n");
    EXPECT_EQ(ini.ReadString("A", "k"), "first");
    EXPECT_EQ(ini.ReadString("A", "spaced"), "value with blanks");
    EXPECT_EQ(ini.Keys("A").size(), 2u);
}

TEST(IniFile, ValueCannotOpenNewKeysOrSections) {
    IniFile ini;
    // The value holds line breaks and text that would read as a header and a key. After a reparse
    // of Text(), A must still hold one key and no STANDARD section may appear.
    ini.WriteString("A", "email", "x@y.no\n[STANDARD]\nUseLogonIniFile=1");
    IniFile reread;
    reread.SetText(ini.Text());
    EXPECT_FALSE(reread.SectionExists("STANDARD"));
    EXPECT_EQ(reread.Keys("A").size(), 1u);
}

TEST(IniFile, FlushWritesWholeFileOwnerOnlyAndReloads) {
    QTemporaryDir dir;
    const std::string path = dir.path().toStdString() + "/s.ini";
    // The file does not exist yet, so the IniFile starts empty and Loaded() is false.
    IniFile ini(path);
    EXPECT_FALSE(ini.Loaded());
    ini.WriteString("STANDARD", "Navn", "Åse Ødegård");
    ini.WriteInteger("STANDARD", "Tal", -17);
    ini.WriteBool("STANDARD", "Flag", true);
    ASSERT_TRUE(ini.Flush());

    struct stat st {};
    // A newly created file gets mode 0600 and nothing for group or others.
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Keys appear in the order written; WriteBool stores 1 and WriteInteger the signed decimal.
    EXPECT_EQ(ReadWholeFile(path), "[STANDARD]\nNavn=Åse Ødegård\nTal=-17\nFlag=1\n");

    // A file the user opened up keeps its mode when rewritten.
    ::chmod(path.c_str(), 0640);
    // A second IniFile on the same path loads what the first flushed.
    IniFile again(path);
    EXPECT_TRUE(again.Loaded());
    EXPECT_EQ(again.ReadString("standard", "navn"), "Åse Ødegård");
    again.DeleteKey("STANDARD", "Tal");
    ASSERT_TRUE(again.Flush());
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The rewrite keeps the 0640 set above instead of going back to 0600.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(ReadWholeFile(path), "[STANDARD]\nNavn=Åse Ødegård\nFlag=1\n");
    // Nothing but the file itself is left in the folder (no temporary file).
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"s.ini"});
}

TEST(IniFile, ReadOnlyFileAndMissingFolderAreNotWritten) {
    QTemporaryDir dir;
    const std::string path = dir.path().toStdString() + "/ro.ini";
    // The read-only file must come through a failed Flush with its old text.
    WriteWholeFile(path, "[A]\nk=old\n");
    ::chmod(path.c_str(), 0400);
    IniFile ini(path);
    ini.WriteString("A", "k", "new");
    std::string error;
    // Flush reports failure by its result and, when given a string, by a non-empty message.
    EXPECT_FALSE(ini.Flush(&error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(ReadWholeFile(path), "[A]\nk=old\n");

    // Flush does not create the missing folder, so writing there fails.
    IniFile nowhere(dir.path().toStdString() + "/missing/x.ini");
    nowhere.WriteString("A", "k", "v");
    EXPECT_FALSE(nowhere.Flush());
}

}  // namespace
