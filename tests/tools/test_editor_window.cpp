// The editor window on real files, its context-menu commands, and the log view.
#include <sys/resource.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QPushButton>
#include <QTextBlock>
#include <csignal>

#include "editor.h"
#include "log_view.h"
#include "tools_fixture.h"

using namespace dalmoset;
using namespace dalmoset::testing;

namespace {

// This fixture, built on ToolsHome, opens files in the editor window and triggers its menu actions
// by object name.
class EditorWindow : public ToolsHome {
protected:
    // CurrentEditorForm can still return a window this test used. Deleting it here and resetting
    // the remembered file name lets the next test start with no window and the default name.
    void TearDown() override {
        if (EditorForm* form = CurrentEditorForm()) {
            form->hide();
            delete form;
        }
        EditorCurrentFileName() = "nyfil.txt";
        ToolsHome::TearDown();
    }

    // Shows the file through ShowEditor and returns the window that ShowEditor made current.
    EditorForm& Open(const std::string& file) {
        ShowEditor(file);
        EditorForm* form = CurrentEditorForm();
        EXPECT_NE(form, nullptr);
        return *form;
    }

    // Finds the menu action by object name and triggers it the way a click would. A failed ASSERT
    // here returns only from this helper, not from the test.
    static void Run(EditorForm& form, const char* command) {
        QAction* action = form.CommandMenu->findChild<QAction*>(command);
        ASSERT_NE(action, nullptr) << command;
        action->trigger();
    }

    // toPlainText joins lines with '\n', whatever line end the file used, so expected texts below
    // use '\n'.
    static std::string Text(EditorForm& form) { return form.MainText->toPlainText().toStdString(); }
    // The caret line is the number of the text block holding the cursor, counted from 0.
    static int CaretLine(EditorForm& form) { return form.MainText->textCursor().block().blockNumber(); }
};

}  // namespace

// The UTF-16LE file is shown with '\n' line ends. Closing with a yes saves it as big-endian UTF-16
// with its mark and with CR LF, the file's own line end. The explicit lengths 16 and 22 keep the
// zero bytes in the strings.
TEST_F(EditorWindow, LoadsByByteOrderMarkAndSavesInChosenEncoding) {
    const std::string file = Path("notat.txt");
    // UTF-16 little-endian with its mark and CR LF line ends.
    WriteAll(file, std::string("\xFF\xFE"
                               "B\0l\0\xE5\0\r\0\n\0\xF8\0l\0",
                               16));
    EditorForm& form = Open(file);
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(Text(form), "Blå\nøl");
    EXPECT_EQ(form.HeaderLabel->text().toStdString(), file);

    form.MainText->setPlainText("Blåbær\nøl");
    form.SetSaveEncoding("Big Endian Unicode");
    // The queued yes answers the save question that close shows.
    dialogs.QueueAnswer(true);
    form.close();
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(ReadAll(file), std::string("\xFE\xFF\0B\0l\0\xE5\0b\0\xE6\0r\0\r\0\n\0\xF8\0l", 22));
    // After a save, "(saved)" is appended directly to the file name in the header.
    EXPECT_EQ(form.HeaderLabel->text().toStdString(), file + "(saved)");
    // Closing records the file name under EditorFileName.
    EXPECT_EQ(ReadString("EditorFileName"), file);
    ASSERT_EQ(dialogs.shown().size(), 1u);
    EXPECT_EQ(dialogs.shown()[0].text, "Do you want to save the file " + file + "?");
}

// Answering no leaves the file's bytes untouched, but the name is still recorded.
TEST_F(EditorWindow, CloseWithoutSavingLeavesFileAndRecordsName) {
    const std::string file = Path("urørt.txt");
    WriteAll(file, "linje 1\nlinje 2\n");
    EditorForm& form = Open(file);
    form.MainText->setPlainText("endra");
    dialogs.QueueAnswer(false);
    form.close();
    EXPECT_EQ(ReadAll(file), "linje 1\nlinje 2\n");
    EXPECT_EQ(ReadString("EditorFileName"), file);

    // An empty name reopens that file; a missing file opens empty under its name.
    EditorCurrentFileName().clear();
    EditorForm& again = Open("");
    EXPECT_EQ(Text(again), "linje 1\nlinje 2\n");
    ShowEditor(Path("finst-ikkje.txt"));  // the shown window loads the new file
    EXPECT_EQ(Text(again), "");
    EXPECT_EQ(again.HeaderLabel->text().toStdString(), Path("finst-ikkje.txt"));
}

