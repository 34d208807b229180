// The print engine against real output: PDF files read back with pdftotext and pdfinfo.
#include <QFileInfo>
#include <QRegularExpression>

#include "dalmoset_version.h"
#include "print_setup.h"
#include "test_print_home.h"

namespace dalmoset {
namespace {

using testing::PrintHome;

// Sets margins, company details, and the user name and initials that the engine puts into headers,
// owner lines and PDF metadata, then drives Prn() jobs and reads the results back with pdftotext
// and pdfinfo. PdfJob sets a job name and a draw routine and calls PrintToPDF, which runs the
// routine and returns the file path. Printer tests instead redirect output to a file with
// SetPrinterOutputFileForTests and call PrintToPrinter. After every kind of job the tests check
// that the engine state is cleared: an empty job name, and no paging or PDF target left on.
class PrintEngineTest : public PrintHome {
protected:
    void SetUp() override {
        PrintHome::SetUp();
        // This folder ends in a slash; the path test compares absolutePath() plus "/" against it.
        pdfFolder = root + "/pdf/";
        WriteString("PDF-mappe", pdfFolder);
        WriteInteger("Skriver_ToppMarg", 20);
        WriteInteger("Skriver_BunnMarg", 20);
        WriteInteger("Skriver_VenstreMarg", 20);
        WriteInteger("Skriver_HoyreMarg", 15);
        WriteString("Firma_Navn", "Fjordlaks AS");
        WriteString("Firma_PostNr", "6800");
        WriteString("Firma_PostSted", "Førde");
        WriteString("Firma_Telefon", "57 00 00 00");
        WriteString("Firma_OrgNr", "987654321");
        WriteString("Firma_Epost", "post@fjordlaks.no");
        // These values reappear as "Kari Nordmann" in the PDF metadata and as "KN]" in the owner
        // line.
        Work().UserRealName = "Kari Nordmann";
        Work().UserInitials = "KN";
    }

    std::string PdfJob(const QString& name, std::function<void()> routine) {
        Prn().JobName = name;
        // Prn() keeps the routine and calls it while the job draws. Its body writes through Prn()
        // again.
        Prn().DrawRoutine = std::move(routine);
        return Prn().PrintToPDF();
    }

