// The yes/no question, the one-line input and the line-list editor, driven as a user would.
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <functional>

#include "frames_fixture.h"
#include "small_dialogs.h"

using namespace dalmoset;
using dalmoset::testing::FramesTest;

namespace {

// Queues action for the event loop's first turn, which comes once the blocking dialog call that
// follows has opened its modal window, so it must be called before that call. The form is found as
// the active modal widget. An ASSERT inside the timer's lambda ends only the lambda, and the
// dialog is then left open.
template <typename Form>
void OnDialog(std::function<void(Form*)> action) {
    // action is copied into the lambda because the timer fires after OnDialog has returned.
    QTimer::singleShot(0, [action] {
        auto* form = qobject_cast<Form*>(QApplication::activeModalWidget());
        ASSERT_NE(form, nullptr) << "no dialog showing";
        action(form);
    });
}

}  // namespace

// Each case gives the default answer, the key sent to the focused widget, whether focus is moved
// first, and the answer expected. Return takes the default and Escape always answers no. Return on
// the button opposite the default gives the opposite: with default yes and focus moved to No, the
// call returns false.
TEST_F(FramesTest, QuestionKeys) {
    struct Case {
        bool defaultYes;
        Qt::Key key;
        bool tabFirst;
        bool expected;
    };
    const Case cases[] = {
        {true, Qt::Key_Return, false, true},  {false, Qt::Key_Return, false, false},
        {true, Qt::Key_Escape, false, false}, {false, Qt::Key_Escape, false, false},
        {true, Qt::Key_Return, true, false},  {false, Qt::Key_Return, true, true},
    };
    for (const Case& c : cases) {
        OnDialog<YesNoForm>([c](YesNoForm* form) {
            // The window is activated and awaited so that the key event reaches its focus widget.
            form->activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(form));
            // Focus goes to NoButton when Answer is set and to YesButton otherwise, which the
            // cases expect to be the button opposite the default.
            if (c.tabFirst) {
                // Enter clicks whichever button holds the focus.
                (form->Answer ? form->NoButton : form->YesButton)->setFocus();
            }
            ASSERT_NE(form->focusWidget(), nullptr);
            QTest::keyClick(form->focusWidget(), c.key);
        });
        // The streamed values name the failing case in the test output.
        EXPECT_EQ(YesNoQuestion("Continue?", c.defaultYes), c.expected)
            << c.defaultYes << " key " << c.key << " tab " << c.tabFirst;
    }
}

// Closing the window other than by a button returns the default, for both defaults.
TEST_F(FramesTest, QuestionClosedOtherwiseGivesTheDefault) {
    for (bool defaultYes : {true, false}) {
        OnDialog<YesNoForm>([](YesNoForm* form) { form->close(); });
        EXPECT_EQ(YesNoQuestion("Close me", defaultYes), defaultYes);
    }
}

// The geometry, button texts and panel colour are read from inside the dialog, then Yes is clicked
// so the call returns. The expected rectangle assumes a 1920 by 1080 virtual desktop: an 812 by
// 267 window centred there starts at 960 - 406 = 554 and 540 - 133 = 407.
TEST_F(FramesTest, QuestionLooksAndPlacement) {
    QRect geometry;
    QString yes, no;
    QColor panel;
    OnDialog<YesNoForm>([&](YesNoForm* form) {
        geometry = form->geometry();
        yes = form->YesButton->text();
        no = form->NoButton->text();
        panel = form->ContentPanel->colour();
        form->YesButton->click();
    });
    EXPECT_TRUE(YesNoQuestion("Short question", false));
    // No active window: centred on the virtual desktop.
    EXPECT_EQ(geometry, QRect(960 - 406, 540 - 133, 812, 267));
    // The ampersand marks the letter Qt uses as the button's keyboard shortcut.
    EXPECT_EQ(yes, "&Yes");
    EXPECT_EQ(no, "&No");
    // The plain panel colour; with warning style the panel is expected to be red.
    EXPECT_EQ(panel, QColor(255, 215, 0));

    // A question wider than the desktop ends at its right edge; warning style goes off after use.
    YesNoWarningStyle = true;
    OnDialog<YesNoForm>([&](YesNoForm* form) {
        geometry = form->geometry();
        panel = form->ContentPanel->colour();
        form->NoButton->click();
    });
    // A 400-character line of wide letters forces the window past the desktop's width.
    EXPECT_FALSE(YesNoQuestion(std::string(400, 'W'), true));
    EXPECT_GT(geometry.width(), 1920);
    // QRect::right() is left() + width() - 1, so adding one gives the first pixel past the window,
    // which must be the desktop's edge at 1920.
    EXPECT_EQ(geometry.right() + 1, 1920);
    EXPECT_EQ(panel, QColor(255, 0, 0));
    EXPECT_FALSE(YesNoWarningStyle);
}

