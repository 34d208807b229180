// The editor's text commands and its file encodings.
#include <gtest/gtest.h>

#include <QLocale>
#include <functional>
#include <stdexcept>

#include "editor_text.h"
#include "errors.h"

using namespace dalmoset::editortext;

namespace {

// Every test in this file derives from this fixture, so each expectation with æ, ø or å assumes
// the locale that SetUp sets. No TearDown is shown here, so nothing here puts the earlier default
// back.
class EditorText : public ::testing::Test {
protected:
    // Case rules and sort order follow the locale; pin one with Norwegian letters.
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::NorwegianBokmal, QLocale::Norway)); }
};

// One table row holds four things. The name is printed when the row fails, and command is a line
// command that takes one line and returns the new one. The last two are the input and the expected
// output.
struct LineCase {
    const char* name;
    std::string (*command)(const std::string&);
    std::string in;
    std::string out;
};

// Each row checks a boundary its command must keep. TrimBlanksBothEnds also strips CR and LF, but
// RemoveTrailingBlanks keeps a trailing tab. TabsToBlanks turns each tab into one blank and then
// drops the trailing blanks, and RepairEscapes decodes only upper-case hex after = or %.
const LineCase kLineCases[] = {
    {"capitalise name with hyphen", CapitaliseWords, "ola nordmann-hansen", "Ola Nordmann-Hansen"},
    {"capitalise lowers the rest first", CapitaliseWords, "OLA o'BRIEN (x.y)", "Ola O'Brien (X.Y)"},
    {"capitalise after every breaker", CapitaliseWords, "a\"b=c[d\\e]f^g_h{i}j;k:l*m+n",
     "A\"B=C[D\\E]F^G_H{I}J;K:L*M+N"},
    {"capitalise Norwegian letters", CapitaliseWords, "ærlig øl-åpner", "Ærlig Øl-Åpner"},
    {"capitalise empty", CapitaliseWords, "", ""},
    {"upper with locale letters", UpperLine, "blåbær øl", "BLÅBÆR ØL"},
    {"lower with locale letters", LowerLine, "BLÅBÆR ØL", "blåbær øl"},
    {"collapse blank runs", CollapseBlanks, "  a   b  ", " a b "},
    {"trim both ends keeps middle", TrimBlanksBothEnds, "  a   b  ", "a   b"},
    {"trim both ends drops CR and LF", TrimBlanksBothEnds, "\r\n x \r", "x"},
    {"trim all blank", TrimBlanksBothEnds, "   ", ""},
    {"trailing blanks only", RemoveTrailingBlanks, "  a b   ", "  a b"},
    {"trailing keeps tab", RemoveTrailingBlanks, "a\t", "a\t"},
    {"tabs then trailing blanks", TabsToBlanks, "a\tb\t\t", "a b"},
    {"DOS repair", RepairDosCharacters,
     "\xC2\x8F"
     "s \xC2\x9D"
     "l \xE2\x80\x98r \xE2\x80\x99 \xE2\x80\xA0 \xE2\x80\xBA 5\xC3\xB8",
     "Ås Øl ær Æ å ø 5°"},
    {"Apple repair", RepairAppleCharacters, "\xC2\x81 \xC2\xAE \xC2\xAF \xC2\xBE \xC2\xBF \xC5\x92 x", "Å Æ Ø æ ø å x"},
    {"Apple repair leaves DOS codes", RepairAppleCharacters, "\xC2\x8F", "\xC2\x8F"},
    {"escape repair both prefixes", RepairEscapes, "Bl=E5b=E6r %F8l =C5=C6=D8%D8%C5%C6%E6%E5=F8",
     "Blåbær øl ÅÆØØÅÆæåø"},
    {"escape repair upper-case hex only", RepairEscapes, "=f8 %e5 =F", "=f8 %e5 =F"},
};

}  // namespace

// Every row runs inside one test, so the row name attached to a failed expectation is what tells
// which case broke.
TEST_F(EditorText, LineCommands) {
    for (const auto& c : kLineCases) {
        EXPECT_EQ(c.command(c.in), c.out) << c.name;
    }
}