// A failed save returns false, shows exactly one message starting with "Cannot save file", and
// keeps "(saved)" off the header.
TEST_F(EditorWindow, SaveToFullDiskIsReportedNotMarkedSaved) {
    // /dev/full takes the open and the buffered write, and refuses the bytes when they reach it.
    ASSERT_TRUE(QFile::exists("/dev/full"));
    EditorForm& form = Open(Path("full.txt"));
    form.MainText->setPlainText("tekst som ikkje får plass");
    EXPECT_FALSE(form.SaveFile("/dev/full"));
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0].text.rfind("Cannot save file \"/dev/full\".", 0), 0u) << dialogs.messages()[0].text;
    EXPECT_EQ(form.HeaderLabel->text().toStdString().find("(saved)"), std::string::npos);
    // The save must not have turned the device into a regular file.
    EXPECT_FALSE(QFileInfo("/dev/full").isFile());  // still the device
}

// The file is given owner read and write plus group read, so the check after the real save shows
// that a save keeps these rights.
TEST_F(EditorWindow, AFailedSaveLeavesTheOldFileWhole) {
    const std::string file = Path("viktig.txt");
    const std::string old(1000, 'o');
    WriteAll(file, old);
    ASSERT_TRUE(
        QFile::setPermissions(QString::fromStdString(file), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
    const QFile::Permissions rights = QFile::permissions(QString::fromStdString(file));
    EditorForm& form = Open(file);
    // No file of this process may grow past the limit: the disk is "full" half-way. A short text
    // fails only when the buffer is written out, a long one already on the way.
    const std::pair<int, rlim_t> fills[] = {{1000, 100}, {200000, 64 * 1024}};
    for (const auto& [size, limit] : fills) {
        SCOPED_TRACE(size);
        dialogs.clear();
        form.MainText->setPlainText(QString(size, 'n'));
        struct rlimit before {};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
        struct rlimit small = before;
        small.rlim_cur = limit;
        // When a write passes RLIMIT_FSIZE the process gets SIGXFSZ, which would end the test run.
        // With the signal ignored, the write fails with an error instead.
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        const bool saved = form.SaveFile(file);
        // The old limit and handler go back before any check, so a failed expectation cannot leave
        // the process limited.
        setrlimit(RLIMIT_FSIZE, &before);
        std::signal(SIGXFSZ, oldHandler);
        EXPECT_FALSE(saved);
        // All 1000 original bytes must still be there after each failed save.
        EXPECT_EQ(ReadAll(file), old);
        ASSERT_EQ(dialogs.messages().size(), 1u);
        EXPECT_EQ(dialogs.messages()[0].text.rfind("Cannot save file \"" + file + "\".", 0), 0u);
        // Only the original file may be left in the work folder, so no partly written file
        // remains.
        EXPECT_EQ(QDir(QString::fromStdString(work)).entryList(QDir::Files), QStringList{"viktig.txt"});
    }

    // Saved for real: the same rights, and a link still leads to the file it names.
    form.MainText->setPlainText("ny tekst");
    ASSERT_TRUE(form.SaveFile(file));
    EXPECT_EQ(ReadAll(file), "ny tekst");
    EXPECT_EQ(QFile::permissions(QString::fromStdString(file)), rights);
    const std::string link = Path("lenkje.txt");
    // Saving through the symbolic link must write the file it points to and keep the link a link.
    ASSERT_TRUE(QFile::link(QString::fromStdString(file), QString::fromStdString(link)));
    form.MainText->setPlainText("gjennom lenkja");
    ASSERT_TRUE(form.SaveFile(link));
    EXPECT_TRUE(QFileInfo(QString::fromStdString(link)).isSymLink());
    EXPECT_EQ(ReadAll(file), "gjennom lenkja");
}

// The file's bytes come from the DOS code page, so they are read as Windows-1252. The repair
// command fixes the letters, and closing with a yes writes Windows-1252 again with CR LF.
TEST_F(EditorWindow, AWindows1252FileIsRepairedAndSavedInItsOwnEncoding) {
    const std::string file = Path("dos.txt");
    // "Blåbær på øya" as the Nordic DOS code page wrote it, with CR LF.
    WriteAll(file,
             "Bl\x86"
             "b\x91r p\x86 \x9Bya\r\n\x8F\x9D \x80\r\n");
    EditorForm& form = Open(file);
    Run(form, "FiksWindowsteikn1");
    EXPECT_EQ(Text(form), "Blåbær på øya\nÅØ €");
    dialogs.QueueAnswer(true);
    form.close();
    EXPECT_EQ(ReadAll(file),
              "Bl\xE5"
              "b\xE6r p\xE5 \xF8ya\r\n\xC5\xD8 \x80");

    // A character that Windows-1252 cannot hold: asked, and saved as UTF-8 when the user agrees...
    EditorForm& again = Open(file);
    // The check mark has no Windows-1252 byte, so saving asks first. The queued yes saves the text
    // as UTF-8 with its mark.
    again.MainText->setPlainText("Blåbær ✓");
    dialogs.QueueAnswer(true);
    ASSERT_TRUE(again.SaveFile(file));
    EXPECT_EQ(ReadAll(file),
              "\xEF\xBB\xBF"
              "Blåbær ✓");
    // The question shown last must contain "Windows-1252 cannot hold".
    EXPECT_NE(dialogs.shown().back().text.find("Windows-1252 cannot hold"), std::string::npos);
    // ...and not saved at all when the user does not.
    WriteAll(file, "gammal \xE5");
    // ShowEditor reloads the rewritten file into the same window, so its encoding is Windows-1252
    // again before the refusal case.
    ShowEditor(file);
    again.MainText->setPlainText("ny ✓");
    // Answering no makes SaveFile return false, and the file keeps its old bytes.
    dialogs.QueueAnswer(false);
    EXPECT_FALSE(again.SaveFile(file));
    EXPECT_EQ(ReadAll(file), "gammal \xE5");
}

// The number comes from the input dialog and is applied to each line. Here it is 2: "x;y" has one
// semicolon and "z" has none, so only the first line changes.
TEST_F(EditorWindow, SemicolonCommandAsksAndReportsBadNumbers) {
    EditorForm& form = Open(Path("liste.csv"));
    form.MainText->setPlainText("a;b;c;d\nx;y\nz");
    dialogs.QueueInput("2");
    Run(form, "Fjernsemikolon1");
    EXPECT_EQ(Text(form), "a;b c;d\nx;y\nz");

    // A decimal answer shows the UsageError text in a message and leaves the text unchanged.
    dialogs.QueueInput("1,5");
    Run(form, "Fjernsemikolon1");
    EXPECT_EQ(Text(form), "a;b c;d\nx;y\nz");
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0].text, "'1,5' is not a valid integer value");

    dialogs.QueueInput(std::nullopt);  // cancelled
    Run(form, "Fjernsemikolon1");
    EXPECT_EQ(Text(form), "a;b c;d\nx;y\nz");
}

