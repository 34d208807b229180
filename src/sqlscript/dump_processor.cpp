#include "dump_processor.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <stdexcept>
#include <utility>

#include "dump_escape.h"
#include "dump_names.h"
#include "errors.h"
#include "mysql_dump.h"

namespace dalmoset::sqlscript {

namespace {

constexpr std::string_view kCrLf = "\r\n";
constexpr std::string_view kZeroDate = "'0000-00-00 00:00:00'";

std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

bool EqualNoCase(std::string_view a, std::string_view b) { return Lower(a) == Lower(b); }

bool Contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// How a column's values are written.
enum class ValueKind : unsigned char {
    Number,    // the server's text, unquoted
    Text,      // quoted and escaped
    Date,      // quoted; the zero date in its full form
    DateTime,  // quoted; zero date full; a fraction of only zeros left out
    Time,      // quoted; hours without leading zeros; zero as the zero date
    Hex,       // 0x... (BIT and spatial values, which a quoted string does not restore)
    HexBlob,   // 0x..., or '' when empty
};

bool IsBinaryStringType(enum_field_types t) {
    switch (t) {
    case MYSQL_TYPE_STRING:
    case MYSQL_TYPE_VAR_STRING:
    case MYSQL_TYPE_VARCHAR:
    case MYSQL_TYPE_TINY_BLOB:
    case MYSQL_TYPE_MEDIUM_BLOB:
    case MYSQL_TYPE_LONG_BLOB:
    case MYSQL_TYPE_BLOB:
        return true;
    default:
        return false;
    }
}

ValueKind KindOf(const db::FieldInfo& f, bool hexBlob, bool fieldsAsString) {
    switch (f.type) {
    case MYSQL_TYPE_BIT:
    case MYSQL_TYPE_GEOMETRY:
        return ValueKind::Hex;
    default:
        break;
    }
    if (fieldsAsString) return ValueKind::Text;
    if (f.isNumeric()) return ValueKind::Number;
    switch (f.type) {
    case MYSQL_TYPE_DATE:
    case MYSQL_TYPE_NEWDATE:
        return ValueKind::Date;
    case MYSQL_TYPE_DATETIME:
    case MYSQL_TYPE_DATETIME2:
    case MYSQL_TYPE_TIMESTAMP:
    case MYSQL_TYPE_TIMESTAMP2:
        return ValueKind::DateTime;
    case MYSQL_TYPE_TIME:
    case MYSQL_TYPE_TIME2:
        return ValueKind::Time;
    default:
        break;
    }
    if (hexBlob && f.isBinary() && IsBinaryStringType(f.type)) return ValueKind::HexBlob;
    return ValueKind::Text;
}

// A date or time of only zero digits ('0000-00-00', '00:00:00.000', ...).
bool AllZeroDigits(std::string_view v) {
    bool digit = false;
    for (char c : v) {
        if (c >= '1' && c <= '9') return false;
        if (c == '0') digit = true;
    }
    return digit;
}

// The value without a fractional part made only of zeros; a real fraction keeps every digit the
// server sent (the column's precision).
std::string_view WithoutZeroFraction(std::string_view v) {
    size_t dot = v.rfind('.');
    if (dot == std::string_view::npos) return v;
    for (size_t i = dot + 1; i < v.size(); ++i)
        if (v[i] != '0') return v;
    return v.substr(0, dot);
}

void WriteQuoted(DumpBuffer& out, std::string_view v) {
    char* p = out.reserve(v.size() + 2);
    p[0] = '\'';
    std::memcpy(p + 1, v.data(), v.size());
    p[v.size() + 1] = '\'';
    out.commit(v.size() + 2);
}

void WriteValue(DumpBuffer& out, ValueKind kind, std::string_view v, const ValueEscaper& esc) {
    switch (kind) {
    case ValueKind::Number:
        out.append(v);
        return;
    case ValueKind::Text: {
        char* p = out.reserve(EscapedBound(v.size()) + 2);
        *p = '\'';
        size_t n = esc.escape(p + 1, v);
        p[n + 1] = '\'';
        out.commit(n + 2);
        return;
    }
    case ValueKind::Date:
        if (AllZeroDigits(v)) out.append(kZeroDate);
        else WriteQuoted(out, v);
        return;
    case ValueKind::DateTime:
        if (AllZeroDigits(v)) out.append(kZeroDate);
        else WriteQuoted(out, WithoutZeroFraction(v));
        return;
    case ValueKind::Time: {
        if (AllZeroDigits(v)) {
            out.append(kZeroDate);
            return;
        }
        std::string_view t = WithoutZeroFraction(v);
        out.put('\'');
        if (!t.empty() && t.front() == '-') {
            out.put('-');
            t.remove_prefix(1);
        }
        // Hours without leading zeros, but at least one digit.
        while (t.size() > 1 && t[0] == '0' && t[1] != ':') t.remove_prefix(1);
        out.append(t);
        out.put('\'');
        return;
    }
    case ValueKind::Hex:
    case ValueKind::HexBlob: {
        if (v.empty()) {
            out.append("''");
            return;
        }
        char* p = out.reserve(2 * v.size() + 2);
        p[0] = '0';
        p[1] = 'x';
        out.commit(2 + HexEncode(p + 2, v.data(), v.size()));
        return;
    }
    }
}

// Engines whose rows live elsewhere: in other tables (MERGE), on another server (FEDERATED,
// SPIDER, CONNECT) or nowhere (BLACKHOLE). Their rows written into the file would be written a
// second time into the tables that hold them, or sent to another server, on restore.
bool RowsLiveElsewhere(std::string_view engine) {
    for (const char* e : {"MRG_MyISAM", "MRG_ISAM", "FEDERATED", "CONNECT", "SPIDER", "BLACKHOLE"})
        if (EqualNoCase(engine, e)) return true;
    return false;
}

// Adds the table's name to a server or file error, keeping its kind and number.
[[noreturn]] void RethrowWithTable(const std::string& table) {
    try {
        throw;
    } catch (const db::DbError& e) {
        throw db::DbError(e.code(), e.sqlState(), "Table " + CommentText(table) + ": " + e.what());
    } catch (const FileError& e) {
        throw FileError("Table " + CommentText(table) + ": " + e.what());
    } catch (const std::exception& e) {
        throw Error("Table " + CommentText(table) + ": " + e.what());
    }
}

// The SQL mode text as a literal (it holds only words, commas and underscores in practice).
std::string ModeLiteral(std::string_view mode) {
    std::string out = "'";
    for (char c : mode) {
        if (c == '\'' || c == '\\') out.push_back(c == '\'' ? '\'' : '\\');
        out.push_back(c);
    }
    out.push_back('\'');
    return out;
}

bool IsUtf8Family(std::string_view charset) {
    const std::string c = Lower(charset);
    return c == "utf8" || c == "utf8mb3" || c == "utf8mb4";
}

bool IsPlainName(std::string_view name) {
    if (name.empty()) return false;
    for (char c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
    return true;
}

// The lines that let the server read a trigger's or view's text under the client character set
// and collation it was made with, so it comes back as it was (SHOW CREATE names them). Written
// only where that context differs from this session's and the text can stand as it is under it:
// the text reaches us in UTF-8, so only a UTF-8 family qualifies, and utf8mb3 only when the text
// holds no four-byte character. Otherwise nothing is written and the object is made as before.
std::pair<std::string, std::string> MadeUnderLines(const std::string& madeClient, const std::string& madeCollation,
                                                   const std::string& sessionClient, std::string_view text) {
    if (madeClient.empty() || Lower(madeClient) == Lower(sessionClient)) return {};
    if (!IsUtf8Family(madeClient) || !IsUtf8Family(sessionClient)) return {};
    if (!IsPlainName(madeClient) || !IsPlainName(madeCollation)) return {};
    if (Lower(madeClient) != "utf8mb4")
        for (unsigned char c : text)
            if (c >= 0xF0) return {};
    return {
        "/*!50003 SET @OLD_MADE_CHARACTER_SET_CLIENT=@@CHARACTER_SET_CLIENT, "
        "@OLD_MADE_COLLATION_CONNECTION=@@COLLATION_CONNECTION, CHARACTER_SET_CLIENT=" +
            madeClient + ", COLLATION_CONNECTION=" + madeCollation + " */;",
        "/*!50003 SET CHARACTER_SET_CLIENT=@OLD_MADE_CHARACTER_SET_CLIENT, "
        "COLLATION_CONNECTION=@OLD_MADE_COLLATION_CONNECTION */;"};
}

}  // namespace

// ================================================================ DumpProcessor

void DumpProcessor::Execute(DumpBuffer& out, bool byteOrderMark) {
    out_ = &out;
    options_ = owner_.BaseOptions();
    objects_ = owner_.Objects();
    head_.clear();
    inStatement_ = rowPending_ = false;
    batchRows_ = 0;

    BeginWrite();
    try {
        std::optional<std::string> charset = FileCharacterSet();
        if (byteOrderMark && charset && (*charset == "utf8" || *charset == "utf8mb3" || *charset == "utf8mb4"))
            out.append("\xEF\xBB\xBF");

        if (options_.GenerateHeader) {
            Line("-- Brakmo version: 12.1.0");
            Line("-- MySQL server version: " + CommentText(ServerVersionText()));
            Line("-- MySQL client version: 8.0.0 Direct");
            Line("-- Script date " + CommentText(owner_.DateText()));
            Line("-- " + std::string(70, '-') + " ");
            Line("-- Server: " + CommentText(ServerHostText()));
            Line("-- Database: " + CommentText(DatabaseName()));
            Line("");
        }
        if (charset) {
            Line("/*!40101 SET @OLD_CHARACTER_SET_CLIENT=@@CHARACTER_SET_CLIENT */;");
            Line("/*!40101 SET @OLD_CHARACTER_SET_RESULTS=@@CHARACTER_SET_RESULTS */;");
            Line("/*!40101 SET @OLD_COLLATION_CONNECTION=@@COLLATION_CONNECTION */;");
            Line("/*!40101 SET NAMES " + *charset + " */;");
        }
        bool tableKinds = objects_.contains(DumpObject::doTables) || objects_.contains(DumpObject::doData) ||
                          objects_.contains(DumpObject::doViews);
        if (tableKinds) {
            Line("/*!40014 SET @OLD_FOREIGN_KEY_CHECKS=@@FOREIGN_KEY_CHECKS, FOREIGN_KEY_CHECKS=0 */;");
            Line("/*!40101 SET @OLD_SQL_MODE=@@SQL_MODE, SQL_MODE='NO_AUTO_VALUE_ON_ZERO' */;");
            // Time stamps are read and written as instants in UTC, so that an hour that a
            // daylight-saving zone passes twice keeps its two values.
            Line("/*!40103 SET @OLD_TIME_ZONE=@@TIME_ZONE, TIME_ZONE='+00:00' */;");
        }

        WriteObjects();

        if (tableKinds) {
            Line("/*!40103 SET TIME_ZONE=@OLD_TIME_ZONE */;");
            Line("/*!40014 SET FOREIGN_KEY_CHECKS=@OLD_FOREIGN_KEY_CHECKS */;");
            Line("/*!40101 SET SQL_MODE=@OLD_SQL_MODE */;");
        }
        if (charset) {
            Line("/*!40101 SET CHARACTER_SET_CLIENT=@OLD_CHARACTER_SET_CLIENT */;");
            Line("/*!40101 SET CHARACTER_SET_RESULTS=@OLD_CHARACTER_SET_RESULTS */;");
            Line("/*!40101 SET COLLATION_CONNECTION=@OLD_COLLATION_CONNECTION */;");
        }
    } catch (...) {
        EndWrite();
        out_ = nullptr;
        throw;
    }
    EndWrite();
    out_ = nullptr;
}

std::string DumpProcessor::Name(std::string_view name) const { return QuoteName(name, options_.QuoteNames); }

void DumpProcessor::CommentBlock(std::string_view middle) {
    Line("-- ");
    Line(middle);
    Line("-- ");
    Line("");
}

void DumpProcessor::ObjectComment(std::string_view title, std::string_view name) {
    if (!options_.GenerateHeader) return;
    std::string middle = "-- ";
    middle += title;
    middle += CommentText(name);
    CommentBlock(middle);
}

void DumpProcessor::TextLines(std::string_view text, std::string_view suffix, bool backslashEscapes) {
    // A line break inside a quoted name or string is part of it: only the breaks between the
    // server's own lines become the file's CR LF.
    char quote = 0;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quote) {
            if (c == quote) quote = 0;  // a doubled quote closes and opens again
            else if (c == '\\' && quote != '`' && backslashEscapes) ++i;
        } else if (c == '\'' || c == '"' || c == '`') {
            quote = c;
        } else if (c == '\n') {
            size_t end = i;
            if (end > start && text[end - 1] == '\r') --end;
            out_->append(text.substr(start, end - start));
            out_->append(kCrLf);
            start = i + 1;
        }
    }
    out_->append(text.substr(start));
    out_->append(suffix);
    out_->append(kCrLf);
}

