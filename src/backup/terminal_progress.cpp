/*
 * Turns a table's row and byte counts into progress text and writes it to a stream.
 * TerminalProgress keeps one ProgressState across a run: RunStarted resets it, then each table
 * goes Start, Rows (any number of times), End. Rows and End do nothing unless Start came first.
 * The free functions build the text; DrawnText decides whether it overwrites the line on screen or
 * is written as a line of its own.
 */
#include "terminal_progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>

#include "db.h"
#include "translation.h"

namespace dalmoset::backup {

namespace {

std::string Megabytes(uint64_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MB", double(bytes) / 1e6);
    return text;
}

// Rounds to whole seconds, then shows hours only when needed: 3725.4 s gives 3725, shown as
// "1:02:05"; 125 s gives "2:05".
std::string Duration(double seconds) {
    const auto total = static_cast<long long>(seconds + 0.5);
    char text[32];
    if (total >= 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", total / 3600, total / 60 % 60, total % 60);
    else std::snprintf(text, sizeof text, "%lld:%02lld", total / 60, total % 60);
    return text;
}

// A speed from less than a second of data says more about the start than about the table.
constexpr double kSteadySeconds = 1.0;

// Empty under kSteadySeconds, so callers can append the result unconditionally.
std::string Rate(uint64_t bytes, double seconds) {
    if (seconds < kSteadySeconds) return {};
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", double(bytes) / 1e6 / seconds);
    return Tr("progress", ", %1 MB/s").arg(text);
}

// Only bytes below 0x20 and DEL are replaced; bytes from 0x80 up are kept, so UTF-8 names stay
// readable.
std::string Printable(const std::string& name) {
    std::string out = name;
    for (char& ch : out)
        if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7f) ch = '?';
    return out;
}

// A NULL column counts as 0, the same as "no estimate" to ProgressLine.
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
        // No row (the table is not in information_schema) leaves both values 0.
        if (r.next()) {
            estimate.rows = Number(r, 0);
            estimate.bytes = Number(r, 1);
        }
    } catch (const std::exception&) {
        // Only the time left goes missing.
    }
    return estimate;
}

namespace {

std::string Head(const ProgressState& state) {
    const std::string name = Printable(state.table);
    // Without a known place in the run, the head shows only the name.
    if (state.index <= 0 || state.count <= 0) return "  " + name + ": ";
    return "  " + Tr("progress", "table %1 of %2: %3: ").arg(state.index).arg(state.count).arg(name).str();
}

}  // namespace

std::string ProgressLine(const ProgressState& state) {
    const TableEstimate& estimate = state.estimate;
    std::string line = Head(state);
    // The row estimate says most about how far the read has come; the data length of the table
    // stands in when the server gives no row count. Either may be off: once the table has
    // passed it, no time left is shown.
    double done = 0;
    if (estimate.rows > 0) {
        line += Tr("progress", "%1 of ~%2 rows").arg(state.rows).arg(estimate.rows);
        done = double(state.rows) / double(estimate.rows);
    } else {
        line += Tr("progress", "%1 rows").arg(state.rows);
        if (estimate.bytes > 0) done = double(state.bytes) / double(estimate.bytes);
    }
    line += ", " + Megabytes(state.bytes) + Rate(state.bytes, state.seconds);
    // Worked case: 30 s in, 200 of ~1000 rows gives done 0.2, so left = 30 × 0.8 / 0.2 = 120 s,
    // shown as "~2:00 left". Under one second left shows nothing.
    if (state.rows > 0 && done > 0 && done < 1 && state.seconds >= kSteadySeconds) {
        const double left = state.seconds * (1 - done) / done;
        if (left >= 1) line += Tr("progress", ", ~%1 left").arg(Duration(left));
    }
    // The run total adds something only when earlier tables wrote bytes, so it is skipped for a
    // single table.
    if (state.count > 1 && state.runBytes > state.bytes)
        line += Tr("progress", "; %1 in all").arg(Megabytes(state.runBytes));
    return line;
}

std::string FinishedLine(const ProgressState& state, bool ok) {
    if (!ok)
        return Head(state) +
               Tr("progress", "failed after %1 rows, %2").arg(state.rows).arg(Megabytes(state.bytes)).str();
    char took[32];
    std::snprintf(took, sizeof took, "%.1f", state.seconds);
    return Head(state) +
           Tr("progress", "%1 rows, %2 in %3 s").arg(state.rows).arg(Megabytes(state.bytes)).arg(took).str() +
           Rate(state.bytes, state.seconds);
}

