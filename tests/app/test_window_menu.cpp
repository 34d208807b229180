// The tools the backup window's menu reaches: the mail settings and the network test, picked from
// the menu as a user would, on the offscreen platform.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "dyn_menu.h"
#include "ip_test_form.h"
#include "mail_settings.h"
#include "main_window.h"
#include "program_log.h"
#include "scripted_dialogs.h"
#include "settings_store.h"
#include "sql_backup_form.h"
#include "test_application.h"
#include "work_state.h"

namespace dalmoset {
namespace {

// One application object, created on first use, is shared by every test in this process.
QApplication& App() { return dalmoset::testing::TestApplication<QApplication>("app_window_menu"); }

class WindowMenu : public ::testing::Test {
protected:
    void SetUp() override {
        App();
        ASSERT_TRUE(home_.isValid());
        // The environment is set before the settings are reset and opened, so the settings file is
        // created under the temporary folder.
        qputenv("APPDATA", (home_.path() + "/appdata").toUtf8());
        qputenv("HOME", home_.path().toUtf8());
        ResetSettingsForTests();
        ResetLogForTests();
        ResetWorkState();
        OpenSettings();
        // Message boxes and input questions are routed to the scripted dialogs, which answer from
        // their queue and record what was shown.
        SetCurrentDialogs(&dialogs);
        InstallWindowMenuTools();
    }
    // The undo runs in the reverse order of SetUp; the network test window, which outlives a test,
    // is hidden so a later test does not find it already showing.
    void TearDown() override {
        backup::SQLBackupForm::SetMenuTools({});
        SetCurrentDialogs(nullptr);
        if (IPTestForm* test = CurrentIPTestForm()) test->hide();
    }

    // Opens the window menu and clicks the line with this caption; fails when there is none.
    void Pick(backup::SQLBackupForm& form, const QString& caption) {
        // The timer is queued before ShowWindowMenu, so it fires only once the menu's own loop is
        // running and the popup is up.
        QTimer::singleShot(0, [caption] {
            auto* menu = qobject_cast<DynMenuForm*>(QApplication::activePopupWidget());
            ASSERT_NE(menu, nullptr) << "no menu showing";
            for (QLabel* line : menu->findChildren<QLabel*>()) {
                // Only labels whose object name starts with "MenuLine" are menu entries, so other
                // labels with the same text are skipped.
                if (line->text() == caption && line->objectName().startsWith("MenuLine")) {
                    QTest::mouseClick(line, Qt::LeftButton);
                    return;
                }
            }
            // With no matching entry the menu is closed, so ShowWindowMenu returns and the test
            // fails instead of hanging.
            menu->close();
            ADD_FAILURE() << "no menu line " << caption.toStdString();
        });
        form.ShowWindowMenu();
    }

    ScriptedDialogs dialogs;

private:
    QTemporaryDir home_;
};

TEST_F(WindowMenu, NetworkTestSaysWhetherTheServerAnswers) {
    QTcpServer listening;
    ASSERT_TRUE(listening.listen(QHostAddress::LocalHost));
    const std::string open = "127.0.0.1:" + std::to_string(listening.serverPort());
    // Binding and then closing a server takes a port that nobody listens on, so connecting to it
    // should be refused.
    QTcpServer closedNow;
    ASSERT_TRUE(closedNow.listen(QHostAddress::LocalHost));
    const std::string closed = "127.0.0.1:" + std::to_string(closedNow.serverPort());
    closedNow.close();

    backup::SQLBackupForm form;
    // The queued text answers the question that asks for the address.
    dialogs.QueueInput(open);
    Pick(form, "Network test");
    auto messages = dialogs.messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "A connection to " + open + " could be made.");
    ASSERT_NE(CurrentIPTestForm(), nullptr);
    EXPECT_FALSE(CurrentIPTestForm()->isVisible());

    // A port nobody listens on: the test's own window stays with its red message until OK.
    dialogs.clear();
    dialogs.QueueInput(closed);
    Pick(form, "Network test");
    // On failure no message box appears; the test's own window shows the address in its status
    // line instead.
    EXPECT_TRUE(dialogs.messages().empty());
    EXPECT_TRUE(CurrentIPTestForm()->isVisible());
    EXPECT_TRUE(CurrentIPTestForm()->StatusLabel->text().contains(QString::fromStdString(closed)));

    // Cancelling the question tests nothing.
    dialogs.clear();
    // OK hides the window; with nothing queued, the next question gets no answer and counts as
    // cancelled.
    CurrentIPTestForm()->OkClick();
    Pick(form, "Network test");
    EXPECT_TRUE(dialogs.messages().empty());
    EXPECT_FALSE(CurrentIPTestForm()->isVisible());
}

TEST_F(WindowMenu, MailSettingsOpenWithTheAddressAndSendingPages) {
    backup::SQLBackupForm form;
    bool shown = false, incomingHidden = false;
    // The mail window blocks Pick, so a 20 ms timer inspects it from inside that loop, notes
    // whether the incoming tab is hidden, and closes it so Pick can return.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* mail = qobject_cast<MailSettingsForm*>(w);
            if (!mail || !mail->isVisible()) continue;
            shown = true;
            incomingHidden = !mail->Pages->isTabVisible(mail->Pages->indexOf(mail->IncomingTab));
            mail->close();
        }
    });
    poll.start(20);
    Pick(form, "Mail settings");
    EXPECT_TRUE(shown);
    EXPECT_TRUE(incomingHidden);
}

}  // namespace
}  // namespace dalmoset
