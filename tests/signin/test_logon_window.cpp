// The sign-in window as a person meets it: the ways out that must cancel, one size for every
// form, the note when the e-mail sign-in has no directory, and a refused sign-in that shows the
// server's reason and lets the user try again.
#include <gtest/gtest.h>
#include <QApplication>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include "common_services.h"
#include "company_connection.h"
#include "logon_form.h"
#include "scripted_dialogs.h"
#include "settings_store.h"
#include "signin_state.h"
#include "signin_test_env.h"
#include "work_state.h"

namespace dalmoset::testing {
namespace {

// Fixture for driving the modal sign-in window from outside. The window blocks inside ShowSignIn
// or SignInWithWindow, so each test queues its actions with OnEachShowing before the call that
// shows it.
class LogonWindowTest : public SignInTest {
protected:
    // Qt widgets need a QApplication before any form exists. The argc and argv are static because
    // QApplication keeps references to them, and the instance check lets a later suite in the same
    // process reuse the first application.
    static void SetUpTestSuite() {
        static int argc = 1;
        static char arg0[] = "signin_test_logon_window";
        static char* argv[] = {arg0, nullptr};
        if (!QApplication::instance()) new QApplication(argc, argv);
    }

    // Runs the steps, one per showing of the modal window, in order. A showing with no step left
    // is cancelled and fails the test, so a window that keeps coming back cannot hang it.
    void OnEachShowing(std::vector<std::function<void(LogonForm*)>> steps) {
        steps_ = std::move(steps);
        shown_ = 0;
        // A fresh timer replaces any earlier one, so an earlier test's steps stop firing. Polling
        // every 10 ms works because the modal window runs its own event loop, and that loop keeps
        // delivering timeouts while ShowSignIn has not returned.
        timer_ = std::make_unique<QTimer>();
        QObject::connect(timer_.get(), &QTimer::timeout, [this] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* form = qobject_cast<LogonForm*>(w);
                // The "handled" property marks a form once. The timer keeps firing while the
                // window stays open, and the mark is what hands each form instance only one step.
                if (!form || !form->isVisible() || form->property("handled").toBool()) continue;
                form->setProperty("handled", true);
                if (shown_ < steps_.size()) {
                    steps_[shown_++](form);
                } else {
                    ADD_FAILURE() << "the sign-in window came back once more than expected";
                    form->CancelClick();
                }
            }
        });
        timer_->start(10);
    }
    // Counts only the forms that were handed a step, not a showing that fell into the
    // extra-showing failure.
    size_t Showings() const { return shown_; }

    // Reads the key from pelkmar.ini on disk, at the path that ResolveSettingsFileName gives for
    // the settings folder.
    std::string MainFileValue(const std::string& section, const std::string& key) {
        return IniFile(ResolveSettingsFileName(IniFolder() + "pelkmar.ini")).ReadString(section, key);
    }

    // Switches to the server form (LogonMethod 1) only when another form is showing. It then fills
    // the four server fields with the sandbox host and user, the given database and the given
    // password.
    static void TypeServerSignIn(LogonForm* form, const std::string& database, const std::string& password) {
        if (form->LogonMethod != 1) form->LogonLabelClick();
        form->Server->setText(QString::fromStdString(SandboxHost()));
        form->Database->setText(QString::fromStdString(database));
        form->ServerUser->setText(QString::fromStdString(SandboxParams().user));
        form->ServerPassword->setText(QString::fromStdString(password));
    }

private:
    std::vector<std::function<void(LogonForm*)>> steps_;
    size_t shown_ = 0;
    std::unique_ptr<QTimer> timer_;
};

