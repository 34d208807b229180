// The live line of the unattended backup: its text, and that it is drawn only on a terminal and
// never wider than the terminal.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "terminal_progress.h"

namespace dalmoset::backup {
namespace {

TEST(TerminalProgress, LineText) {
    struct Case {
        uint64_t rows, bytes;
        double seconds;
        TableEstimate estimate;
        std::string line;
    } cases[] = {
        // A quarter of the estimated rows in 10 s: 30 s left.
        {250, 2'000'000, 10, {1000, 9'000'000}, "  t: 250 of ~1000 rows, 2.0 MB, 0.2 MB/s, ~0:30 left"},
        // No row count from the server: the data length stands in.
        {250, 3'000'000, 30, {0, 4'000'000}, "  t: 250 rows, 3.0 MB, 0.1 MB/s, ~0:10 left"},
        // Past the estimate: no time left is made up.
        {1500, 2'000'000, 10, {1000, 0}, "  t: 1500 of ~1000 rows, 2.0 MB, 0.2 MB/s"},
        // Long runs in hours; less than a second left is not worth a word.
        {1, 1'000'000, 100, {37, 0}, "  t: 1 of ~37 rows, 1.0 MB, 0.0 MB/s, ~1:00:00 left"},
        {999, 1'000'000, 1, {1000, 0}, "  t: 999 of ~1000 rows, 1.0 MB, 1.0 MB/s"},
        {0, 0, 0, {}, "  t: 0 rows, 0.0 MB"},
    };
    for (const Case& c : cases) EXPECT_EQ(ProgressLine("t", c.rows, c.bytes, c.seconds, c.estimate), c.line);

    EXPECT_EQ(FinishedLine("t", 3000, 1'500'000, 2.0, true), "  t: 3000 rows, 1.5 MB in 2.0 s, 0.8 MB/s");
    EXPECT_EQ(FinishedLine("t", 64, 20'000, 0.5, false), "  t: failed after 64 rows, 0.0 MB");
    // A name cannot send the terminal a line break or an escape sequence.
    EXPECT_EQ(ProgressLine("a\nb\033[2J", 1, 0, 0, {}), "  a?b?[2J: 1 rows, 0.0 MB");
}

TEST(TerminalProgress, DrawnOnlyOnATerminalAndNoWiderThanIt) {
    // Not a terminal: nothing at all.
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    std::FILE* pipeStream = fdopen(pipeEnds[1], "w");
    {
        TerminalProgress progress(pipeStream, pipeEnds[1]);
        EXPECT_FALSE(progress.Active());
        progress.Start("t", {100, 0});
        progress.Rows(64, 1000);
        progress.End(true);
    }
    std::fclose(pipeStream);
    char buffer[4096];
    EXPECT_EQ(read(pipeEnds[0], buffer, sizeof buffer), 0);
    close(pipeEnds[0]);

    // A terminal 40 columns wide.
    winsize size{};
    size.ws_col = 40;
    size.ws_row = 10;
    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &size), 0);
    std::FILE* terminal = fdopen(slave, "w");
    TerminalProgress progress(terminal, slave);
    ASSERT_TRUE(progress.Active());
    const std::string name = "a_table_with_a_rather_long_name_indeed";
    progress.Start(name, {1000, 0});
    progress.Rows(64, 1000);
    progress.End(true);
    std::fclose(terminal);

    std::string shown;
    fcntl(master, F_SETFL, O_NONBLOCK);
    for (ssize_t n; (n = read(master, buffer, sizeof buffer)) > 0;) shown.append(buffer, size_t(n));
    close(master);
    const std::string redraw = "\r\033[K";
    const size_t first = shown.find(redraw);
    ASSERT_EQ(first, 0u) << shown;
    const size_t second = shown.find(redraw, first + redraw.size());
    ASSERT_NE(second, std::string::npos) << shown;
    // The live line, cut to 39 columns so that "\r" can redraw it.
    EXPECT_EQ(shown.substr(redraw.size(), second - redraw.size()), ("  " + name + ": 64 of ~1000 rows").substr(0, 39));
    // The summary line is kept: it ends with a line end (the terminal turns it into CR LF).
    EXPECT_NE(shown.find("\r\n", second), std::string::npos) << shown;
}

}  // namespace
}  // namespace dalmoset::backup