    std::string pdfFolder;
};

TEST_F(PrintEngineTest, PdfJobNamedTestReplacesOlderFileAndCarriesHeaderAndOwnerLine) {
    QDir().mkpath(QString::fromStdString(pdfFolder));
    // A file that is not a PDF sits at the target name; the job replaces it, so the result starts
    // with "%PDF-".
    WriteAll(pdfFolder + "TEST.PDF", "an older file that is not a PDF at all");
    // With this set, the foot line carries "- page 1".
    WriteInteger("Skriver_BrevSidenummer", 1);
    WriteBool("PrintOwnerInfo", true);

    const std::string path = PdfJob("TEST", [] {
        Prn().PageHeader("Kontoutskrift", true);
        Prn().TextLeft(0, "Første linje i brødteksten");
    });

    EXPECT_EQ(path, QFileInfo(QString::fromStdString(pdfFolder + "TEST.PDF")).absoluteFilePath().toStdString());
    EXPECT_EQ(ReadAll(path).substr(0, 5), "%PDF-");
    EXPECT_EQ(PdfPages(path), 1);
    const std::string info = PdfInfo(path);
    // pdfinfo shows the program name, version number and "/64" in the document info.
    EXPECT_NE(info.find("Dalmoset " DALMOSET_VERSION_NUMBER "/64"), std::string::npos) << info;
    EXPECT_NE(info.find("595 x 842 pts (A4)"), std::string::npos) << info;  // portrait
    EXPECT_NE(PdfInfo(path, true).find("Kari Nordmann"), std::string::npos);

    const std::string text = PdfText(path);
    EXPECT_NE(text.find("Fjordlaks AS"), std::string::npos) << text;
    EXPECT_NE(text.find("Kontoutskrift"), std::string::npos) << text;
    EXPECT_NE(text.find("Første linje i brødteksten"), std::string::npos) << text;
    // The owner line at the foot, with the initials and the page number.
    EXPECT_NE(text.find("KN]"), std::string::npos) << text;
    // The layout spacing from pdftotext varies, so the owner line is compared with runs of blanks
    // squeezed to one.
    EXPECT_NE(
        Squeezed(text).find(
            "KN] Fjordlaks AS 6800 Førde Phone: 57 00 00 00 Organization number: 987654321 Email: post@fjordlaks.no"),
        std::string::npos)
        << text;
    EXPECT_NE(text.find("- page 1"), std::string::npos) << text;
    // No fax number was set, so no "Telefax" label is printed.
    EXPECT_EQ(text.find("Telefax"), std::string::npos);
    EXPECT_NE(text.find("Pelkmar - Dalmoset " DALMOSET_VERSION_NUMBER), std::string::npos) << text;

    // The viewer got the file; the job is over.
    ASSERT_EQ(desktop->opened.size(), 1u);
    EXPECT_EQ(desktop->opened[0].file, path);
    EXPECT_TRUE(Prn().JobName.isEmpty());
    EXPECT_FALSE(Prn().Paged());
    EXPECT_FALSE(Prn().PdfTarget());
}

TEST_F(PrintEngineTest, LandscapeSettingTurnsThePdfPage) {
    // RotatedView turns the A4 page, so pdfinfo reports 842 x 595 instead of 595 x 842.
    WriteBool("RotatedView", true);
    const std::string path = PdfJob("Liggande", [] { Prn().TextLeft(0, "x"); });
    EXPECT_NE(PdfInfo(path).find("842 x 595 pts (A4)"), std::string::npos) << PdfInfo(path);
    EXPECT_TRUE(Prn().Landscape());
}

TEST_F(PrintEngineTest, JobNameCannotLeadOutOfThePdfFolder) {
    // The slashes are removed from the job name: "../../utanfor" becomes "....utanfor" plus
    // ".PDF", and the file stays directly in the PDF folder.
    const std::string path = PdfJob("../../utanfor", [] { Prn().TextLeft(0, "x"); });
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(QFileInfo(QString::fromStdString(path)).absolutePath().toStdString() + "/", pdfFolder);
    EXPECT_EQ(QFileInfo(QString::fromStdString(path)).fileName().toStdString(), "....utanfor.PDF");
}

TEST_F(PrintEngineTest, TextBlockLongerThanAPageContinuesUnderANewPageHeader) {
    QStringList lines;
    // The numbers are padded to three digits, such as "Linje 007", so "Linje 1" can never match
    // inside "Linje 10" and the ordered search stays unambiguous.
    for (int i = 1; i <= 150; ++i) lines << QString("Linje %1 av teksten").arg(i, 3, 10, QChar('0'));
    const std::string path = PdfJob("Lang tekst", [&] {
        Prn().PageHeader("Lang tekst", true);
        Prn().TextBlock(0, 0, 1, lines.join('\n'));
    });
    const int pages = PdfPages(path);
    ASSERT_GE(pages, 2);
    // Every line printed once, in order, across the pages.
    const std::string all = PdfText(path);
    size_t at = 0;
    for (const QString& line : lines) {
        const size_t found = all.find(line.toStdString(), at);
        ASSERT_NE(found, std::string::npos) << line.toStdString();
        // Setting at to found rather than past the match still forces each line to be found no
        // earlier than the one before.
        at = found;
    }
    // Each further page starts with the header: the company and the title come before its first line.
    for (int page = 2; page <= pages; ++page) {
        const std::string text = PdfText(path, page);
        const size_t header = text.find("Lang tekst");
        const size_t company = text.find("Fjordlaks AS");
        const size_t firstLine = text.find("Linje ");
        ASSERT_NE(header, std::string::npos) << "page " << page;
        ASSERT_NE(company, std::string::npos) << "page " << page;
        ASSERT_NE(firstLine, std::string::npos) << "page " << page;
        EXPECT_LT(header, firstLine);
        EXPECT_LT(company, firstLine);
    }
}

TEST_F(PrintEngineTest, TextBlockWrapsAtBlanksAndModeZeroStopsAtDoubleDash) {
    // The line is 80 copies of "ord " plus "slutt", far wider than one printed line, so it has to
    // wrap.
    const QString longLine = QString("ord ").repeated(80) + "slutt";
    const std::string path = PdfJob("Bryting", [&] {
        Prn().SetFont("Courier New", 10);
        // The line starting "--" ends the block in mode 0, so neither it nor anything after it is
        // printed.
        Prn().TextBlock(0, 60, 0, longLine + "\n  innrykk  \n-- stopp her\netter stopp");
    });
    const std::string text = PdfText(path);
    // Wrapped into several lines, no word cut in two.
    EXPECT_EQ(text.find("or\n"), std::string::npos);
    EXPECT_NE(text.find("slutt"), std::string::npos);
    EXPECT_NE(text.find("innrykk"), std::string::npos);
    EXPECT_EQ(text.find("stopp her"), std::string::npos);
    EXPECT_EQ(text.find("etter stopp"), std::string::npos);
    int lines = 0;
    // Counts the lines from the first "ord" by their line breaks; four or more shows the long line
    // wrapped.
    for (size_t p = text.find("ord"); p != std::string::npos; p = text.find('\n', p + 1)) ++lines;
    EXPECT_GE(lines, 4);
}

TEST_F(PrintEngineTest, TranslationFileGivesTheTextAfterTheFirstEqualsSign) {
    WriteBool("UseTranselate", true);
    WriteString("TranselateLang", "en");
    WriteAll(IniFolder() + "language.en",
             "a line without the sign\nTESTING=Probing\nKontoutskrift=Account statement=v2\n");
    const std::string path = PdfJob("Omsett", [] {
        Prn().TextLeft(0, "testing");
        Prn().NewLine(1);
        Prn().TextLeft(0, "Kontoutskrift");
        Prn().NewLine(1);
        // This text has no entry in the file and is printed unchanged.
        Prn().TextLeft(0, "Uendra tekst");
    });
    const std::string text = PdfText(path);
    EXPECT_NE(text.find("Probing"), std::string::npos) << text;
    EXPECT_NE(text.find("Account statement=v2"), std::string::npos) << text;
    EXPECT_NE(text.find("Uendra tekst"), std::string::npos) << text;
    EXPECT_EQ(text.find("testing"), std::string::npos) << text;
    EXPECT_EQ(Prn().TranslationErrors(), 0);

    // Norwegian is the source language: no file needed, nothing translated.
    WriteString("TranselateLang", "no");
    const std::string plain = PdfText(PdfJob("Norsk", [] { Prn().TextLeft(0, "testing"); }));
    EXPECT_NE(plain.find("testing"), std::string::npos);
}

TEST_F(PrintEngineTest, MissingTranslationFileSwitchesOffPerJobAndGivesUpAfterSixJobs) {
    WriteBool("UseTranselate", true);
    WriteString("TranselateLang", "xx");
    const std::string file = IniFolder() + "language.xx";
    // Each of the five jobs fails once: the first text logs the missing file with the running
    // count in brackets and switches translation off for the rest of that job, so the second text
    // does not look again. The setting itself stays on.
    for (int job = 1; job <= 5; ++job) {
        PdfJob("Jobb", [] {
            Prn().TextLeft(0, "ein");
            Prn().TextLeft(0, "to");
        });
        // One failure per job: the second text no longer looks for the file.
        EXPECT_EQ(Prn().TranslationErrors(), job);
        EXPECT_TRUE(LogHas("ERROR: Cannot find the language file [" + std::to_string(job) + "] " + file +
                           ", language support is switched off for this print"));
        EXPECT_TRUE(ReadBool("UseTranselate"));
    }
    EXPECT_TRUE(dialogs.messages().empty());
    // The sixth job still prints its text, but it logs the sixth error, shows one message, turns
    // UseTranselate off and resets the error count to 0.
    const std::string text = PdfText(PdfJob("Jobb", [] { Prn().TextLeft(0, "ein"); }));
    EXPECT_NE(text.find("ein"), std::string::npos);
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0].text, "Disables language support due to too many errors.");
    EXPECT_FALSE(ReadBool("UseTranselate"));
    EXPECT_EQ(Prn().TranslationErrors(), 0);
    EXPECT_EQ(LogCount("ERROR: Cannot find the language file"), 6);
}

