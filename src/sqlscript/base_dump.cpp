/*
 * Carries out the BaseDump writes. Each write picks a sink (a file, a stream or the line list),
 * wraps it in a DumpBuffer and lets the processor write the script through it. The subclass makes
 * the processor on the first write, and it is kept for later ones. Table names convert to and from
 * a ";"-separated text.
 */
#include "base_dump.h"

#include <ctime>
#include <stdexcept>

#include "dump_buffer.h"
#include "dump_processor.h"
#include "errors.h"

namespace dalmoset::sqlscript {

namespace {

// Only spaces and tabs are removed; other whitespace stays part of the name.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

}  // namespace

std::string DefaultDumpDateText() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[128];
    size_t n = std::strftime(text, sizeof text, "%x %X", &local);
    return std::string(text, n);
}

BaseDump::BaseDump() = default;
BaseDump::~BaseDump() = default;

// "a; ;b;" gives {"a", "b"}: blank parts and the trailing empty part are skipped.
void BaseDump::SetTableNamesText(std::string_view text) {
    tableNames_.clear();
    while (!text.empty()) {
        size_t semi = text.find(';');
        std::string_view part = Trim(text.substr(0, semi));
        if (!part.empty()) tableNames_.emplace_back(part);
        if (semi == std::string_view::npos) break;
        text.remove_prefix(semi + 1);
    }
}

std::string BaseDump::TableNamesText() const {
    std::string text;
    for (const auto& name : tableNames_) {
        if (!text.empty()) text += ';';
        text += name;
    }
    return text;
}

// A caller-set dateText_ takes precedence over the C library's locale text.
std::string BaseDump::DateText() const { return dateText_ ? dateText_() : DefaultDumpDateText(); }

void BaseDump::BackupToFile(const std::string& path) {
    if (!connection_) throw DatabaseError("Connection is not defined");
    // The copy factory, when set, is called with the target path, and its result goes to the sink.
    FileSink sink(path, fileCopy_ ? fileCopy_(path) : nullptr);
    Run(sink, true);
}

void BaseDump::BackupToStream(std::ostream& out) {
    StreamSink sink(out);
    Run(sink, true);
}

void BaseDump::Backup() {
    lines_.clear();
    LinesSink sink(lines_);
    Run(sink, false);
}

void BaseDump::Run(DumpSink& sink, bool byteOrderMark) {
    if (!connection_) throw DatabaseError("Connection is not defined");
    if (!processor_) processor_ = CreateProcessor();
    // Notes describe only the current write.
    notes_.clear();
    DumpBuffer writer(sink);
    try {
        processor_->Execute(writer, byteOrderMark);
    } catch (...) {
        // A stream or line list keeps what was written up to the error; a file keeps its old
        // contents instead (the sink drops its temporary file).
        if (sink.keepsPartialOutput()) {
            try {
                writer.flush();
            } catch (...) {}
        }
        throw;
    }
    // Reached only when Execute returned normally; an error rethrows without finishing the writer.
    writer.finish();
}

}  // namespace dalmoset::sqlscript