TEST_F(EditorWindow, SearchFindNextAndXmlBreak) {
    EditorForm& form = Open(Path("s.txt"));
    form.MainText->setPlainText("Alfa\nbeta\nALFABET\ngamma");
    dialogs.QueueInput("alfa");
    Run(form, "Sk1");
    EXPECT_EQ(CaretLine(form), 0);
    EXPECT_EQ(form.MainText->textCursor().positionInBlock(), 4);  // at the end of the line
    Run(form, "Finnneste1");
    EXPECT_EQ(CaretLine(form), 2);
    Run(form, "Finnneste1");  // no further hit
    EXPECT_EQ(CaretLine(form), 2);
    Run(form, "Finnneste1");  // from the top again
    EXPECT_EQ(CaretLine(form), 0);

    form.MainText->setPlainText("<a/><b/><c/>");
    Run(form, "Konvertertegn1");
    EXPECT_EQ(Text(form), "<a/>\n<b/>\n<c/>");
    // The count line holds the progress text but ends hidden, and the text area is shown again.
    EXPECT_EQ(form.CountLine->text().toStdString(), "2 lines inserted on 2 lines");
    EXPECT_TRUE(form.CountLine->isHidden());
    EXPECT_FALSE(form.MainText->isHidden());

    form.MainText->setPlainText("  a   b  \nola nordmann-hansen");
    Run(form, "Fjerndobbeltblank1");
    Run(form, "GjerfyrsteteiknStor1");
    EXPECT_EQ(Text(form), " A B \nOla Nordmann-Hansen");
    // One undo reverts only the last command, so the text goes back to before the capitalising
    // while the collapsed blanks stay.
    form.MainText->undo();  // the commands go on the undo stack
    EXPECT_EQ(Text(form), " a b \nola nordmann-hansen");
}

