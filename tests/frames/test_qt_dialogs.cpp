// The dialogs of the unattended run never wait, log what they were asked and take the default;
// the Qt dialogs reach the program's own question and input windows.
#include <QTest>
#include <QTimer>

#include "frames_fixture.h"
#include "program_log.h"
#include "qt_dialogs.h"
#include "small_dialogs.h"

using namespace dalmoset;
using dalmoset::testing::FramesTest;

TEST_F(FramesTest, UnattendedDialogsLogAndTakeTheDefault) {
    std::vector<std::string> lines;
    const int sink = AddLogSink([&](const std::string& line) { lines.push_back(line); });
    UnattendedDialogs unattended;
    unattended.ShowMessage("Backup", "Folder missing", MessageKind::Error);
    EXPECT_TRUE(unattended.AskYesNo("", "Overwrite?", true));
    EXPECT_FALSE(unattended.AskYesNo("", "Delete?", false));
    EXPECT_EQ(unattended.InputText("Sign-in", "Password:", "hunter2", true), std::nullopt);
    EXPECT_EQ(unattended.ChooseFolder("Vel mappe", "/tmp"), "");
    RemoveLogSink(sink);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_NE(lines[0].find("ERROR: Backup: Folder missing"), std::string::npos);
    EXPECT_NE(lines[1].find("Overwrite? -> Yes"), std::string::npos);
    EXPECT_NE(lines[2].find("Delete? -> No"), std::string::npos);
    for (const std::string& line : lines) EXPECT_EQ(line.find("hunter2"), std::string::npos) << line;
}

TEST_F(FramesTest, UnattendedErrorsReachStandardErrorOnce) {
    const int echo = EchoLogErrorsToStderr();
    UnattendedDialogs unattended;
    ::testing::internal::CaptureStderr();
    unattended.ShowMessage("Backup", "Folder missing", MessageKind::Error);
    WriteLog("FEIL: connection refused");
    WriteLog("START: nothing wrong");
    const std::string err = ::testing::internal::GetCapturedStderr();
    RemoveLogSink(echo);
    auto count = [&](const std::string& text) {
        size_t n = 0;
        for (size_t at = err.find(text); at != std::string::npos; at = err.find(text, at + 1)) ++n;
        return n;
    };
    EXPECT_EQ(count("ERROR: Backup: Folder missing"), 1u) << err;
    EXPECT_EQ(count("FEIL: connection refused"), 1u) << err;
    EXPECT_EQ(count("nothing wrong"), 0u) << err;
}

TEST_F(FramesTest, QtDialogsUseTheProgramsOwnWindows) {
    QtDialogs qt;
    QTimer::singleShot(0, [] {
        auto* form = qobject_cast<JaNeiForm*>(QApplication::activeModalWidget());
        ASSERT_NE(form, nullptr);
        form->JaKnapp->click();
    });
    EXPECT_TRUE(qt.AskYesNo("", "Go on?", false));

    QTimer::singleShot(0, [] {
        auto* form = qobject_cast<InputForm*>(QApplication::activeModalWidget());
        ASSERT_NE(form, nullptr);
        QTest::mouseClick(form->CloseImage, Qt::LeftButton);
    });
    EXPECT_EQ(qt.InputText("", "Search for:", "", false), std::nullopt);  // cancel is told apart

    QTimer::singleShot(0, [] {
        auto* form = qobject_cast<InputForm*>(QApplication::activeModalWidget());
        ASSERT_NE(form, nullptr);
        EXPECT_EQ(form->Edit1->currentText(), "start");
        form->Edit1->setEditText("");
        form->BitBtn1->click();
    });
    EXPECT_EQ(qt.InputText("", "Search for:", "start", false), std::optional<std::string>(""));

    // No initial text: the last input is offered, except to a secret input.
    WriteString("LastInputStr", "forrige svar");
    std::vector<QString> offered;
    for (bool secret : {false, true}) {
        QTimer::singleShot(0, [&offered] {
            auto* form = qobject_cast<InputForm*>(QApplication::activeModalWidget());
            ASSERT_NE(form, nullptr);
            offered.push_back(form->Edit1->currentText());
            form->BitBtn1->click();
        });
        qt.InputText("", "Search for:", "", secret);
    }
    EXPECT_EQ(offered, (std::vector<QString>{"forrige svar", ""}));
}