void DumpProcessor::RawText(std::string_view text, std::string_view suffix) {
    out_->append(text);
    // A delimiter after a comment on the body's last line would be part of the comment.
    size_t lastBreak = text.find_last_of("\r\n");
    std::string_view lastLine = lastBreak == std::string_view::npos ? text : text.substr(lastBreak + 1);
    if (lastLine.find("--") != std::string_view::npos || lastLine.find('#') != std::string_view::npos) {
        out_->append(kCrLf);
        while (!suffix.empty() && suffix.front() == ' ') suffix.remove_prefix(1);
    }
    out_->append(suffix);
    out_->append(kCrLf);
}

void DumpProcessor::Progress(const std::string& name, int number, int count) {
    if (const auto& cb = owner_.OnProgress()) cb(name, number, count, count > 0 ? number * 100 / count : 100);
}

std::string DumpProcessor::InsertHead(std::string_view table, const std::vector<std::string>& columns) const {
    std::string head;
    bool delayed = options_.UseDelayedIns;
    switch (options_.InsertType) {
    case DumpInsertType::itInsert:
        head = delayed ? "INSERT DELAYED INTO " : "INSERT INTO ";
        break;
    case DumpInsertType::itInsertIgnore:
        head = delayed ? "INSERT DELAYED IGNORE INTO " : "INSERT IGNORE INTO ";
        break;
    case DumpInsertType::itReplaceInto:
        head = delayed ? "REPLACE DELAYED INTO " : "REPLACE INTO ";
        break;
    }
    head += table;
    if (!columns.empty()) {
        head += '(';
        for (size_t i = 0; i < columns.size(); ++i) {
            if (i) head += ", ";
            head += Name(columns[i]);
        }
        head += ") VALUES";
    } else {
        head += " VALUES";
    }
    return head;
}