// Each way out is tried with a password typed and "remember" checked. The expectations show that
// leaving drops that input: ShowSignIn returns 0, the program is marked to end, no database is
// taken, and no password reaches the settings file.
TEST_F(LogonWindowTest, EscapeTheClosePictureAndTheWindowsCloseCancel) {
    const std::pair<const char*, std::function<void(LogonForm*)>> ways[] = {
        {"Escape", [](LogonForm* form) { QTest::keyClick(form, Qt::Key_Escape); }},
        {"close picture", [](LogonForm* form) { emit form->CloseImage->clicked(); }},
        {"window close", [](LogonForm* form) { form->close(); }},
    };
    for (const auto& [name, way] : ways) {
        // Resetting between the three ways matters because the previous cancel left Aborting and
        // termination set. Without the reset, the second and third ways could pass on the first
        // one's leftovers.
        ResetSignInState();
        ResetWorkState();
        SetAborting(false);
        OnEachShowing({[way](LogonForm* form) {
            // Typed, but not to be used: the user is leaving.
            TypeServerSignIn(form, "fjordverk", "Sol2024");
            form->SaveLogon->setChecked(true);
            way(form);
        }});
        EXPECT_EQ(ShowSignIn("Dalmoset Administrator Login", 1), 0) << name;
        EXPECT_TRUE(Aborting()) << name;
        EXPECT_TRUE(TerminationRequested()) << name;
        EXPECT_EQ(Work().ServerDatabase, "") << name;
        EXPECT_EQ(MainFileValue("FIRMA_SQL", "Password"), "") << name;
    }
}

TEST_F(LogonWindowTest, SwitchingFormsKeepsTheWindowsSizeAndPlace) {
    QRect first, afterServer, afterCard, afterEmail;
    OnEachShowing({[&](LogonForm* form) {
        // processEvents lets the layout settle after each click, before the geometry is read.
        QApplication::processEvents();
        first = form->geometry();
        form->LogonLabelClick();
        QApplication::processEvents();
        afterServer = form->geometry();
        form->RFIDClick();
        QApplication::processEvents();
        afterCard = form->geometry();
        form->LogonLabelClick();
        QApplication::processEvents();
        afterEmail = form->geometry();
        form->CancelClick();
    }});
    ShowSignIn("Dalmoset Administrator Login", 2);
    ASSERT_EQ(Showings(), 1u);
    // The first height is pinned to an exact total of 73 + 80 + 122 + 51 + 294 = 620. A change to
    // the shared size therefore fails here even when all forms change alike. The later checks
    // compare whole QRects, so the position must match too.
    EXPECT_EQ(first.height(), 73 + 80 + 122 + 51 + 294);
    EXPECT_EQ(afterServer, first);
    EXPECT_EQ(afterCard, first);
    EXPECT_EQ(afterEmail, first);
}

// "Remember password" shows up under the buttons once something is typed: the buttons stay
// where the pointer is about to click them.
TEST_F(LogonWindowTest, TheButtonsStayPutWhenRememberPasswordAppears) {
    QRect before, after;
    bool hiddenBefore = false, shownAfter = false;
    OnEachShowing({[&](LogonForm* form) {
        if (form->LogonMethod != 1) form->LogonLabelClick();
        QApplication::processEvents();
        hiddenBefore = !form->SaveLogon->isVisible();
        // The rectangle is taken in form coordinates, so a shift of the button inside the window
        // counts even when the window itself stays where it is.
        before = QRect(form->ConnectButton->mapTo(form, QPoint(0, 0)), form->ConnectButton->size());
        QTest::keyClicks(form->ServerPassword, "x");
        QApplication::processEvents();
        shownAfter = form->SaveLogon->isVisible();
        after = QRect(form->ConnectButton->mapTo(form, QPoint(0, 0)), form->ConnectButton->size());
        form->CancelClick();
    }});
    ShowSignIn("Dalmoset Administrator Login", 1);
    ASSERT_EQ(Showings(), 1u);
    // These are ASSERTs because, unless the checkbox was hidden and then appeared, comparing the
    // button's place before and after proves nothing.
    ASSERT_TRUE(hiddenBefore);
    ASSERT_TRUE(shownAfter);
    EXPECT_EQ(after, before);
}

