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
        int index, count;
        uint64_t rows, bytes;
        double seconds;
        TableEstimate estimate;
        uint64_t runBytes;
        std::string line;
    } cases[] = {
        // Before a second of data no speed and no time left: both would be guesses from the start.
        {1, 3, 250, 2'000'000, 0.5, {1000, 9'000'000}, 2'000'000, "  table 1 of 3: t: 250 of ~1000 rows, 2.0 MB"},
        // A quarter of the estimated rows in 10 s: 30 s left.
        {1,
         3,
         250,
         2'000'000,
         10,
         {1000, 9'000'000},
         2'000'000,
         "  table 1 of 3: t: 250 of ~1000 rows, 2.0 MB, 0.2 MB/s, ~0:30 left"},
        // A later table: the run's bytes so far.
        {2,
         3,
         250,
         2'000'000,
         10,
         {1000, 0},
         5'000'000,
         "  table 2 of 3: t: 250 of ~1000 rows, 2.0 MB, 0.2 MB/s, ~0:30 left; 5.0 MB in all"},
        // No row count from the server: the data length stands in. No place in a run: none shown.
        {0, 0, 250, 3'000'000, 30, {0, 4'000'000}, 0, "  t: 250 rows, 3.0 MB, 0.1 MB/s, ~0:10 left"},
        // Past the estimate: no time left is made up.
        {1, 1, 1500, 2'000'000, 10, {1000, 0}, 2'000'000, "  table 1 of 1: t: 1500 of ~1000 rows, 2.0 MB, 0.2 MB/s"},
        // Long runs in hours; less than a second left is not worth a word.
        {0, 0, 1, 1'000'000, 100, {37, 0}, 0, "  t: 1 of ~37 rows, 1.0 MB, 0.0 MB/s, ~1:00:00 left"},
        {0, 0, 999, 1'000'000, 1, {1000, 0}, 0, "  t: 999 of ~1000 rows, 1.0 MB, 1.0 MB/s"},
        {0, 0, 0, 0, 0, {}, 0, "  t: 0 rows, 0.0 MB"},
    };
    for (const Case& c : cases) {
        const ProgressState state{"t", c.index, c.count, c.rows, c.bytes, c.seconds, c.estimate, c.runBytes};
        EXPECT_EQ(ProgressLine(state), c.line);
    }

    ProgressState done{"t", 4, 9, 3000, 1'500'000, 2.0, {}, 0};
    EXPECT_EQ(FinishedLine(done, true), "  table 4 of 9: t: 3000 rows, 1.5 MB in 2.0 s, 0.8 MB/s");
    done.seconds = 0.4;  // too short for a speed
    EXPECT_EQ(FinishedLine(done, true), "  table 4 of 9: t: 3000 rows, 1.5 MB in 0.4 s");
    EXPECT_EQ(FinishedLine({"t", 0, 0, 64, 20'000, 0.5, {}, 0}, false), "  t: failed after 64 rows, 0.0 MB");
    // A name cannot send the terminal a line break or an escape sequence.
    EXPECT_EQ(ProgressLine({"a\nb\033[2J", 0, 0, 1, 0, 0, {}, 0}), "  a?b?[2J: 1 rows, 0.0 MB");
}

TEST(TerminalProgress, LiveOnlyOnATerminalThatCanRedrawPlainElsewhere) {
    struct Case {
        bool terminal;
        const char* term;
        ProgressOutput output;
    } cases[] = {
        {true, "xterm-256color", ProgressOutput::Live},
        {true, "dumb", ProgressOutput::Plain},
        {true, "", ProgressOutput::Plain},
        {true, nullptr, ProgressOutput::Plain},
        {false, "xterm", ProgressOutput::Plain},
        {false, nullptr, ProgressOutput::Plain},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ProgressOutputFor(c.terminal, c.term), c.output) << c.terminal << " " << (c.term ? c.term : "-");

    const std::string line = "  table 1 of 2: t: 250 of ~1000 rows, 2.0 MB, 0.2 MB/s";
    // Plain: the whole line and a line end, nothing that steers a terminal, however narrow.
    for (size_t width : {size_t(20), size_t(80)}) {
        const std::string plain = DrawnText(line, ProgressOutput::Plain, width);
        EXPECT_EQ(plain, line + "\n");
    }
    // Live: erased and redrawn in place, cut short of the last column.
    EXPECT_EQ(DrawnText(line, ProgressOutput::Live, 80), "\r\033[K" + line);
    EXPECT_EQ(DrawnText(line, ProgressOutput::Live, 20), "\r\033[K" + line.substr(0, 19));
    // Never in the middle of a UTF-8 character ("ø" is two bytes, the cut would fall between).
    EXPECT_EQ(DrawnText("  abcdefghijklmnopø", ProgressOutput::Live, 20), "\r\033[K  abcdefghijklmnop");
}

TEST(TerminalProgress, DrawnOnlyOnATerminalAndNoWiderThanIt) {
    ::setenv("TERM", "xterm", 1);
    // Not a terminal: plain output, and for a short table nothing (the run log tells of it).
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    std::FILE* pipeStream = fdopen(pipeEnds[1], "w");
    {
        TerminalProgress progress(pipeStream, pipeEnds[1]);
        EXPECT_FALSE(progress.Active());
        progress.RunStarted(1);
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
    progress.RunStarted(2);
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
    EXPECT_EQ(shown.substr(redraw.size(), second - redraw.size()), ("  table 1 of 2: " + name).substr(0, 39));
    // The summary line is kept: it ends with a line end (the terminal turns it into CR LF).
    EXPECT_NE(shown.find("\r\n", second), std::string::npos) << shown;

    // The same terminal said to be dumb: no redraw and no escape sequence reach it.
    ::setenv("TERM", "dumb", 1);
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &size), 0);
    terminal = fdopen(slave, "w");
    {
        TerminalProgress dumb(terminal, slave);
        EXPECT_FALSE(dumb.Active());
        dumb.RunStarted(2);
        dumb.Start(name, {1000, 0});
        dumb.Rows(64, 1000);
        dumb.ClearLine();
        dumb.End(true);
    }
    std::fclose(terminal);
    shown.clear();
    fcntl(master, F_SETFL, O_NONBLOCK);
    for (ssize_t n; (n = read(master, buffer, sizeof buffer)) > 0;) shown.append(buffer, size_t(n));
    close(master);
    EXPECT_EQ(shown.find_first_of("\r\033"), std::string::npos) << shown;
}

}  // namespace
}  // namespace dalmoset::backup