void DumpProcessor::BeginRows(std::string head) {
    head_ = std::move(head);
    inStatement_ = rowPending_ = endAfterPending_ = false;
    running_ = 0;
    batchRows_ = 0;
}

void DumpProcessor::BeginRow() {
    const bool commit = options_.CommitBatchSize > 0;
    if (options_.UseExtSyntax) {
        if (rowPending_) {
            if (endAfterPending_) {
                out_->append(";\r\n");
                if (commit) out_->append("COMMIT;\r\n");
                inStatement_ = false;
            } else {
                out_->append(",\r\n");
            }
            rowPending_ = false;
        }
        if (!inStatement_) {
            if (commit) out_->append("BEGIN;\r\n");
            out_->line(head_);
            running_ = static_cast<int64_t>(head_.size()) + 2;
            inStatement_ = true;
        }
        rowStart_ = out_->bytesWritten();
        out_->append(" (");
    } else {
        if (commit && batchRows_ == 0) out_->append("BEGIN;\r\n");
        out_->append(head_);
        rowStart_ = out_->bytesWritten();
        out_->append(" (");
    }
}

void DumpProcessor::EndRow() {
    out_->put(')');
    if (options_.UseExtSyntax) {
        auto len = static_cast<int64_t>(out_->bytesWritten() - rowStart_);
        running_ += len + 2;
        endAfterPending_ = running_ > kStatementLimit - 2 * len;
        rowPending_ = true;
    } else {
        out_->append(";\r\n");
        if (options_.CommitBatchSize > 0 && ++batchRows_ >= options_.CommitBatchSize) {
            out_->append("COMMIT;\r\n");
            batchRows_ = 0;
        }
    }
}

void DumpProcessor::EndRows() {
    const bool commit = options_.CommitBatchSize > 0;
    if (options_.UseExtSyntax) {
        if (rowPending_) {
            out_->append(";\r\n");
            if (commit) out_->append("COMMIT;\r\n");
        }
    } else if (commit && batchRows_ > 0) {
        out_->append("COMMIT;\r\n");
    }
    inStatement_ = rowPending_ = false;
    batchRows_ = 0;
}

