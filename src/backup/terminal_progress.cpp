#include "terminal_progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>

#include "db.h"

namespace dalmoset::backup {

namespace {

std::string Megabytes(uint64_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MB", double(bytes) / 1e6);
    return text;
}

std::string Duration(double seconds) {
    const auto total = static_cast<long long>(seconds + 0.5);
    char text[32];
    if (total >= 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", total / 3600, total / 60 % 60, total % 60);
    else std::snprintf(text, sizeof text, "%lld:%02lld", total / 60, total % 60);
    return text;
}

std::string Rate(uint64_t bytes, double seconds) {
    if (seconds <= 0) return {};
    char text[32];
    std::snprintf(text, sizeof text, ", %.1f MB/s", double(bytes) / 1e6 / seconds);
    return text;
}

std::string Printable(const std::string& name) {
    std::string out = name;
    for (char& ch : out)
        if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7f) ch = '?';
    return out;
}

uint64_t Number(const db::Result& result, size_t column) {
    if (result.isNull(column)) return 0;
    return std::strtoull(result.text(column).c_str(), nullptr, 10);
}

}  // namespace

TableEstimate EstimateTable(db::Connection& connection, const std::string& table) {
    TableEstimate estimate;
    try {
        db::Result r = connection.query(
            "SELECT TABLE_ROWS, DATA_LENGTH FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE() AND "
            "TABLE_NAME = " +
            connection.quoteString(table));
        if (r.next()) {
            estimate.rows = Number(r, 0);
            estimate.bytes = Number(r, 1);
        }
    } catch (const std::exception&) {
        // Only the time left goes missing.
    }
    return estimate;
}

std::string ProgressLine(const std::string& table, uint64_t rows, uint64_t bytes, double seconds,
                         const TableEstimate& estimate) {
    std::string line = "  " + Printable(table) + ": " + std::to_string(rows);
    // The row estimate says most about how far the read has come; the data length of the table
    // stands in when the server gives no row count. Either may be off: once the table has
    // passed it, no time left is shown.
    double done = 0;
    if (estimate.rows > 0) {
        line += " of ~" + std::to_string(estimate.rows);
        done = double(rows) / double(estimate.rows);
    } else if (estimate.bytes > 0) {
        done = double(bytes) / double(estimate.bytes);
    }
    line += " rows, " + Megabytes(bytes) + Rate(bytes, seconds);
    if (rows > 0 && done > 0 && done < 1 && seconds > 0) {
        const double left = seconds * (1 - done) / done;
        if (left >= 1) line += ", ~" + Duration(left) + " left";
    }
    return line;
}

std::string FinishedLine(const std::string& table, uint64_t rows, uint64_t bytes, double seconds, bool ok) {
    const std::string name = "  " + Printable(table) + ": ";
    if (!ok) return name + "failed after " + std::to_string(rows) + " rows, " + Megabytes(bytes);
    char took[32];
    std::snprintf(took, sizeof took, "%.1f s", seconds);
    return name + std::to_string(rows) + " rows, " + Megabytes(bytes) + " in " + took + Rate(bytes, seconds);
}

TerminalProgress::TerminalProgress(std::FILE* stream, int descriptor)
    : stream_(stream), active_(isatty(descriptor) == 1), descriptor_(descriptor) {}

void TerminalProgress::Start(const std::string& table, const TableEstimate& estimate) {
    if (!active_) return;
    ClearLine();
    table_ = table;
    estimate_ = estimate;
    rows_ = bytes_ = 0;
    started_ = true;
    start_ = std::chrono::steady_clock::now();
    lastDraw_ = {};
    // A line longer than the terminal wraps, and "\r" then redraws only its last part.
    winsize size{};
    width_ = ioctl(descriptor_, TIOCGWINSZ, &size) == 0 && size.ws_col > 10 ? size.ws_col : 80;
}

void TerminalProgress::Rows(uint64_t rows, uint64_t bytes) {
    if (!started_) return;
    rows_ = rows;
    bytes_ = bytes;
    const auto now = std::chrono::steady_clock::now();
    if (lineShown_ && now - lastDraw_ < std::chrono::milliseconds(100)) return;
    lastDraw_ = now;
    Draw(ProgressLine(table_, rows, bytes, std::chrono::duration<double>(now - start_).count(), estimate_));
}

void TerminalProgress::End(bool ok) {
    if (!started_) return;
    started_ = false;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    Draw(FinishedLine(table_, rows_, bytes_, seconds, ok));
    std::fputc('\n', stream_);
    std::fflush(stream_);
    lineShown_ = false;
}

void TerminalProgress::ClearLine() {
    if (!lineShown_) return;
    std::fputs("\r\033[K", stream_);
    std::fflush(stream_);
    lineShown_ = false;
}

void TerminalProgress::Draw(const std::string& text) {
    std::string line = text;
    if (line.size() >= width_) {
        size_t cut = width_ - 1;
        // Never in the middle of a UTF-8 character.
        while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
        line.resize(cut);
    }
    std::fputs("\r\033[K", stream_);
    std::fputs(line.c_str(), stream_);
    std::fflush(stream_);
    lineShown_ = true;
}

}  // namespace dalmoset::backup
