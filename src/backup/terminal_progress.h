// The live line an unattended backup draws on a terminal for the table under way: rows, size,
// speed and the time left as far as the server's estimate of the table allows. Nothing of it is
// written when standard error is not a terminal, so logs of scheduled runs stay clean.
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

// The text of the line (without line end). Control characters of a table name are shown as "?",
// so a hostile name cannot steer the terminal.
std::string ProgressLine(const std::string& table, uint64_t rows, uint64_t bytes, double seconds,
                         const TableEstimate& estimate);
// The line kept when the table is done.
std::string FinishedLine(const std::string& table, uint64_t rows, uint64_t bytes, double seconds, bool ok);

class TerminalProgress {
public:
    // Draws on the stream only when its descriptor is a terminal.
    TerminalProgress(std::FILE* stream, int descriptor);
    bool Active() const { return active_; }

    void Start(const std::string& table, const TableEstimate& estimate);
    // Redrawn at most ten times a second; the first call draws at once.
    void Rows(uint64_t rows, uint64_t bytes);
    // Replaces the live line with the table's summary line.
    void End(bool ok);
    // Before other output to the same terminal.
    void ClearLine();

private:
    void Draw(const std::string& text);

    std::FILE* stream_;
    bool active_ = false;
    bool started_ = false;
    bool lineShown_ = false;
    size_t width_ = 80;
    int descriptor_;
    std::string table_;
    TableEstimate estimate_;
    uint64_t rows_ = 0;
    uint64_t bytes_ = 0;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point lastDraw_;
};

}  // namespace dalmoset::backup
