// The program log shown to be read: with logging off it says so and how to switch it on; shown in
// the editor, it is closed without any question unless it was edited.
#include "editor.h"
#include "log_view.h"
#include "scripted_dialogs.h"
#include "tools_fixture.h"

using namespace dalmoset;
using namespace dalmoset::testing;

namespace {

class LogView : public ToolsHome {
protected:
    void TearDown() override {
        if (EditorForm* form = CurrentEditorForm()) {
            form->hide();
            delete form;
        }
        EditorCurrentFileName() = "nyfil.txt";
        ToolsHome::TearDown();
    }
};

TEST_F(LogView, WithLoggingOffTheEmptyLogSaysWhichSettingTurnsItOn) {
    ASSERT_FALSE(LogToFile());
    ShowLog();
    const auto messages = dialogs.messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].text.find("logging is off"), std::string::npos) << messages[0].text;
    EXPECT_NE(messages[0].text.find("LogToFile=1"), std::string::npos);
    EXPECT_NE(messages[0].text.find("--debug"), std::string::npos);
    // No empty window to puzzle over.
    EXPECT_TRUE(CurrentEditorForm() == nullptr || !CurrentEditorForm()->isVisible());
}

TEST_F(LogView, ClosingAsksOnlyWhenTheTextWasEdited) {
    SetLogToFile(true);
    WriteLog("a line of this run");
    ShowLog();
    EditorForm* form = CurrentEditorForm();
    ASSERT_NE(form, nullptr);
    ASSERT_TRUE(form->isVisible());
    const std::string logFile = ProgramLogFileName();
    const std::string before = ReadAll(logFile);
    ASSERT_NE(before.find("a line of this run"), std::string::npos);

    form->close();
    EXPECT_TRUE(dialogs.shown().empty()) << dialogs.shown()[0].text;
    EXPECT_EQ(ReadAll(logFile), before);

    // Shown again and edited: now there is something to save, and the question comes.
    ShowLog();
    ASSERT_TRUE(form->isVisible());
    form->MainText->appendPlainText("typed by the user");
    dialogs.QueueAnswer(false);
    form->close();
    ASSERT_EQ(dialogs.shown().size(), 1u);
    EXPECT_EQ(dialogs.shown()[0].call, ScriptedDialogs::Call::Question);
    EXPECT_EQ(ReadAll(logFile).find("typed by the user"), std::string::npos);
}

}  // namespace
