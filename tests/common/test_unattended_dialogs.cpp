// The dialogs of the unattended run never wait, log what they were asked and take the default;
// the log's error lines reach standard error once.
#include "common_fixture.h"
#include "unattended_dialogs.h"

using namespace dalmoset;

namespace {

class UnattendedDialogsTest : public dalmoset::testing::CommonHome {};

TEST_F(UnattendedDialogsTest, UnattendedDialogsLogAndTakeTheDefault) {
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

TEST_F(UnattendedDialogsTest, UnattendedErrorsReachStandardErrorOnce) {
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

}  // namespace
