// The dialogs of the unattended run never wait, log what they were asked and take the default;
// the log's error lines reach standard error once.
#include "common_fixture.h"
#include "unattended_dialogs.h"

using namespace dalmoset;

namespace {

class UnattendedDialogsTest : public dalmoset::testing::CommonHome {};

// The sink is removed before the checks so that no later line can change the count of five, one
// line for each dialog call.
TEST_F(UnattendedDialogsTest, UnattendedDialogsLogAndTakeTheDefault) {
    std::vector<std::string> lines;
    // AddLogSink returns an id that RemoveLogSink takes back.
    const int sink = AddLogSink([&](const std::string& line) { lines.push_back(line); });
    UnattendedDialogs unattended;
    unattended.ShowMessage("Backup", "Folder missing", MessageKind::Error);
    // AskYesNo returns its default, and the log line shows that answer as Yes or No.
    EXPECT_TRUE(unattended.AskYesNo("", "Overwrite?", true));
    EXPECT_FALSE(unattended.AskYesNo("", "Delete?", false));
    // The true argument marks the input as hidden: nothing is returned, and the default text
    // appears in no log line (checked at the end).
    EXPECT_EQ(unattended.InputText("Sign-in", "Password:", "hunter2", true), std::nullopt);
    // The folder dialog gives an empty path, not the start folder.
    EXPECT_EQ(unattended.ChooseFolder("Vel mappe", "/tmp"), "");
    RemoveLogSink(sink);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_NE(lines[0].find("ERROR: Backup: Folder missing"), std::string::npos);
    EXPECT_NE(lines[1].find("Overwrite? -> Yes"), std::string::npos);
    EXPECT_NE(lines[2].find("Delete? -> No"), std::string::npos);
    for (const std::string& line : lines) EXPECT_EQ(line.find("hunter2"), std::string::npos) << line;
}

TEST_F(UnattendedDialogsTest, UnattendedErrorsReachStandardErrorOnce) {
    // The stderr echo is a log sink too and is removed the same way.
    const int echo = EchoLogErrorsToStderr();
    UnattendedDialogs unattended;
    ::testing::internal::CaptureStderr();
    unattended.ShowMessage("Backup", "Folder missing", MessageKind::Error);
    WriteLog("FEIL: connection refused");
    WriteLog("START: nothing wrong");
    const std::string err = ::testing::internal::GetCapturedStderr();
    RemoveLogSink(echo);
    // The search restarts one past each hit, so overlapping hits also count.
    auto count = [&](const std::string& text) {
        size_t n = 0;
        for (size_t at = err.find(text); at != std::string::npos; at = err.find(text, at + 1)) ++n;
        return n;
    };
    EXPECT_EQ(count("ERROR: Backup: Folder missing"), 1u) << err;
    EXPECT_EQ(count("FEIL: connection refused"), 1u) << err;
    EXPECT_EQ(count("nothing wrong"), 0u) << err;
}

// A run's log line that reports an error goes to standard error instead of standard output, and
// not again when the program log echoed it; a sign-in's held lines are printed at its end unless
// its last line will give the same cause.
TEST_F(UnattendedDialogsTest, RunLogErrorsOnceAndHeldSignInLines) {
    const int echo = EchoLogErrorsToStderr();
    ::testing::internal::CaptureStderr();
    ::testing::internal::CaptureStdout();
    // Logged through the program log, this error is echoed to stderr here, so the run log line
    // with the same text must not print it again.
    WriteLog("ERROR: Backup of table t failed: disk full");
    PrintRunLogLine("12:00 ERROR: Backup of table t failed: disk full");
    // This error was never echoed before, so it reaches stderr once, and neither error goes to
    // stdout.
    PrintRunLogLine("12:00 ERROR: Backup of table u failed: disk full");
    PrintRunLogLine("12:00 SQL dump: t.sql");
    // The same line logged twice reaches stderr once.
    WriteLog("FEIL: repeated");
    WriteLog("FEIL: repeated");
    {
        // Lines logged while a HeldErrorEcho lives are held back rather than echoed at once, and
        // nested holds keep the order in which the lines were logged.
        HeldErrorEcho outer;
        WriteLog("iConnect: FEIL: Access denied for user 'x'");
        {
            HeldErrorEcho inner;
            WriteLog("FEIL: inner cause");
        }
        WriteLog("FEIL: kept after");
        // The held lines that contain this cause are dropped, so "Access denied" never reaches
        // stderr, while the other held lines are still printed.
        outer.DropWhatIsIn("no connection: Access denied for user 'x'");
    }
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string err = ::testing::internal::GetCapturedStderr();
    RemoveLogSink(echo);
    auto count = [](const std::string& text, const std::string& in) {
        size_t n = 0;
        for (size_t at = in.find(text); at != std::string::npos; at = in.find(text, at + 1)) ++n;
        return n;
    };
    EXPECT_EQ(count("table t failed", err), 1u) << err;
    EXPECT_EQ(count("table u failed", err), 1u) << err;
    EXPECT_EQ(count("failed", out), 0u) << out;
    // Only the line that reports no error goes to stdout, with its newline.
    EXPECT_EQ(out, "12:00 SQL dump: t.sql\n");
    EXPECT_EQ(count("FEIL: repeated", err), 1u) << err;
    EXPECT_EQ(count("Access denied", err), 0u) << err;
    const size_t inner = err.find("inner cause"), after = err.find("kept after");
    ASSERT_NE(inner, std::string::npos) << err;
    ASSERT_NE(after, std::string::npos) << err;
    EXPECT_LT(inner, after) << "held lines keep their order";
}

}  // namespace