TEST_F(LogonWindowTest, TheEmailFormSaysWhenNoDirectoryIsSetUp) {
    // noteWith starts true, so the test also fails if the second showing never reaches its step.
    bool noteWithout = false, noteWith = true;
    OnEachShowing({[&](LogonForm* form) {
                       // isVisibleTo(form) asks whether the note is shown within the form,
                       // whatever the form's own visibility at that moment.
                       noteWithout = form->DirectoryNote->isVisibleTo(form);
                       form->CancelClick();
                   },
                   [&](LogonForm* form) {
                       noteWith = form->DirectoryNote->isVisibleTo(form);
                       form->CancelClick();
                   }});
    ShowSignIn("Dalmoset Administrator Login", 2);
    EXPECT_TRUE(noteWithout);
    SetAborting(false);  // the cancel above ended the "program"
    // Between the two showings, only the state reset and the directory setup change, so any
    // difference in the note comes from the directory.
    ResetSignInState();
    UseDirectory();
    ShowSignIn("Dalmoset Administrator Login", 2);
    EXPECT_FALSE(noteWith);
}

// There are three showings: a wrong password, a missing database, then the corrected database.
// SignInWithWindow reopens the window after each refusal and returns true once the third attempt
// connects.
TEST_F(LogonWindowTest, ARefusedSignInShowsTheServersReasonAndTheWindowComesBack) {
    UseCompany();
    const std::string database = Work().ServerDatabase;
    const std::string password = SandboxParams().password;
    // The database name was read from the state that UseCompany set up. That state is then
    // cleared, so only what is typed into the window can supply the sign-in.
    ResetWorkState();
    OnEachShowing({
        [&](LogonForm* form) {
            TypeServerSignIn(form, database, "not-the-password");
            form->ConnectButton->click();
        },
        [&](LogonForm* form) {
            TypeServerSignIn(form, database + "_missing", password);
            form->ConnectButton->click();
        },
        [&](LogonForm* form) {
            // What was typed last is still there to correct, though it was not to be remembered.
            EXPECT_EQ(form->LogonMethod, 1);
            EXPECT_EQ(form->Server->text().toStdString(), SandboxHost());
            EXPECT_EQ(form->Database->text().toStdString(), database + "_missing");
            EXPECT_EQ(form->ServerPassword->text().toStdString(), password);
            form->Database->setText(QString::fromStdString(database));
            form->ConnectButton->click();
        },
    });
    EXPECT_TRUE(SignInWithWindow("Dalmoset Administrator Login"));
    EXPECT_EQ(Showings(), 3u);
    // The test takes connectionState 1 as the connected state; the cancel test below expects
    // anything else.
    EXPECT_EQ(CompanyLink().connectionState, 1);
    EXPECT_FALSE(TerminationRequested());
    EXPECT_FALSE(Aborting());
    // One message per refusal, each with the server's own words; no question to end the program.
    const auto shown = dialogs_.shown();
    // There must be exactly two dialogs. A third would mean a refusal raised something besides its
    // message.
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].call, ScriptedDialogs::Call::Message);
    EXPECT_NE(shown[0].text.find("Access denied"), std::string::npos) << shown[0].text;
    EXPECT_EQ(shown[1].call, ScriptedDialogs::Call::Message);
    EXPECT_NE(shown[1].text.find("Unknown database"), std::string::npos) << shown[1].text;
    // SaveLogon was never checked in these steps, so even a successful sign-in writes no password.
    EXPECT_EQ(MainFileValue("FIRMA_SQL", "Password"), "");
}

// Pressing Escape on the window that reopens after a refusal ends the program the same way it does
// on a first showing, and the company link stays unconnected.
TEST_F(LogonWindowTest, CancelAfterARefusalEndsTheProgram) {
    UseCompany();
    const std::string database = Work().ServerDatabase;
    ResetWorkState();
    OnEachShowing({
        [&](LogonForm* form) {
            TypeServerSignIn(form, database, "not-the-password");
            form->ConnectButton->click();
        },
        [](LogonForm* form) { QTest::keyClick(form, Qt::Key_Escape); },
    });
    EXPECT_FALSE(SignInWithWindow("Dalmoset Administrator Login"));
    EXPECT_EQ(Showings(), 2u);
    EXPECT_TRUE(TerminationRequested());
    EXPECT_NE(CompanyLink().connectionState, 1);
}

}  // namespace
}  // namespace dalmoset::testing