ProgressOutput ProgressOutputFor(bool isTerminal, const char* term) {
    // A terminal that names no type is taken as dumb: it may not know the erase sequence.
    if (!isTerminal || !term || !*term || std::string_view(term) == "dumb") return ProgressOutput::Plain;
    return ProgressOutput::Live;
}

std::string DrawnText(const std::string& line, ProgressOutput output, size_t width) {
    if (output == ProgressOutput::Plain) return line + "\n";
    std::string shown = line;
    // The line is cut to width − 1, so the cursor never reaches the last column. If the byte at
    // the cut has the form 10xxxxxx (a UTF-8 continuation byte), the cut moves back until it lands
    // on the first byte of a character.
    if (width > 1 && shown.size() >= width) {
        size_t cut = width - 1;
        // Never in the middle of a UTF-8 character.
        while (cut > 0 && (static_cast<unsigned char>(shown[cut]) & 0xC0) == 0x80) --cut;
        shown.resize(cut);
    }
    // Carriage return plus erase-to-end clears the previous line before the new one is drawn.
    return "\r\033[K" + shown;
}

TerminalProgress::TerminalProgress(std::FILE* stream, int descriptor)
    : stream_(stream),
      output_(ProgressOutputFor(isatty(descriptor) == 1, std::getenv("TERM"))),
      descriptor_(descriptor) {}

void TerminalProgress::RunStarted(int tables) {
    state_ = ProgressState{};
    state_.count = tables;
    endedBytes_ = 0;
}

void TerminalProgress::Start(const std::string& table, const TableEstimate& estimate) {
    ClearLine();
    state_.table = table;
    state_.estimate = estimate;
    state_.rows = state_.bytes = 0;
    state_.seconds = 0;
    // The run total starts from the bytes of the tables already ended.
    state_.runBytes = endedBytes_;
    // More tables than were counted (a table taken again on another connection) count on.
    ++state_.index;
    // With 5 counted tables, a sixth Start makes both index and count 6. A count of 0 stays 0, so
    // Head shows only the name.
    if (state_.count > 0 && state_.index > state_.count) state_.count = state_.index;
    started_ = true;
    start_ = lastDraw_ = std::chrono::steady_clock::now();
    // The width is read again for each table, so a resized terminal takes effect at the next
    // table. When ioctl fails or reports 10 columns or fewer, 80 is used.
    winsize size{};
    width_ = output_ == ProgressOutput::Live && ioctl(descriptor_, TIOCGWINSZ, &size) == 0 && size.ws_col > 10
                 ? size.ws_col
                 : 80;
}

double TerminalProgress::Seconds() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

void TerminalProgress::Rows(uint64_t rows, uint64_t bytes) {
    if (!started_) return;
    state_.rows = rows;
    state_.bytes = bytes;
    state_.runBytes = endedBytes_ + bytes;
    const auto now = std::chrono::steady_clock::now();
    const auto every = output_ == ProgressOutput::Live ? std::chrono::milliseconds(100) : std::chrono::seconds(30);
    const bool first = output_ == ProgressOutput::Live && !lineShown_;
    // Live output draws the first update at once, then at most every 100 ms. Plain output writes
    // at most every 30 s.
    if (!first && now - lastDraw_ < every) return;
    lastDraw_ = now;
    state_.seconds = Seconds();
    Draw(ProgressLine(state_));
}

void TerminalProgress::End(bool ok) {
    if (!started_) return;
    started_ = false;
    // The table's bytes join the run total in plain mode too, before the early return.
    endedBytes_ += state_.bytes;
    state_.runBytes = endedBytes_;
    // A plain output has the run log's line for the table; a summary would only repeat it.
    if (output_ != ProgressOutput::Live) return;
    state_.seconds = Seconds();
    Draw(FinishedLine(state_, ok));
    // The newline keeps the summary on screen. Clearing lineShown_ stops the next ClearLine from
    // erasing it.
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
    std::fputs(DrawnText(text, output_, width_).c_str(), stream_);
    std::fflush(stream_);
    // Plain text already ends in a newline, so there is nothing on screen for ClearLine to erase.
    lineShown_ = output_ == ProgressOutput::Live;
}

}  // namespace dalmoset::backup