// ================================================================ DumpProcessor

void DumpProcessor::BeginWrite() {
    connection_ = owner().Connection();
    if (!connection_) throw DatabaseError("Connection is not defined");
    openedHere_ = false;
    savedTimeZone_.clear();
    if (!connection_->connected()) {
        connection_->connect(connection_->params());
        openedHere_ = true;
    }
    database_ = connection_->currentDatabase();
    // TIMESTAMP values (and their defaults in the CREATE text) are read in UTC, as the file's
    // head says; the connection's own zone comes back at the end of the write.
    savedTimeZone_ = connection_->queryValue("SELECT @@SESSION.time_zone");
    connection_->execute("SET SESSION time_zone = '+00:00'");
}

void DumpProcessor::EndWrite() {
    if (connection_ && !savedTimeZone_.empty() && !openedHere_) {
        try {
            connection_->execute("SET SESSION time_zone = " + connection_->quoteString(savedTimeZone_));
        } catch (...) {
            // A lost connection has no zone to give back; its error is the one reported.
        }
    }
    savedTimeZone_.clear();
    if (openedHere_ && connection_) connection_->disconnect();
    openedHere_ = false;
}

std::string DumpProcessor::ServerVersionText() { return connection_->serverVersion(); }

std::string DumpProcessor::ServerHostText() { return connection_->host(); }

std::string DumpProcessor::DatabaseName() { return database_; }

std::optional<std::string> DumpProcessor::FileCharacterSet() {
    std::string option = Lower(connection_->params().charset);
    if (option.empty()) return std::nullopt;
    return option;
}

void DumpProcessor::WriteObjects() {
    DumpObjects kinds = objects();
    if (kinds.contains(DumpObject::doDatabase)) WriteDatabase();
    if (kinds.contains(DumpObject::doUsers)) WriteUsers();
    if (kinds.contains(DumpObject::doStoredProcs)) WriteStoredProcs();

    bool tables = kinds.contains(DumpObject::doTables), data = kinds.contains(DumpObject::doData),
         views = kinds.contains(DumpObject::doViews), triggers = kinds.contains(DumpObject::doTriggers);
    if (!tables && !data && !views && !triggers) return;

    TableList list = ClassifyTables();
    int count = static_cast<int>(list.tables.size() + (views ? list.views.size() : 0));
    int number = 0;
    if (tables || data) {
        for (size_t i = 0; i < list.tables.size(); ++i) {
            const std::string& name = list.tables[i];
            try {
                if (tables) WriteStructure(name, "TABLE");
                if (data && RowsLiveElsewhere(list.engines[i])) {
                    // As the stock dump tool does: the structure only. The digest sees no rows.
                    if (DumpRowObserver* observer = owner().RowObserver()) observer->TableStarted(name, *connection_);
                    owner().AddNote("The rows of table " + CommentText(name) + " are not written: its engine " +
                                    CommentText(list.engines[i]) + " keeps them elsewhere");
                } else if (data) {
                    WriteTableData(name);
                }
            } catch (...) {
                RethrowWithTable(name);
            }
            Progress(name, ++number, count);
        }
    } else {
        number += static_cast<int>(list.tables.size());
    }
    if (views) {
        for (const auto& name : list.views) {
            try {
                WriteStructure(name, "VIEW");
            } catch (...) {
                RethrowWithTable(name);
            }
            Progress(name, ++number, count);
        }
    }
    if (triggers) WriteTriggers(list.tables);
}

DumpProcessor::TableList DumpProcessor::ClassifyTables() {
    std::vector<std::string> names = owner().TableNames();
    if (names.empty()) names = connection_->tables();
    TableList list;
    if (names.empty()) return list;

    // Name as the server reports it -> engine (empty for a view); the same by lower-case name.
    std::map<std::string, std::string> engineOf;
    std::map<std::string, std::string> engineOfNoCase;
    if (connection_->serverVersionNumber() / 10000 > 4) {
        std::string sql = "SHOW TABLE STATUS FROM " + Name(database_) + "\rWHERE NAME IN (";
        for (size_t i = 0; i < names.size(); ++i) {
            if (i) sql += ',';
            sql += connection_->quoteString(names[i]);
        }
        sql += ')';
        db::Result status = connection_->query(sql);
        int nameCol = status.fieldIndex("Name"), engineCol = status.fieldIndex("Engine");
        while (status.next()) {
            if (nameCol < 0 || engineCol < 0) continue;
            const std::string engine(status.value(engineCol));
            engineOf[std::string(status.value(nameCol))] = engine;
            engineOfNoCase[Lower(status.value(nameCol))] = engine;
        }
    }
    for (const auto& name : names) {
        // Exact first: with names compared by case, Kunde and kunde are two objects.
        std::string engine;
        bool view = false;
        if (auto it = engineOf.find(name); it != engineOf.end()) {
            engine = it->second;
            view = engine.empty();
        } else if (auto lower = engineOfNoCase.find(Lower(name)); lower != engineOfNoCase.end()) {
            engine = lower->second;
            view = engine.empty();
        }
        if (view) {
            list.views.push_back(name);
        } else {
            list.tables.push_back(name);
            list.engines.push_back(engine);
        }
    }
    return list;
}

void DumpProcessor::WriteDatabase() {
    std::string db = Name(database_);
    if (options().GenerateHeader) CommentBlock("-- Database " + CommentText(db) + " structure");
    if (options().AddDrop) {
        Line("USE mysql;");
        Line("DROP DATABASE IF EXISTS " + db + ";");
    }
    Line("CREATE DATABASE " + db + ";");
    Line("USE " + db + ";");
    Line("");
}