// Semicolons are counted from 1, and the chosen one becomes a blank. For "a;b;c;d" and 2, the
// second semicolon (between b and c) goes, giving "a;b c;d". The line has three semicolons, so 4
// and 5 leave it unchanged, and so does 0.
TEST_F(EditorText, RemoveNthSemicolon) {
    EXPECT_EQ(RemoveNthSemicolon("a;b;c;d", 2), "a;b c;d");
    EXPECT_EQ(RemoveNthSemicolon("a;b;c;d", 1), "a b;c;d");
    EXPECT_EQ(RemoveNthSemicolon("a;b;c;d", 3), "a;b;c d");
    EXPECT_EQ(RemoveNthSemicolon("a;b;c;d", 5), "a;b;c;d");
    EXPECT_EQ(RemoveNthSemicolon("a;b;c;d", 4), "a;b;c;d");
    EXPECT_EQ(RemoveNthSemicolon("a;b;c;d", 0), "a;b;c;d");
}

// SemicolonNumber gives a count only when the input flag is true and the text is all digits. Empty
// text and text with letters give nullopt. A decimal, written with either a comma or a dot, throws
// UsageError instead.
TEST_F(EditorText, SemicolonAnswer) {
    EXPECT_EQ(SemicolonNumber("2", true), 2);
    EXPECT_EQ(SemicolonNumber("12", true), 12);
    EXPECT_EQ(SemicolonNumber("", true), std::nullopt);
    EXPECT_EQ(SemicolonNumber("2", false), std::nullopt);  // the input flag decides first
    EXPECT_EQ(SemicolonNumber("-2", true), std::nullopt);  // numeric, but a minus is not let through
    EXPECT_EQ(SemicolonNumber("2a", true), std::nullopt);
    EXPECT_THROW(SemicolonNumber("1,5", true), dalmoset::UsageError);
    EXPECT_THROW(SemicolonNumber("1.5", true), dalmoset::UsageError);
    // The exact message is checked because the window test expects this same text in its message
    // dialog.
    try {
        SemicolonNumber("1,5", true);
    } catch (const dalmoset::UsageError& e) {
        EXPECT_STREQ(e.what(), "'1,5' is not a valid integer value");
    }
}

// BreakXmlLines splits a line wherever ">" is directly followed by "<" and returns how many lines
// it inserted. "<a/><b/><c/>" has two such joins, so two lines are inserted.
TEST_F(EditorText, XmlLineBreak) {
    Lines lines = {"<a/><b/><c/>"};
    std::vector<std::pair<int, int>> progress;
    // The callback receives a pair of numbers each time it is called, and only the last pair is
    // checked.
    int inserted = BreakXmlLines(lines, [&](int n, int i) { progress.emplace_back(n, i); });
    EXPECT_EQ(inserted, 2);
    EXPECT_EQ(lines, (Lines{"<a/>", "<b/>", "<c/>"}));
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), std::make_pair(2, 2));  // "2 lines inserted on 2 lines"

    // "<r><s>t</s></r>" is split only at its two tag joins, so "t</s>" stays whole. "> <" has a
    // blank between, so it is left alone, and the total inserted is again two.
    Lines mixed = {"x", "<r><s>t</s></r>", "plain > < text"};
    EXPECT_EQ(BreakXmlLines(mixed), 2);
    EXPECT_EQ(mixed, (Lines{"x", "<r>", "<s>t</s>", "</r>", "plain > < text"}));
}

// SortLines compares without regard to case, in the fixture's locale order. In the expected order,
// "Alfa" stands before "alfa", as they came in.
TEST_F(EditorText, SortIgnoresCaseInLocaleOrder) {
    Lines lines = {"Øst", "beta", "Alfa", "ære", "Åker", "alfa", "Zulu"};
    SortLines(lines);
    // Norwegian order puts Æ, Ø, Å after Z.
    EXPECT_EQ(lines, (Lines{"Alfa", "alfa", "beta", "Zulu", "ære", "Øst", "Åker"}));
}

