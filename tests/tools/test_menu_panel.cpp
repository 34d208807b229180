// The side menu: which rows a code text shows and how they are laid out, and what each way of
// leaving the panel answers.
#include <QKeyEvent>
#include <QWidget>

#include "dialog_form.h"
#include "editor.h"
#include "mail_settings.h"
#include "menu_panel.h"
#include "print_setup.h"
#include "test_print_home.h"

namespace dalmoset {
namespace {

using testing::PrintHome;

// Opens the side menu panel through ShowMenuPanel at the point (100, 50) with the title "Editor",
// then inspects and closes it from a callback that WhenModal runs once the modal panel is up. The
// value ShowMenuPanel returns is the panel's answer, so each test checks both the layout it saw
// and what the chosen way out answered. Settings such as UseCloseMenu and HideMenuIcons are
// written before a Show and change which rows appear and where they sit. ShownRows reduces the
// visible rows to their object names, ordered top to bottom, so layouts can be compared as plain
// name lists.
class MenuPanelTest : public PrintHome {
protected:
    // Opens the panel like the editor does; `inside` runs while it is up and must close it.
    int Show(const QString& codes, std::function<void(MenuPanelForm&)> inside, QWidget* owner = nullptr) {
        // This has to be scheduled before ShowMenuPanel, because that call blocks in the panel's
        // modal loop; the timer then fires from inside that loop.
        WhenModal([inside](QWidget* w) {
            auto* panel = qobject_cast<MenuPanelForm*>(w);
            // A failing ASSERT here leaves only the lambda, not the test.
            ASSERT_NE(panel, nullptr);
            inside(*panel);
        });
        return ShowMenuPanel(QPoint(100, 50), "Editor", codes, owner);
    }