void DumpProcessor::WriteUsers() {
    if (options().GenerateHeader) CommentBlock("-- User permissions");
    std::vector<std::pair<std::string, std::string>> users;
    {
        db::Result r = connection_->query("SELECT * FROM mysql.user");
        int userCol = r.fieldIndex("User"), hostCol = r.fieldIndex("Host");
        while (r.next())
            users.emplace_back(userCol >= 0 ? r.text(userCol) : std::string(),
                               hostCol >= 0 ? r.text(hostCol) : std::string());
    }
    for (const auto& [user, host] : users) {
        db::Result grants = connection_->query("SHOW GRANTS FOR " + db::Connection::quoteIdentifier(user) + "@" +
                                               db::Connection::quoteIdentifier(host));
        while (grants.next()) Line(std::string(grants.value(0)) + ";");
    }
}

void DumpProcessor::WriteStoredProcs() {
    std::vector<std::pair<std::string, std::string>> routines;
    {
        db::Result r = connection_->query(
            "SELECT ROUTINE_NAME, ROUTINE_TYPE FROM information_schema.ROUTINES WHERE ROUTINE_SCHEMA = " +
            connection_->quoteString(database_) + " ORDER BY ROUTINE_NAME, ROUTINE_TYPE");
        while (r.next()) routines.emplace_back(r.text(0), r.text(1));
    }
    for (const auto& [routine, type] : routines) {
        std::string name = Name(routine);
        std::string text;
        {
            db::Result r = connection_->query("SHOW CREATE " + type + " " + name);
            if (r.next() && r.fieldCount() > 2) text = r.text(2);
        }
        const std::string delimiter = DelimiterFor(text);
        ObjectComment("StoredProc ", name);
        Line("DELIMITER " + delimiter);
        if (options().AddDrop) Line("DROP " + type + " IF EXISTS " + name + " " + delimiter);
        RawText(text, " " + delimiter);
        Line("DELIMITER ;");
        Line("");
    }
}

void DumpProcessor::WriteStructure(const std::string& table, std::string_view kind) {
    // Views come from SHOW CREATE TABLE too; only the DROP line names the kind. The structure is
    // read before anything of the object is written: a DROP without its CREATE would restore as
    // the loss of the table.
    std::string name = Name(table);
    std::string text, madeClient, madeCollation;
    {
        db::Result r = connection_->query("SHOW CREATE TABLE " + name);
        const int clientCol = r.fieldIndex("character_set_client"), collationCol = r.fieldIndex("collation_connection");
        if (r.next() && r.fieldCount() > 1) {
            text = r.text(1);
            if (clientCol >= 0 && collationCol >= 0) {
                madeClient = r.text(static_cast<size_t>(clientCol));
                madeCollation = r.text(static_cast<size_t>(collationCol));
            }
        }
    }
    if (text.empty()) throw DatabaseError("The server gave no structure for " + CommentText(table));
    const auto [before, after] =
        kind == "VIEW"
            ? MadeUnderLines(madeClient, madeCollation, connection_->queryValue("SELECT @@character_set_client"), text)
            : std::pair<std::string, std::string>();
    ObjectComment("Table structure for table ", name);
    if (options().AddDrop) Line("DROP " + std::string(kind) + " IF EXISTS " + name + ";");
    if (!before.empty()) Line(before);
    TextLines(text, ";", !connection_->noBackslashEscapes());
    if (!after.empty()) Line(after);
    Line("");
}

DumpProcessor::HistoryPlan DumpProcessor::PlanHistory(const std::string& table) {
    HistoryPlan plan;
    const std::string type = connection_->queryValue(
        "SELECT TABLE_TYPE FROM information_schema.TABLES WHERE TABLE_SCHEMA = " + connection_->quoteString(database_) +
        " AND TABLE_NAME = " + connection_->quoteString(table));
    if (type != "SYSTEM VERSIONED") return plan;
    auto notKept = [&](const std::string& reason) {
        owner().AddNote("The history rows of table " + CommentText(table) + " are not kept (" + reason +
                        "); its current rows are written");
        return plan;
    };
    // History can be inserted from MariaDB 10.11 on, and only where secure_timestamp lets a
    // session set the row times.
    std::string secure;
    {
        db::Result r = connection_->query(
            "SHOW VARIABLES WHERE Variable_name IN ('system_versioning_insert_history', 'secure_timestamp')");
        bool insertHistory = false;
        while (r.next()) {
            if (r.value(0) == "system_versioning_insert_history") insertHistory = true;
            else secure = r.text(1);
        }
        if (!insertHistory) return notKept("the server cannot insert history rows before MariaDB 10.11");
    }
    if (!secure.empty() && !EqualNoCase(secure, "NO"))
        return notKept("the server's secure_timestamp is " + secure + ", which refuses history rows");
    // Implicit period columns are ROW_START and ROW_END; explicit ones are named in the
    // structure's PERIOD FOR SYSTEM_TIME clause.
    plan.start = "ROW_START";
    plan.end = "ROW_END";
    std::string create;
    {
        db::Result r = connection_->query("SHOW CREATE TABLE " + Name(table));
        if (r.next() && r.fieldCount() > 1) create = r.text(1);
    }
    const std::string_view clause = "PERIOD FOR SYSTEM_TIME (";
    if (size_t at = create.find(clause); at != std::string::npos) {
        // Two backquoted names, with inner backquotes doubled.
        size_t pos = at + clause.size();
        auto name = [&](std::string& out) {
            if (pos >= create.size() || create[pos] != '`') return false;
            out.clear();
            for (++pos; pos < create.size(); ++pos) {
                if (create[pos] != '`') {
                    out.push_back(create[pos]);
                } else if (pos + 1 < create.size() && create[pos + 1] == '`') {
                    out.push_back('`');
                    ++pos;
                } else {
                    ++pos;
                    return true;
                }
            }
            return false;
        };
        bool named = name(plan.start) && create.compare(pos, 2, ", ") == 0;
        if (named) {
            pos += 2;
            named = name(plan.end);
        }
        if (!named) return notKept("its period columns cannot be read from its structure");
        const std::string startType = connection_->queryValue(
            "SELECT DATA_TYPE FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = " +
            connection_->quoteString(database_) + " AND TABLE_NAME = " + connection_->quoteString(table) +
            " AND COLUMN_NAME = " + connection_->quoteString(plan.start));
        if (!EqualNoCase(startType, "timestamp"))
            return notKept("it is versioned by transaction, whose history cannot be inserted");
    }
    plan.keep = true;
    return plan;
}