// Search matches without regard to case and keeps the search text in the state. It returns the
// index of the first matching line, or -1 when none matches. FindNext then goes on from the last
// hit.
TEST_F(EditorText, SearchAndFindNextWrap) {
    const Lines lines = {"Første linje", "ingenting", "andre LINJE", "tredje linje"};
    FindState state;
    EXPECT_EQ(Search(state, lines, "linje"), 0);
    EXPECT_EQ(state.LastFindStr, "linje");
    EXPECT_EQ(FindNext(state, lines), 2);  // case does not matter
    EXPECT_EQ(FindNext(state, lines), 3);
    EXPECT_EQ(FindNext(state, lines), -1);         // past the last hit: nothing this time...
    EXPECT_EQ(FindNext(state, lines), 0);          // ...and the following press starts at the top
    EXPECT_EQ(Search(state, lines, "FØRSTE"), 0);  // locale upper-casing of ø

    // A search that finds nothing leaves LastFindStr empty, so a later FindNext has nothing to
    // look for. An empty search text also gives -1.
    FindState fresh;
    EXPECT_EQ(Search(fresh, lines, "finst ikkje"), -1);
    EXPECT_EQ(fresh.LastFindStr, "");
    EXPECT_EQ(FindNext(fresh, lines), -1);  // no search yet: nothing to find
    EXPECT_EQ(Search(fresh, lines, ""), -1);
}

// SplitLines accepts CR LF, LF and a lone CR as line ends. A final line end does not make an empty
// last line, but empty lines in the middle are kept. Empty text gives no lines at all.
TEST_F(EditorText, SplitAndJoinLines) {
    EXPECT_EQ(SplitLines("a\r\nb\nc\rd"), (Lines{"a", "b", "c", "d"}));
    EXPECT_EQ(SplitLines("a\r\n"), (Lines{"a"}));
    EXPECT_EQ(SplitLines("a\n\nb"), (Lines{"a", "", "b"}));
    EXPECT_EQ(SplitLines(""), Lines{});
    // The separator goes only between lines, never after the last one.
    EXPECT_EQ(JoinLines({"a", "b"}, "\r\n"), "a\r\nb");
}

// Each encoding must come back from its name and must write its byte order mark. Reading the bytes
// back must give the same text, the same encoding and CR LF as the line end. ANSI writes the text
// bytes unchanged with no mark, and the emoji covers a character outside 16 bits.
TEST_F(EditorText, EncodingsRoundTripWithByteOrderMark) {
    const std::string text = "Blåbær\r\nøl 😀";
    struct Case {
        std::string name;
        Encoding encoding;
        QByteArray mark;
    } cases[] = {
        {"UTF-8", Encoding::Utf8, QByteArray("\xEF\xBB\xBF")},
        {"Unicode", Encoding::Utf16LE, QByteArray("\xFF\xFE")},
        {"Big Endian Unicode", Encoding::Utf16BE, QByteArray("\xFE\xFF")},
        {"ANSI", Encoding::System, QByteArray()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EncodingFromName(c.name), c.encoding) << c.name;
        const QByteArray bytes = EncodeText(text, c.encoding);
        if (c.mark.isEmpty()) {
            EXPECT_EQ(bytes, QByteArray::fromStdString(text)) << c.name;
        } else {
            EXPECT_TRUE(bytes.startsWith(c.mark)) << c.name;
        }
        // No encoding is passed to DecodeText, so it must recognise the encoding from the bytes
        // alone.
        const DecodedText back = DecodeText(bytes);
        EXPECT_EQ(back.text, text) << c.name;
        EXPECT_EQ(back.encoding, c.encoding) << c.name;
        EXPECT_EQ(back.lineEnd, "\r\n") << c.name;
    }
    // Ascii writes '?' for each character it cannot hold. The emoji becomes a single '?', not one
    // for each UTF-16 unit.
    EXPECT_EQ(EncodeText("Blå 😀", Encoding::Ascii), QByteArray("Bl? ?"));
    // An unknown name falls back to the system encoding.
    EXPECT_EQ(EncodingFromName("something else"), Encoding::System);
    // The length 6 is given because the expected bytes contain zero bytes, which would end a C
    // string. They are the mark, then each letter as a zero byte followed by the letter.
    EXPECT_EQ(EncodeText("ab", Encoding::Utf16BE), QByteArray("\xFE\xFF\0a\0b", 6));
}