// With a timed answer the dialog shows a countdown bar and ends on its own with the default. The
// action clicks nothing, so true here can only come from the countdown, and the flag is expected
// to be cleared afterwards.
TEST_F(FramesTest, QuestionTimedAnswerGivesTheDefault) {
    YesNoTimedAnswer = true;
    bool barShown = false;
    OnDialog<YesNoForm>([&](YesNoForm* form) {
        barShown = form->CountdownBar->isVisible();
        form->CountdownBar->setValue(98);  // two ticks from the end rather than ten seconds
    });
    EXPECT_TRUE(YesNoQuestion("Timed", true));
    EXPECT_TRUE(barShown);
    EXPECT_FALSE(YesNoTimedAnswer);
}

// An accepted answer is returned and written both as LastInputStr and as the first history entry
// InputStr0; the comma-decimal "12,5" is expected to count as numeric.
TEST_F(FramesTest, InputAcceptedIsRememberedAndNumericFlagFollows) {
    OnDialog<InputForm>([](InputForm* form) {
        EXPECT_EQ(form->HeaderLabel->text(), "Amount");
        form->InputEdit->setEditText("12,5");
        form->OkButton->click();
    });
    EXPECT_EQ(InputText("Amount", "BLANK"), "12,5");
    EXPECT_EQ(ReadString("LastInputStr"), "12,5");
    EXPECT_EQ(ReadString("InputStr0"), "12,5");
    EXPECT_TRUE(InputIsNumeric);

    // An empty default shows the last input, all selected; the history fills the list, sorted.
    AddToHistoryList("InputStr", "zebra");
    AddToHistoryList("InputStr", "apple");
    QString shown, selected;
    QStringList items;
    // Reads what the dialog offers before changing it: the edit text, its selection and every list
    // item.
    OnDialog<InputForm>([&](InputForm* form) {
        shown = form->InputEdit->currentText();
        selected = form->InputEdit->lineEdit()->selectedText();
        for (int i = 0; i < form->InputEdit->count(); ++i) items << form->InputEdit->itemText(i);
        form->InputEdit->setEditText("abc");
        form->OkButton->click();
    });
    // An empty default offers the last input, wholly selected; accepting "abc" makes
    // InputIsNumeric false and LastInput "abc".
    EXPECT_EQ(InputText("Text", ""), "abc");
    EXPECT_EQ(shown, "12,5");
    EXPECT_EQ(selected, "12,5");
    EXPECT_EQ(items, (QStringList{"12,5", "apple", "zebra"}));
    EXPECT_FALSE(InputIsNumeric);
    EXPECT_EQ(LastInput, "abc");
}

// Clicking CloseImage cancels even after text was typed. The call returns empty and LastInput is
// cleared, while the stored LastInputStr keeps its earlier value.
TEST_F(FramesTest, InputCancelReturnsEmptyAndClearsTheLastInput) {
    WriteString("LastInputStr", "kept");
    OnDialog<InputForm>([](InputForm* form) {
        EXPECT_EQ(form->InputEdit->currentText(), "");  // "BLANK" starts empty
        form->InputEdit->setEditText("typed");
        QTest::mouseClick(form->CloseImage, Qt::LeftButton);
    });
    EXPECT_EQ(InputText("Anything", "BLANK"), "");
    EXPECT_EQ(LastInput, "");
    EXPECT_TRUE(InputIsNumeric);  // of the empty last input
    EXPECT_EQ(ReadString("LastInputStr"), "kept");
}

// A prompt about a password is treated as secret. The last input is not shown, the edit hides its
// echo and its text colour is white. The typed answer is returned but written nowhere:
// LastInputStr, the history (no InputStr1) and LastInput all keep "previous".
TEST_F(FramesTest, SecretInputIsHiddenAndStoresNothing) {
    WriteString("LastInputStr", "previous");
    AddToHistoryList("InputStr", "previous");
    LastInput = "previous";
    QString shownText;
    QLineEdit::EchoMode echo = QLineEdit::Normal;
    QColor textColour;
    OnDialog<InputForm>([&](InputForm* form) {
        shownText = form->InputEdit->currentText();
        echo = form->InputEdit->lineEdit()->echoMode();
        textColour = form->InputEdit->lineEdit()->palette().color(QPalette::Text);
        // Typed key by key, as a user would, rather than set directly.
        QTest::keyClicks(form->InputEdit->lineEdit(), "s3cret");
        form->OkButton->click();
    });
    EXPECT_EQ(InputText("Password to server", ""), "s3cret");
    EXPECT_EQ(shownText, "");  // the last input is not offered to a secret prompt
    EXPECT_NE(echo, QLineEdit::Normal);
    EXPECT_EQ(textColour, QColor(Qt::white));
    EXPECT_EQ(ReadString("LastInputStr"), "previous");
    EXPECT_EQ(ReadString("InputStr0"), "previous");
    EXPECT_EQ(ReadString("InputStr1"), "");
    EXPECT_EQ(LastInput, "previous");

    // Prompts expected to count as secret, whatever their case. Without its colon "Kortkode" is
    // not secret, and neither is a bare "Pass".
    for (const char* prompt : {"Passord:", "Skann/les inn kort", "Kortkode:", "Your PASSWORD"})
        EXPECT_TRUE(IsSecretPrompt(prompt)) << prompt;
    for (const char* prompt : {"Pass", "Kortkode", "Search for:"}) EXPECT_FALSE(IsSecretPrompt(prompt)) << prompt;
}