std::string DumpProcessor::RowQuery(const std::string& table, bool& leftColumnsOut, const HistoryPlan& history) {
    // Generated columns cannot take values on restore, so they stay out; invisible ones are
    // named so that they are not lost; FLOAT goes out as a double, whose text restores the exact
    // float (the server's own FLOAT text has only six digits).
    std::string select;
    leftColumnsOut = false;
    db::Result cols = connection_->query(
        "SELECT COLUMN_NAME, DATA_TYPE, EXTRA FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = " +
        connection_->quoteString(database_) + " AND TABLE_NAME = " + connection_->quoteString(table) +
        " ORDER BY ORDINAL_POSITION");
    while (cols.next()) {
        std::string extra = Lower(cols.value(2));
        if (Contains(extra, "virtual") || Contains(extra, "stored generated") || Contains(extra, "persistent")) {
            leftColumnsOut = true;
            continue;
        }
        std::string column = db::Connection::quoteIdentifier(cols.value(0));
        if (!select.empty()) select += ", ";
        if (EqualNoCase(cols.value(1), "float")) select += column + "+0E0 AS " + column;
        else select += column;
    }
    if (history.keep) {
        // The period columns are generated ones, left out above: their values come back only
        // with the history, as the row times of each version.
        if (!select.empty()) select += ", ";
        select += db::Connection::quoteIdentifier(history.start) + ", " + db::Connection::quoteIdentifier(history.end);
        return "SELECT " + select + " FROM " + Name(table) + " FOR SYSTEM_TIME ALL";
    }
    if (select.empty()) return "SELECT * FROM " + Name(table);
    return "SELECT " + select + " FROM " + Name(table);
}

namespace {

// Collects the bytes a DumpBuffer hands on.
class StringSink : public DumpSink {
public:
    explicit StringSink(std::string& text) : text_(text) {}
    void write(const char* data, size_t size) override { text_.append(data, size); }

private:
    std::string& text_;
};

// A whole number of a key column, as the server writes it.
std::optional<__int128> WholeNumber(std::string_view text) {
    if (text.empty()) return std::nullopt;
    const bool negative = text.front() == '-';
    if (negative) text.remove_prefix(1);
    if (text.empty() || text.size() > 20) return std::nullopt;
    __int128 value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return negative ? -value : value;
}

std::string NumberText(__int128 value) {
    if (value == 0) return "0";
    const bool negative = value < 0;
    unsigned __int128 v = negative ? static_cast<unsigned __int128>(-value) : static_cast<unsigned __int128>(value);
    std::string text;
    while (v > 0) {
        text.insert(text.begin(), static_cast<char>('0' + static_cast<int>(v % 10)));
        v /= 10;
    }
    return negative ? "-" + text : text;
}

// How many ranges a split table is read in: enough for the connections to share it out as they
// come free, few enough that each range's query costs little beside its rows.
constexpr int kRanges = 16;

}  // namespace

std::vector<std::string> DumpProcessor::RangeQueries(const std::string& table, const std::string& sql) {
    if (!owner().GetRangeReader()) return {};
    // InnoDB reads a whole table in primary key order, so key ranges read in key order give the
    // very rows, in the very order, of one read of it. Every table asks this, so the questions
    // are the plainest ones, one table each, and the size comes first: a small table asks no
    // more. (A question joining the information schema's views makes the server build temporary
    // tables, and one of the server's versions was seen to fail in that under load.)
    const std::string schema = connection_->quoteString(database_), name = connection_->quoteString(table);
    {
        db::Result info = connection_->query(
            "SELECT ENGINE, TABLE_ROWS FROM information_schema.TABLES WHERE TABLE_SCHEMA = " + schema +
            " AND TABLE_NAME = " + name + " AND TABLE_TYPE = 'BASE TABLE'");
        if (!info.next() || info.isNull(0) || !EqualNoCase(info.value(0), "InnoDB") || info.isNull(1)) return {};
        if (std::strtoull(info.text(1).c_str(), nullptr, 10) < owner().SplitRows()) return {};
    }
    std::string column;
    {
        // A primary key of one column.
        db::Result keys = connection_->query("SHOW KEYS FROM " + db::Connection::quoteIdentifier(table) +
                                             " WHERE Key_name = 'PRIMARY'");
        const int at = keys.fieldIndex("Column_name");
        if (at < 0 || !keys.next()) return {};
        column = keys.text(static_cast<size_t>(at));
        if (keys.next()) return {};
    }
    {
        // Of a whole-number type.
        db::Result type =
            connection_->query("SELECT DATA_TYPE FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = " + schema +
                               " AND TABLE_NAME = " + name + " AND COLUMN_NAME = " + connection_->quoteString(column));
        if (!type.next() || type.isNull(0)) return {};
        static const char* const kWhole[] = {"tinyint", "smallint", "mediumint", "int", "bigint"};
        if (std::none_of(std::begin(kWhole), std::end(kWhole),
                         [&](const char* t) { return EqualNoCase(type.value(0), t); }))
            return {};
    }
    const std::string key = db::Connection::quoteIdentifier(column);
    db::Result bounds = connection_->query("SELECT MIN(" + key + "), MAX(" + key + ") FROM " + Name(table));
    if (!bounds.next() || bounds.isNull(0)) return {};
    const std::optional<__int128> low = WholeNumber(bounds.value(0)), high = WholeNumber(bounds.value(1));
    if (!low || !high || *high <= *low) return {};
    const __int128 span = *high - *low + 1;
    const int parts = static_cast<int>(std::min<__int128>(kRanges, span));
    std::vector<std::string> queries;
    std::string from;
    for (int i = 1; i <= parts; ++i) {
        const std::string to = i < parts ? NumberText(*low + span * i / parts) : std::string();
        std::string where;
        if (!from.empty()) where = key + " >= " + from;
        if (!to.empty()) where += (where.empty() ? "" : " AND ") + key + " < " + to;
        queries.push_back(sql + " WHERE " + where + " ORDER BY " + key);
        from = to;
    }
    return queries;
}

