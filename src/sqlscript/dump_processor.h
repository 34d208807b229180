// The processor that produces the lines of a dump; MySQLDumpProcessor writes the table files and
// object_dump.cpp has the one for routines and events.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base_dump.h"
#include "dump_buffer.h"
#include "mysql_dump.h"

namespace dalmoset::sqlscript {

// Lays out the script (header, comment blocks, SET lines, INSERT statements and their split) and
// reads structure and rows over the component's connection (MySQL and MariaDB). The two variants
// differ only in what they write between head and end (WriteObjects) and in one switch.
class DumpProcessor {
public:
    explicit DumpProcessor(BaseDump& owner) : owner_(owner) {}
    virtual ~DumpProcessor() = default;

    // Writes the whole script. byteOrderMark: the target is a file or stream (not a line list).
    void Execute(DumpBuffer& out, bool byteOrderMark);

    // A statement ends after a row once its running length passes this limit minus twice the row.
    static constexpr int64_t kStatementLimit = 16384;

protected:
    // The objects the options ask for: database, users, routines, tables and their rows, views,
    // triggers.
    virtual void WriteObjects();
    virtual bool FieldsAsString() const { return false; }

    db::Connection& connection() { return *connection_; }

    // Layout helpers.
    DumpBuffer& out() { return *out_; }
    const BaseDumpOptions& options() const { return options_; }
    DumpObjects objects() const { return objects_; }
    BaseDump& owner() { return owner_; }
    std::string Name(std::string_view name) const;  // quoted as the options say
    void Line(std::string_view text) { out_->line(text); }
    void CommentBlock(std::string_view middle);  // "-- ", middle, "-- ", ""
    void ObjectComment(std::string_view title, std::string_view name);
    // A CREATE text from the server, one file line per line of it, suffix after the last line.
    void TextLines(std::string_view text, std::string_view suffix, bool backslashEscapes = true);
    // A routine's or trigger's statement with its bytes as they are (its line breaks are part of
    // the stored body), then the suffix and CR LF.
    void RawText(std::string_view text, std::string_view suffix);
    void Progress(const std::string& name, int number, int count);

    // INSERT statements: InsertHead, then per row BeginRow, the values, EndRow; EndRows at the end.
    std::string InsertHead(std::string_view table, const std::vector<std::string>& columns) const;
    void BeginRows(std::string head);
    void BeginRow();  // writes up to and including "("
    void EndRow();    // writes ")" and decides where the statement ends
    void EndRows();

private:
    // Server side of a write.
    void BeginWrite();
    void EndWrite();  // also after an error
    std::string ServerVersionText();
    std::string ServerHostText();
    std::string DatabaseName();
    // The character set named in the file, or none; utf8 forms also get a byte-order mark.
    std::optional<std::string> FileCharacterSet();

    struct TableList {
        std::vector<std::string> tables;
        std::vector<std::string> views;
        std::vector<std::string> engines;  // of each table, as the server names it
    };
    TableList ClassifyTables();
    void WriteDatabase();
    void WriteUsers();
    void WriteStoredProcs();
    // A table's or a view's CREATE statement; kind is "TABLE" or "VIEW" (the DROP line's word).
    void WriteStructure(const std::string& name, std::string_view kind);
    void WriteTableData(const std::string& name);
    void WriteTriggers(const std::vector<std::string>& tables);
    // Whether the history rows of a system-versioned table go into the file with its current
    // ones, and its period columns; notes why not where a versioned table's history stays out.
    struct HistoryPlan {
        bool keep = false;
        std::string start, end;
    };
    HistoryPlan PlanHistory(const std::string& table);
    std::string RowQuery(const std::string& name, bool& leftColumnsOut, const HistoryPlan& history);
    // The queries of a table's key ranges, in key order, when it is one to read in ranges (see
    // BaseDump::SetRangeReader); none otherwise.
    std::vector<std::string> RangeQueries(const std::string& table, const std::string& sql);

    BaseDump& owner_;
    DumpBuffer* out_ = nullptr;
    BaseDumpOptions options_;
    DumpObjects objects_;

    // INSERT layout state.
    std::string head_;
    bool inStatement_ = false;
    bool rowPending_ = false;  // extended syntax: the last row still waits for "," or ";"
    bool endAfterPending_ = false;
    int64_t running_ = 0;  // running length of the statement under way
    uint64_t rowStart_ = 0;
    int batchRows_ = 0;  // single-row syntax: rows since the last BEGIN

    db::Connection* connection_ = nullptr;
    bool openedHere_ = false;
    std::string database_;
    std::string savedTimeZone_;  // the connection's zone before the write
};

// The processor of MySQLDump: takes its extra switches from the component's Options.
class MySQLDumpProcessor : public DumpProcessor {
public:
    explicit MySQLDumpProcessor(MySQLDump& owner);

protected:
    bool FieldsAsString() const override;

private:
    MySQLDump& dump_;
};

}  // namespace dalmoset::sqlscript