// Each prompt gives a window width: 300 for a short prompt, 600 for "Search for:", and the whole
// 1920-pixel desktop for "Perform SQL:", which must then start at x = 0.
TEST_F(FramesTest, InputWidths) {
    struct Case {
        const char* prompt;
        int width;
        bool atLeft;
    };
    const Case cases[] = {{"Tal", 300, false}, {"Search for:", 600, false}, {"Perform SQL:", 1920, true}};
    for (const Case& c : cases) {
        QRect geometry;
        OnDialog<InputForm>([&](InputForm* form) {
            geometry = form->geometry();
            form->OkButton->click();
        });
        InputText(c.prompt, "x");
        EXPECT_EQ(geometry.width(), c.width) << c.prompt;
        if (c.atLeft) {
            EXPECT_EQ(geometry.left(), 0) << c.prompt;
        }
    }
    // A prompt wider than the window widens it to twice the close button plus the prompt.
    QRect geometry;
    OnDialog<InputForm>([&](InputForm* form) {
        geometry = form->geometry();
        form->OkButton->click();
    });
    // Eighty wide letters are wider than the 600-pixel window, so it is expected to grow past that
    // width.
    InputText(std::string(80, 'M'), "x");
    EXPECT_GT(geometry.width(), 600);
}

// The three stored lines Mail0 to Mail2 are shown joined by newlines. Closing the editor with one
// line left writes that line to Mail0 and empties every later slot up to Mail20.
TEST_F(FramesTest, EditRegLinesThreeLinesDownToOne) {
    WriteString("Mail0", "a@example.org");
    WriteString("Mail1", "b@example.org");
    WriteString("Mail2", "c@example.org");
    QString shown;
    OnDialog<StoredLinesForm>([&](StoredLinesForm* form) {
        shown = form->LinesEdit->toPlainText();
        EXPECT_EQ(form->HeaderLabel->text(), "Edit text lines");
        form->LinesEdit->setPlainText("b@example.org");
        form->close();
    });
    EditStoredLines("Mail");
    EXPECT_EQ(shown, "a@example.org\nb@example.org\nc@example.org");
    EXPECT_EQ(ReadString("Mail0"), "b@example.org");
    for (int i = 1; i <= 20; ++i) EXPECT_EQ(ReadString("Mail" + std::to_string(i)), "") << i;
}

// Twenty-five lines go in: "one", an empty line, "three", then line4 to line25. The empty line is
// stored as an empty List1, and only List0 to List20 are written. List20 therefore holds line21,
// and the last four lines are dropped.
TEST_F(FramesTest, EditRegLinesGapIsClosedNextTimeAndExtraLinesDrop) {
    OnDialog<StoredLinesForm>([](StoredLinesForm* form) {
        QStringList lines{"one", "", "three"};
        for (int i = 4; i <= 25; ++i) lines << QString("line%1").arg(i);
        form->LinesEdit->setPlainText(lines.join('\n'));
        form->close();
    });
    EditStoredLines("List");
    EXPECT_EQ(ReadString("List1"), "");
    EXPECT_EQ(ReadString("List20"), "line21");
    EXPECT_EQ(ReadString("List21"), "");  // never written: only 21 entries
    QString shown;
    OnDialog<StoredLinesForm>([&](StoredLinesForm* form) {
        shown = form->LinesEdit->toPlainText();
        form->close();
    });
    // Opened again, the editor skips the empty slot, so the gap closes and "one" is followed
    // directly by "three".
    EditStoredLines("List");
    EXPECT_TRUE(shown.startsWith("one\nthree\nline4"));

    // ClearStoredLines is expected to empty all 21 slots, List0 to List20.
    ClearStoredLines("List");
    for (int i = 0; i <= 20; ++i) EXPECT_EQ(ReadString("List" + std::to_string(i)), "") << i;
}