void ReadRange(db::Connection& c, const std::string& query, bool hexBlob, bool fieldsAsString,
               DumpRowObserver* observer, const std::function<bool(RowChunk&)>& deliver) {
    // As the writer reads: TIMESTAMPs in UTC. A range may wait for the writer to take the ranges
    // before it, longer than the server's wait for a client that does not read.
    const std::string zone = c.queryValue("SELECT @@SESSION.time_zone");
    const std::string wait = c.queryValue("SELECT @@SESSION.net_write_timeout");
    c.execute("SET SESSION time_zone = '+00:00', SESSION net_write_timeout = 3600");
    struct PutBack {
        db::Connection& c;
        std::string zone, wait;
        ~PutBack() {
            try {
                if (c.connected())
                    c.execute("SET SESSION time_zone = " + c.quoteString(zone) +
                              ", SESSION net_write_timeout = " + wait);
            } catch (...) {
                // A lost connection has no session to give back.
            }
        }
    } putBack{c, zone, wait};
    ValueEscaper escaper(c);
    db::Result rows = c.query(query, /*streaming=*/true);
    const size_t n = rows.fieldCount();
    std::vector<ValueKind> kinds(n);
    for (size_t i = 0; i < n; ++i) kinds[i] = KindOf(rows.field(i), hexBlob, fieldsAsString);
    constexpr size_t kChunkBytes = size_t(256) << 10;
    RowChunk chunk;
    StringSink sink(chunk.text);
    DumpBuffer w(sink, size_t(64) << 10);
    uint64_t chunkStart = 0;
    while (rows.next()) {
        if (observer) observer->RowRead(rows);
        const uint64_t start = w.bytesWritten();
        for (size_t i = 0; i < n; ++i) {
            if (i) w.put(',');
            if (rows.isNull(i)) w.append("NULL");
            else WriteValue(w, kinds[i], rows.value(i), escaper);
        }
        chunk.lengths.push_back(static_cast<uint32_t>(w.bytesWritten() - start));
        if (w.bytesWritten() - chunkStart >= kChunkBytes) {
            w.flush();
            chunkStart = w.bytesWritten();
            if (!deliver(chunk)) {
                // The writer has given up. Read out the rest rather than cut the socket: the
                // connection may be the run's main one, whose snapshot is still needed after
                // the tables.
                while (rows.next()) {}
                return;
            }
            chunk.text.clear();
            chunk.lengths.clear();
        }
    }
    w.flush();
    if (!chunk.lengths.empty()) deliver(chunk);
}