TEST_F(PrintEngineTest, DirectPrintSkipsTheDialogAndLogsEachStep) {
    const std::string out = root + "/printer-output.pdf";
    // Printer output goes to this file, so the printed page can be read back like a PDF.
    SetPrinterOutputFileForTests(QString::fromStdString(out));
    // A value of 1 skips the printer dialog: the job prints directly and logs each step, with no
    // WinSpool line.
    WriteInteger("Skriver_VisDialog", 1);
    Prn().JobName = "Direkte";
    Prn().DrawRoutine = [] {
        Prn().PageHeader("Direkte", false);
        Prn().TextLeft(0, "På papiret");
    };
    EXPECT_TRUE(Prn().PrintToPrinter());
    EXPECT_TRUE(LogHas("PRINT: Printing Direkte"));
    EXPECT_TRUE(LogHas("PRINT: Setting the rotation"));
    EXPECT_TRUE(LogHas("PRINT: Direct print, Orientation=Landscape"));
    EXPECT_FALSE(LogHas("PRINT: Setting WinSpool to"));
    const std::string text = PdfText(out);
    EXPECT_NE(text.find("På papiret"), std::string::npos) << text;
    // Without the foot flag the owner line is a header line.
    EXPECT_NE(text.find("Organization number: 987654321"), std::string::npos) << text;
    EXPECT_TRUE(Prn().JobName.isEmpty());
    EXPECT_FALSE(Prn().Paged());
    // Printing to a printer hands nothing to the desktop viewer.
    EXPECT_TRUE(desktop->opened.empty());
}