    // Hidden rows are skipped; the rest are ordered by their y position, so the list reads the way
    // the panel looks rather than the order Rows() holds them in.
    static std::vector<std::string> ShownRows(const MenuPanelForm& panel) {
        std::vector<std::pair<int, std::string>> shown;
        for (const auto& row : panel.Rows())
            if (!row.panel->isHidden()) shown.push_back({row.panel->y(), row.panel->objectName().toStdString()});
        // Pairs sort by y first; two rows at the same height would fall back to name order.
        std::sort(shown.begin(), shown.end());
        std::vector<std::string> names;
        for (const auto& s : shown) names.push_back(s.second);
        return names;
    }
};

TEST_F(MenuPanelTest, EditorCodesShowExactlyFiveRowsInOrderAndLeavingAnswersZero) {
    // A new settings file has the close row in use: it comes first and carries the title.
    ASSERT_TRUE(ReadBool("UseCloseMenu"));
    std::vector<std::string> rows;
    std::vector<QRect> geometry;
    QString closeText;
    // Each code in the text adds one row: P adds the print row, and 116, 134 and 135 add the save,
    // open and keyboard rows, matching the tags the click test expects.
    const int answer = Show("P-116-134-135", [&](MenuPanelForm& panel) {
        rows = ShownRows(panel);
        for (const char* name : {"ClosePanel", "PrintPAnel", "SavePanel", "OpenPanel", "KeyBoardPanel"})
            geometry.push_back(panel.findChild<Panel*>(name)->geometry());
        closeText = panel.CloseLabel->text();
        EXPECT_EQ(panel.width(), 330);
        EXPECT_EQ(panel.pos(), QPoint(100, 50));
        // Clicking the menu picture closes the panel with answer 0.
        panel.MenuImageClick();
    });
    EXPECT_EQ(answer, 0);
    EXPECT_EQ(rows, (std::vector<std::string>{"ClosePanel", "PrintPAnel", "SavePanel", "OpenPanel", "KeyBoardPanel"}));
    // With the close row in use it is 48 high at the top, and each numbered row is 55 high below
    // it: 48, 48+55=103, 158, 213. All rows are 310 wide inside the 330-wide panel.
    EXPECT_EQ(geometry, (std::vector<QRect>{QRect(0, 0, 310, 48), QRect(0, 48, 310, 55), QRect(0, 103, 310, 55),
                                            QRect(0, 158, 310, 55), QRect(0, 213, 310, 55)}));
    EXPECT_EQ(closeText, "Editor");

    // Without the close row: the close row moves below the numbered rows and reads "Close window".
    WriteBool("UseCloseMenu", false);
    Show("P-116-134-135", [&](MenuPanelForm& panel) {
        rows = ShownRows(panel);
        closeText = panel.CloseLabel->text();
        // The back picture shows when there is no close row; with the close row in use it is
        // hidden (see the next test).
        EXPECT_FALSE(panel.BackImage->isHidden());
        // Without the close row the numbered rows shrink to 48 high, so the fourth row, the
        // keyboard row, starts at 3*48 = 144.
        EXPECT_EQ(panel.KeyBoardPanel->geometry(), QRect(0, 3 * 48, 310, 48));
        panel.MenuImageClick();
    });
    EXPECT_EQ(rows, (std::vector<std::string>{"PrintPAnel", "SavePanel", "OpenPanel", "KeyBoardPanel", "ClosePanel"}));
    EXPECT_EQ(closeText, "Close window");
}

// "S" brings in the search row and "@" the mail row, even though they are joined by a dash like
// the numbered codes. No print row appears because there is no "P".
TEST_F(MenuPanelTest, CodeTextIsAPlainSubstringTest) {
    WriteBool("UseCloseMenu", false);
    std::vector<std::string> rows;
    Show("S-@", [&](MenuPanelForm& panel) {
        rows = ShownRows(panel);
        panel.MenuImageClick();
    });
    // Ordered by y, the search row sits below the close row here.
    EXPECT_EQ(rows, (std::vector<std::string>{"MailPanel", "ClosePanel", "SearchPanel"}));
}

TEST_F(MenuPanelTest, HiddenIconsAndTheCloseRowChangeTheLayout) {
    WriteBool("UseCloseMenu", false);
    // Hidden icons shift each row 30 to the right and make it 40 high, so the rows fall at 0, 40
    // and 80.
    WriteBool("HideMenuIcons", true);
    std::vector<QRect> plain;
    Show("P-116", [&](MenuPanelForm& panel) {
        plain = {panel.PrintPAnel->geometry(), panel.SavePanel->geometry(), panel.ClosePanel->geometry()};
        EXPECT_TRUE(panel.Rows()[0].icon->isHidden());
        panel.MenuImageClick();
    });
    EXPECT_EQ(plain, (std::vector<QRect>{QRect(30, 0, 310, 40), QRect(30, 40, 310, 40), QRect(30, 80, 310, 40)}));

    WriteBool("HideMenuIcons", false);
    WriteBool("UseCloseMenu", true);
    std::vector<QRect> withClose;
    QString closeText;
    bool backHidden = false;
    // The owner is 800x900, so its client height sets the panel's height.
    QWidget owner;
    owner.resize(800, 900);
    Show(
        "P-116",
        [&](MenuPanelForm& panel) {
            withClose = {panel.ClosePanel->geometry(), panel.PrintPAnel->geometry(), panel.SavePanel->geometry()};
            closeText = panel.CloseLabel->text();
            backHidden = panel.BackImage->isHidden();
            // At least the owner's client height.
            EXPECT_EQ(panel.height(), 900);
            panel.MenuImageClick();
        },
        &owner);
    // The 48/55 layout with the close row is the same as for the longer code text; it does not
    // depend on how many numbered rows follow.
    EXPECT_EQ(withClose, (std::vector<QRect>{QRect(0, 0, 310, 48), QRect(0, 48, 310, 55), QRect(0, 103, 310, 55)}));
    EXPECT_EQ(closeText, "Editor");
    EXPECT_TRUE(backHidden);
}

TEST_F(MenuPanelTest, WhiteMenuFlagHidesTheStripKeepsTheOwnerFrameVisibleAndIsCleared) {
    // This is a global flag that the panel reads when it opens and clears again; the last check
    // proves it is cleared.
    WhiteMenuFlag = true;
    QWidget owner;
    owner.resize(600, 700);
    bool stripHidden = false;
    QPoint at;
    int height = 0;
    Show(
        "P",
        [&](MenuPanelForm& panel) {
            stripHidden = panel.BottomPanel->isHidden();
            at = panel.pos();
            height = panel.height();
            panel.MenuImageClick();
        },
        &owner);
    EXPECT_TRUE(stripHidden);
    // The panel is moved in from the requested point by one frame border on each axis. For an
    // owner 700 high, its height becomes 700 minus two borders, so the owner's frame stays
    // uncovered.
    EXPECT_EQ(at, QPoint(100 + kFrameBorderWidth, 50 + kFrameBorderWidth));
    EXPECT_EQ(height, 700 - 2 * kFrameBorderWidth);
    EXPECT_FALSE(WhiteMenuFlag);
}

// The cases mix label and icon targets; each answers its row's tag. The print row answers 7 and
// the close row answers 9, not a code from the text.
TEST_F(MenuPanelTest, RowClicksAnswerTheirTags) {
    struct Case {
        const char* row;
        int tag;
    } cases[] = {{"PrintPAnelLabel", 7},
                 {"SavePanelIcon", 116},
                 {"OpenPanelLabel", 134},
                 {"KeyBoardPanelIcon", 135},
                 {"ClosePanelIcon", 9}};
    for (const auto& c : cases) {
        // A fresh panel is opened for each case, because every click closes the one before.
        const int answer = Show("P-116-134-135", [&](MenuPanelForm& panel) {
            auto* target = panel.findChild<ClickImage*>(c.row);
            ASSERT_NE(target, nullptr) << c.row;
            // The clicked signal is emitted directly, so no mouse event or hit test is involved.
            emit target->clicked();
        });
        EXPECT_EQ(answer, c.tag) << c.row;
    }
}

TEST_F(MenuPanelTest, PrinterSetupIconOpensThePrintSetupAndAnswersZero) {
    bool setupShown = false;
    const int answer = Show("P-116-134-135", [&](MenuPanelForm& panel) {
        // This is scheduled from inside the panel's modal loop, so it fires once the print setup
        // is the active modal widget. Closing the setup returns to the panel, which then closes
        // itself with answer 0.
        WhenModal([&](QWidget* w) {
            setupShown = qobject_cast<PrintSetupForm*>(w) != nullptr;
            w->close();
        });
        emit panel.PrintSetupImage->clicked();
    });
    EXPECT_TRUE(setupShown);
    EXPECT_EQ(answer, 0);
}

TEST_F(MenuPanelTest, MailIconOpensTheMailSettingsWithoutIncomingPages) {
    bool mailShown = false;
    bool incomingHidden = false;
    const int answer = Show("@", [&](MenuPanelForm& panel) {
        WhenModal([&](QWidget* w) {
            auto* mail = qobject_cast<MailSettingsForm*>(w);
            mailShown = mail != nullptr;
            // The incoming tab still exists in the page control but is not visible; indexOf finds
            // it so its visibility can be checked.
            if (mail) incomingHidden = !mail->Pages->isTabVisible(mail->Pages->indexOf(mail->IncomingTab));
            w->close();
        });
        emit panel.MailImage->clicked();
    });
    EXPECT_TRUE(mailShown);
    EXPECT_TRUE(incomingHidden);
    EXPECT_EQ(answer, 0);
    // Even though the mail settings were closed without any input, an Email/PersonalEmail value
    // exists afterwards.
    EXPECT_TRUE(Settings().ValueExists("Email", "PersonalEmail"));
}

TEST_F(MenuPanelTest, EnterInTheSearchFieldAnswersThreeAndRemembersTheText) {
    // The last search text is offered in the field when the panel opens.
    WriteString("LastInputStr", "forrige");
    QString offered;
    const int answer = Show("S", [&](MenuPanelForm& panel) {
        offered = panel.FindEdit->text();
        panel.FindEdit->setText("faktura 2024");
        QKeyEvent shifted(QEvent::KeyPress, Qt::Key_Return, Qt::ShiftModifier);
        // Shift+Return is sent first to show that only an unmodified Return closes the panel; the
        // answer 3 comes from the second key.
        QApplication::sendEvent(panel.FindEdit, &shifted);
        EXPECT_TRUE(panel.isVisible());  // only a plain Enter answers
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(panel.FindEdit, &enter);
    });
    EXPECT_EQ(offered, "forrige");
    EXPECT_EQ(answer, 3);
    EXPECT_EQ(ReadString("LastInputStr"), "faktura 2024");
}

TEST_F(MenuPanelTest, EditorOpensThisPanelAndItsPrintAnswerPrintsTheText) {
    InstallEditorMenuPanelAndPrinting();
    // The PDF file name is appended to this folder, so it keeps its trailing slash.
    WriteString("PDF-mappe", root + "/pdf/");
    // The lines end in CRLF; each should still appear as its own text in the PDF.
    WriteAll(work + "/notat.txt", "Første linje\r\nAndre linje\r\n");
    ShowEditor(work + "/notat.txt");
    EditorForm* editor = CurrentEditorForm();
    ASSERT_NE(editor, nullptr);

    // The header's menu picture opens the panel with the editor's rows; the printer setup icon
    // answers 0, so the editor does nothing further.
    std::vector<std::string> rows;
    bool setupShown = false;
    WhenModal([&](QWidget* w) {
        auto* panel = qobject_cast<MenuPanelForm*>(w);
        ASSERT_NE(panel, nullptr);
        rows = ShownRows(*panel);
        WhenModal([&](QWidget* setup) {
            setupShown = qobject_cast<PrintSetupForm*>(setup) != nullptr;
            setup->close();
        });
        emit panel->PrintSetupImage->clicked();
    });
    // This blocks until the panel closes; both WhenModal callbacks run inside it.
    emit editor->WhiteMenuImage->clicked();
    EXPECT_EQ(rows, (std::vector<std::string>{"ClosePanel", "PrintPAnel", "SavePanel", "OpenPanel", "KeyBoardPanel"}));
    EXPECT_TRUE(setupShown);
    EXPECT_TRUE(editor->isVisible());
    // Answer 0 from the setup icon printed nothing, so no PDF exists yet.
    EXPECT_FALSE(FileExists(root + "/pdf/notat.txt.PDF"));

    // Answer 7 with Ctrl held: the text under the page header in a PDF named after the file.
    desktop->ctrl = true;
    editor->HandleMenuAnswer(7);
    const std::string pdf = root + "/pdf/notat.txt.PDF";
    const std::string text = PdfText(pdf);
    EXPECT_NE(text.find("notat.txt"), std::string::npos) << text;
    EXPECT_NE(text.find("Første linje"), std::string::npos) << text;
    EXPECT_NE(text.find("Andre linje"), std::string::npos) << text;
    // The header, which carries the file name, comes before the body text.
    EXPECT_LT(text.find("notat.txt"), text.find("Første linje"));
    editor->hide();
}

}  // namespace
}  // namespace dalmoset