void DumpProcessor::WriteTableData(const std::string& table) {
    const BaseDumpOptions& opt = options();
    std::string name = Name(table);
    bool structure = objects().contains(DumpObject::doTables);
    ObjectComment("Dumping data for table ", name);
    if (opt.AddDrop && !structure) Line("TRUNCATE TABLE " + name + ";");
    DumpRowObserver* observer = owner().RowObserver();
    if (observer) observer->TableStarted(table, *connection_);

    bool leftOut = false;
    const HistoryPlan history = PlanHistory(table);
    std::string sql = RowQuery(table, leftOut, history);
    // The biggest tables in key ranges, some read by other connections of the snapshot.
    std::vector<std::string> ranges;
    std::unique_ptr<RangeReading> reading;
    if (!history.keep && (!observer || observer->NewRangeObserver())) ranges = RangeQueries(table, sql);
    if (ranges.size() > 1) {
        RangeJob job;
        job.queries = ranges;
        job.hexBlob = opt.HexBlob;
        job.fieldsAsString = FieldsAsString();
        job.observer = observer;
        reading = owner().GetRangeReader()->Open(job);
    }
    ValueEscaper escaper(*connection_);
    db::Result rows = connection_->query(reading ? ranges[0] : sql, /*streaming=*/true);

    const size_t n = rows.fieldCount();
    std::vector<ValueKind> kinds(n);
    std::vector<std::string> columns;
    for (size_t i = 0; i < n; ++i) kinds[i] = KindOf(rows.field(i), opt.HexBlob, FieldsAsString());
    // Without the column list the values would not line up once generated columns are left out.
    if (opt.CompleteInsert || leftOut || history.keep)
        for (size_t i = 0; i < n; ++i) columns.push_back(rows.field(i).name);

    bool lock = opt.AddLock && !opt.UseDelayedIns;
    bool any = false;
    DumpBuffer& w = out();
    const DumpRowProgress& onRows = owner().OnRows();
    uint64_t rowCount = 0;
    auto rowStarts = [&] {
        if (!any) {
            // The first row decides that the table has rows: no COUNT(*) scan beforehand.
            any = true;
            if (history.keep)
                Line(
                    "/*M!101100 SET @OLD_INSERT_HISTORY=@@SESSION.system_versioning_insert_history, "
                    "SESSION system_versioning_insert_history=1 */;");
            if (lock) Line("LOCK TABLES " + name + " WRITE;");
            if (opt.DisableKeys) Line("/*!40000 ALTER TABLE " + name + " DISABLE KEYS */;");
            BeginRows(InsertHead(name, columns));
        }
        BeginRow();
    };
    auto rowEnds = [&] {
        EndRow();
        // A counter and a test per row; the call itself only every few dozen rows.
        if ((++rowCount % kRowProgressInterval) == 0 && onRows) onRows(rowCount, w.bytesWritten());
    };
    auto writeRows = [&](db::Result& result) {
        while (result.next()) {
            rowStarts();
            if (observer) observer->RowRead(result);
            for (size_t i = 0; i < n; ++i) {
                if (i) w.put(',');
                if (result.isNull(i)) w.append("NULL");
                else WriteValue(w, kinds[i], result.value(i), escaper);
            }
            rowEnds();
        }
        result.close();
    };
    writeRows(rows);
    for (size_t r = 1; reading && r < ranges.size(); ++r) {
        if (reading->TakeRange(r)) {
            db::Result more = connection_->query(ranges[r], /*streaming=*/true);
            writeRows(more);
            continue;
        }
        reading->ReadWhileWaiting(r, *connection_);
        RowChunk chunk;
        while (reading->NextChunk(r, chunk)) {
            size_t at = 0;
            for (uint32_t length : chunk.lengths) {
                rowStarts();
                w.append(std::string_view(chunk.text).substr(at, length));
                at += length;
                rowEnds();
            }
        }
    }
    if (reading && observer) reading->AddObserved(*observer);
    reading.reset();
    if (onRows) onRows(rowCount, w.bytesWritten());
    if (any) {
        EndRows();
        if (opt.DisableKeys) Line("/*!40000 ALTER TABLE " + name + " ENABLE KEYS */;");
        if (lock) Line("UNLOCK TABLES;");
        if (history.keep) Line("/*M!101100 SET SESSION system_versioning_insert_history=@OLD_INSERT_HISTORY */;");
        Line("");
    } else if (opt.AddDrop && !structure) {
        Line("");
    }
}

void DumpProcessor::WriteTriggers(const std::vector<std::string>& tables) {
    for (const auto& table : tables) {
        std::vector<std::string> names;
        {
            // In the order they were made, so FOLLOWS and PRECEDES find the trigger they name and
            // the triggers of one event fire in their old order.
            db::Result r = connection_->query(
                "SELECT TRIGGER_NAME FROM information_schema.TRIGGERS WHERE EVENT_OBJECT_SCHEMA = " +
                connection_->quoteString(database_) + " AND EVENT_OBJECT_TABLE = " + connection_->quoteString(table) +
                " ORDER BY CREATED, ACTION_ORDER, TRIGGER_NAME");
            while (r.next()) names.push_back(r.text(0));
        }
        for (const auto& trigger : names) {
            // The full statement with its definer; its SQL mode is the one it was made under.
            std::string statement, mode, madeClient, madeCollation;
            {
                db::Result r = connection_->query("SHOW CREATE TRIGGER " + db::Connection::quoteIdentifier(trigger));
                int stmtCol = r.fieldIndex("SQL Original Statement"), modeCol = r.fieldIndex("sql_mode");
                int clientCol = r.fieldIndex("character_set_client"),
                    collationCol = r.fieldIndex("collation_connection");
                if (r.next() && stmtCol >= 0) {
                    statement = r.text(stmtCol);
                    if (modeCol >= 0) mode = r.text(modeCol);
                    if (clientCol >= 0 && collationCol >= 0) {
                        madeClient = r.text(clientCol);
                        madeCollation = r.text(collationCol);
                    }
                }
            }
            if (statement.empty())
                throw DatabaseError("The server gave no text for the trigger " + CommentText(trigger));
            const std::string name = Name(trigger);
            const std::string delimiter = DelimiterFor(statement);
            ObjectComment("Trigger ", name);
            if (options().AddDrop && !objects().contains(DumpObject::doTables))
                Line("DROP TRIGGER IF EXISTS " + name + ";");
            const auto [before, after] = MadeUnderLines(
                madeClient, madeCollation, connection_->queryValue("SELECT @@character_set_client"), statement);
            Line("/*!50003 SET @OLD_TRIGGER_SQL_MODE=@@SQL_MODE, SQL_MODE=" + ModeLiteral(mode) + " */;");
            if (!before.empty()) Line(before);
            Line("DELIMITER " + delimiter);
            RawText(statement, " " + delimiter);
            Line("DELIMITER ;");
            if (!after.empty()) Line(after);
            Line("/*!50003 SET SQL_MODE=@OLD_TRIGGER_SQL_MODE */;");
            Line("");
        }
    }
}

// ================================================================ MySQLDumpProcessor

MySQLDumpProcessor::MySQLDumpProcessor(MySQLDump& owner) : DumpProcessor(owner), dump_(owner) {}

bool MySQLDumpProcessor::FieldsAsString() const { return dump_.Options.FieldsAsString; }

std::unique_ptr<DumpProcessor> MySQLDump::CreateProcessor() { return std::make_unique<MySQLDumpProcessor>(*this); }

}  // namespace dalmoset::sqlscript