// The 256 byte values together are not valid UTF-8, so the text is read as Windows-1252. Encoding
// it back must return every byte, including those with no Windows-1252 letter. Such bytes read as
// the control character of the same value, as the DOS row's expected text shows.
TEST_F(EditorText, TextThatIsNotUtf8IsWindows1252AndComesBackByteForByte) {
    QByteArray every;
    for (int b = 0; b < 256; ++b) every.append(char(b));
    const DecodedText decoded = DecodeText(every);
    EXPECT_EQ(decoded.encoding, Encoding::Windows1252);
    // The flag starts false, so the test sees EncodeText set it to true.
    bool lossless = false;
    EXPECT_EQ(EncodeText(decoded.text, Encoding::Windows1252, &lossless), every);
    EXPECT_TRUE(lossless);
    EXPECT_EQ(EncodingFromName("Windows-1252"), Encoding::Windows1252);

    // Each case reads bytes from another code page as Windows-1252 and checks the misread text.
    // The matching repair command must then turn that text into the intended letters.
    struct Case {
        const char* what;
        QByteArray bytes;
        std::string read, repaired;
        std::string (*repair)(const std::string&);
    } cases[] = {
        {"Windows letters", QByteArray("\x80 \x8A \x99 bl\xE5"), "€ Š ™ blå", "€ Š ™ blå", RepairDosCharacters},
        // Nordic DOS bytes for å æ Æ ø Å Ø and the degree sign's byte.
        {"DOS", QByteArray("\x86\x91\x92\x9B\x8F\x9D 20\xF8"),
         "†‘’›\xC2\x8F\xC2\x9D"
         " 20ø",
         "åæÆøÅØ 20°", RepairDosCharacters},
        // Macintosh bytes for Å Æ Ø æ ø å.
        {"Apple", QByteArray("\x81\xAE\xAF\xBE\xBF\x8C"),
         "\xC2\x81"
         "®¯¾¿Œ",
         "ÅÆØæøå", RepairAppleCharacters},
    };
    // None of these byte strings is valid UTF-8, so every case must be detected as Windows-1252.
    for (const Case& c : cases) {
        const DecodedText read = DecodeText(c.bytes);
        EXPECT_EQ(read.encoding, Encoding::Windows1252) << c.what;
        EXPECT_EQ(read.text, c.read) << c.what;
        EXPECT_EQ(c.repair(read.text), c.repaired) << c.what;
    }

    // What Windows-1252 cannot hold is said, not silently lost.
    lossless = true;
    // 'ø' and '€' have Windows-1252 bytes. 'Ā' and the emoji do not, so each becomes one '?' and
    // the flag turns false.
    EXPECT_EQ(EncodeText("ø € Ā 😀", Encoding::Windows1252, &lossless), QByteArray("\xF8 \x80 ? ?"));
    EXPECT_FALSE(lossless);
    // Valid UTF-8 stays UTF-8; a letter at the very end is not taken for the start of one.
    EXPECT_EQ(DecodeText(QByteArray("bl\xC3\xA5")).encoding, Encoding::System);
    // A single high byte with no continuation byte after it makes the text Windows-1252.
    const DecodedText last = DecodeText(QByteArray("bl\xE5"));
    EXPECT_EQ(last.encoding, Encoding::Windows1252);
    EXPECT_EQ(last.text, "blå");
}

// Each lambda performs one file operation that must throw FileError. rfind(start, 0) matches only
// at position 0, so the message must begin with the quoted path.
TEST_F(EditorText, FileThatCannotBeReadOrWrittenIsReportedToTheCaller) {
    // The file functions show nothing (no dialog is installed here): they throw, and the window
    // shows the message.
    const std::string missing = "/nonexistent-folder/file.txt";
    // The cases are a file in a missing folder, a folder opened as a file, a save into a missing
    // folder, and 64 KiB of data written to /dev/full, where writes fail.
    const struct {
        std::function<void()> operation;
        std::string start;
    } cases[] = {
        {[&] { ReadTextFile(missing); }, "Cannot open file \"" + missing + "\". "},
        {[] { ReadTextFile("/"); }, "Cannot open file \"/\". "},  // a folder
        {[&] { WriteTextFile(missing, "x"); }, "Cannot save file \"" + missing + "\". "},
        {[] { WriteTextFile("/dev/full", QByteArray(64 * 1024, 'x')); }, "Cannot save file \"/dev/full\". "},
    };
    for (const auto& c : cases) {
        try {
            c.operation();
            // This is reached only if the operation returned normally, which counts as a failure.
            ADD_FAILURE() << "no error for " << c.start;
        } catch (const dalmoset::FileError& e) {
            EXPECT_EQ(std::string(e.what()).rfind(c.start, 0), 0u) << e.what();
        }
    }
}