// HandleMenuAnswer takes a numeric answer. Here 135 shows the on-screen keyboard, 7 prints and 9
// closes the window.
TEST_F(EditorWindow, MenuAnswersAndKeyboard) {
    EditorForm& form = Open(Path("k.txt"));
    EXPECT_TRUE(form.Keyboard->isHidden());
    form.HandleMenuAnswer(135);
    EXPECT_FALSE(form.Keyboard->isHidden());
    // Pressing ⇧, then ø, then l gives "Øl", so shift raises only the next letter.
    for (const char* key : {"⇧", "ø", "l"}) {
        for (QPushButton* button : form.Keyboard->findChildren<QPushButton*>()) {
            if (button->text() == QString::fromUtf8(key)) button->click();
        }
    }
    EXPECT_EQ(Text(form), "Øl");

    std::string printedJob, printedText;
    // The callback receives the job name and the text. As the expectation shows, the job name is
    // the file name without its folder.
    SetEditorPrinter([&](const std::string& job, const std::string& text) {
        printedJob = job;
        printedText = text;
    });
    form.HandleMenuAnswer(7);
    // An empty printer is set back at once, so nothing later calls this callback, which captures
    // locals of this test.
    SetEditorPrinter({});
    EXPECT_EQ(printedJob, "k.txt");
    EXPECT_EQ(printedText, "Øl");

    // The same action shows the second text area and then hides it again.
    Run(form, "Setandrevinduavp1");
    EXPECT_FALSE(form.SecondText->isHidden());
    Run(form, "Setandrevinduavp1");
    EXPECT_TRUE(form.SecondText->isHidden());

    // Answering no to the save question still closes the window.
    dialogs.QueueAnswer(false);
    form.HandleMenuAnswer(9);
    EXPECT_FALSE(form.isVisible());
}

// With file logging on, ShowLog writes the log file, shows it in the editor, and records its name
// under log/SISTEFIL1. No outside program is opened.
TEST_F(EditorWindow, ShowLogSavesAndOpensInEditor) {
    SetLogToFile(true);
    WriteLog("ERROR: noko gjekk gale");
    ShowLog();
    const std::string logFile = ProgramLogFileName();
    EXPECT_NE(ReadAll(logFile).find("ERROR: noko gjekk gale"), std::string::npos);
    EditorForm* form = CurrentEditorForm();
    ASSERT_NE(form, nullptr);
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(form->HeaderLabel->text().toStdString(), logFile);
    EXPECT_NE(Text(*form).find("ERROR: noko gjekk gale"), std::string::npos);
    EXPECT_EQ(ReadString("log", "SISTEFIL1"), logFile);
    EXPECT_TRUE(hooks->opened.empty());
}

TEST_F(EditorWindow, ShowLogPrefersViewerProgram) {
    // A log folder with a blank in its name.
    ::setenv("XDG_STATE_HOME", (root + "/app data").c_str(), 1);
    ResetAll();
    ASSERT_NE(ProgramLogFileName().find("app data"), std::string::npos);
    SetLogToFile(true);  // an empty log with logging off is only reported
    // A "loggviser" that is not a program is no viewer.
    WriteAll(Path("loggviser"), "not a program");
    ShowLog();
    EXPECT_TRUE(hooks->opened.empty());
    ASSERT_NE(CurrentEditorForm(), nullptr);
    CurrentEditorForm()->hide();

    // Once the owner may execute it, the file is opened with the log file as its parameters, and
    // the editor stays hidden.
    QFile::setPermissions(QString::fromStdString(Path("loggviser")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    ShowLog();
    ASSERT_EQ(hooks->opened.size(), 1u);
    EXPECT_EQ(hooks->opened[0].file, LogViewerPath());
    // splitCommand must return exactly one element: the full log path, blank included.
    EXPECT_EQ(QProcess::splitCommand(QString::fromStdString(hooks->opened[0].parameters)),
              QStringList{QString::fromStdString(ProgramLogFileName())});
    EXPECT_FALSE(CurrentEditorForm()->isVisible());

    // AsOneArgument must quote paths that contain blanks, double quotes or a single quote so that
    // splitting returns each path unchanged.
    for (const std::string path : {"/a/b.log", "/log med blank/x.log", "/sitat \"her\"/x y.log", "/'/x.log"})
        EXPECT_EQ(QProcess::splitCommand(QString::fromStdString(AsOneArgument(path))),
                  QStringList{QString::fromStdString(path)})
            << path;
}
