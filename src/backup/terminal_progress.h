// The progress an unattended backup shows for the table under way: its place in the run, rows,
// size, speed and the time left as far as the server's estimate of the table allows. On a
// terminal it is one line redrawn in place; elsewhere plain lines without control characters.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

namespace dalmoset::db {
class Connection;
}

namespace dalmoset::backup {

// The server's idea of a table's size (information_schema: TABLE_ROWS, DATA_LENGTH); 0 when it
// has none. Both are estimates for InnoDB.
struct TableEstimate {
    uint64_t rows = 0;
    uint64_t bytes = 0;
};
// Asked before the table's rows are read; an estimate that cannot be had is empty, never an error.
TableEstimate EstimateTable(db::Connection& connection, const std::string& table);

// Where the table under way stands, and the run around it.
struct ProgressState {
    std::string table;
    int index = 0;  // the table's place among the run's tables, from 1; 0 when not known
    int count = 0;  // the run's tables
    uint64_t rows = 0;
    uint64_t bytes = 0;
    double seconds = 0;  // since the table began
    TableEstimate estimate;
    uint64_t runBytes = 0;  // written by the run so far, this table's included
};

// The text of the line (without line end): the table's place in the run, its rows and bytes,
// then, once a second of data is in, its speed and time left, and the run's bytes. Control
// characters of a table name are shown as "?", so a hostile name cannot steer the terminal.
std::string ProgressLine(const ProgressState& state);
// The line kept when the table is done.
std::string FinishedLine(const ProgressState& state, bool ok);

// Live: one line redrawn in place. Plain: whole lines only, no control characters, for a dumb
// terminal (TERM=dumb or unset) and for anything that is not a terminal (a pipe, a journal).
enum class ProgressOutput { Live, Plain };
ProgressOutput ProgressOutputFor(bool isTerminal, const char* term);
// What is written for a line: live, it replaces the line on screen and is cut to the width (so
// that it never wraps, which would leave the redraw only its last part); plain, a line of its own.
std::string DrawnText(const std::string& line, ProgressOutput output, size_t width);

class TerminalProgress {
public:
    // Live on a terminal that can redraw a line; otherwise plain lines, and only for a table
    // that takes long, as the run log tells of each table when it is done.
    TerminalProgress(std::FILE* stream, int descriptor);
    bool Active() const { return output_ == ProgressOutput::Live; }

    // The run's tables, before the first.
    void RunStarted(int tables);
    void Start(const std::string& table, const TableEstimate& estimate);
    // Live: redrawn at most ten times a second, the first call at once. Plain: every half minute.
    void Rows(uint64_t rows, uint64_t bytes);
    // Live: replaces the line with the table's summary line.
    void End(bool ok);
    // Before other output to the same terminal.
    void ClearLine();

private:
    void Draw(const std::string& text);
    double Seconds() const;

    std::FILE* stream_;
    ProgressOutput output_;
    bool started_ = false;
    bool lineShown_ = false;
    size_t width_ = 80;
    int descriptor_;
    ProgressState state_;
    uint64_t endedBytes_ = 0;  // of the tables done
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point lastDraw_;
};

}  // namespace dalmoset::backup