TEST_F(PrintEngineTest, APrinterThatRefusesTheJobSaysSo) {
    // Output that cannot be opened: the printer takes nothing.
    const std::string out = root + "/no such folder/printer-output.pdf";
    SetPrinterOutputFileForTests(QString::fromStdString(out));
    WriteInteger("Skriver_VisDialog", 1);
    Prn().JobName = "Avvist";
    Prn().DrawRoutine = [] { Prn().TextLeft(0, "x"); };
    EXPECT_FALSE(Prn().PrintToPrinter());
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0].text, "The printer " + out + " did not accept the print job Avvist.");
    EXPECT_TRUE(LogHas("ERROR: PRINT: The printer did not accept the print job Avvist"));
    EXPECT_TRUE(Prn().JobName.isEmpty());
    EXPECT_FALSE(Prn().Paged());
}

TEST_F(PrintEngineTest, CancelledPrinterDialogEndsTheJobWithoutPrinting) {
    const std::string out = root + "/printer-output.pdf";
    SetPrinterOutputFileForTests(QString::fromStdString(out));
    // A value of 0 shows the printer dialog and logs the DefaultPrinterName as the WinSpool target
    // first. Closing the dialog counts as cancelling: the draw routine never runs and no output
    // file is written.
    WriteInteger("Skriver_VisDialog", 0);
    WriteString("DefaultPrinterName", "Kontor");
    bool dialogShown = false;
    WhenModal([&](QWidget* w) {
        dialogShown = true;
        w->close();
    });
    bool drawn = false;
    Prn().JobName = "Avbrote";
    Prn().DrawRoutine = [&] { drawn = true; };
    EXPECT_FALSE(Prn().PrintToPrinter());
    EXPECT_TRUE(dialogShown);
    EXPECT_FALSE(drawn);
    EXPECT_FALSE(FileExists(out));
    EXPECT_TRUE(LogHas("PRINT: Setting WinSpool to Kontor"));
    EXPECT_FALSE(LogHas("PRINT: Direct print"));
    EXPECT_TRUE(Prn().JobName.isEmpty());
    EXPECT_FALSE(Prn().Paged());
}

TEST_F(PrintEngineTest, TestPageHasThreePagesWithHeaderAndRotatedTexts) {
    // With Ctrl held, RunPrintJob writes TEST.PDF into the PDF folder instead of going to a
    // printer.
    desktop->ctrl = true;  // Ctrl held: the test print goes to a PDF
    RunPrintJob("TEST", DrawTestPage);
    const std::string path = pdfFolder + "TEST.PDF";
    ASSERT_EQ(PdfPages(path), 3);
    const std::string first = PdfText(path, 1);
    for (const char* t : {"Test utskrift", "TESTING", "Test 123", "Ny linje under", "Skal være på",
                          "Samme vertikale linje", "Testing 1234", "ÆØÅ"})
        EXPECT_NE(first.find(t), std::string::npos) << t << "\n" << first;
    EXPECT_NE(first.find("1234567890123456789012345678901234567890123456789012345678901234567890123456789012345678901"),
              std::string::npos);
    // Pages 2 and 3 each repeat the header with the company name and the title.
    for (int page = 2; page <= 3; ++page) {
        const std::string text = PdfText(path, page);
        EXPECT_NE(text.find("Fjordlaks AS"), std::string::npos) << page;
        EXPECT_NE(text.find("Test utskrift"), std::string::npos) << page;
    }
    // The rotated texts (36 of them) are there, whatever their reading direction.
    const std::string raw = Run("pdftotext", {"-raw", QString::fromStdString(path), "-"});
    EXPECT_NE(raw.find("grader"), std::string::npos);
}

}  // namespace
}  // namespace dalmoset
