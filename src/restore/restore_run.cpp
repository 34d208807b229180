#include "restore_run.h"

#include <QString>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <system_error>
#include <thread>

#include "dump_names.h"
#include "errors.h"
#include "mysql_dump.h"
#include "platform.h"
#include "restore_selection.h"
#include "row_dealing.h"
#include "script.h"
#include "server_errors.h"
#include "translation.h"

namespace dalmoset::restore {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kSqlExtension = ".sql";

bool EndsWithNoCase(const std::string& text, std::string_view tail) {
    if (text.size() < tail.size()) return false;
    return QString::fromUtf8(text.data() + text.size() - tail.size(), qsizetype(tail.size()))
               .compare(QString::fromUtf8(tail.data(), qsizetype(tail.size())), Qt::CaseInsensitive) == 0;
}

bool StartsWithNoCase(const std::string& text, const std::string& head) {
    if (text.size() < head.size()) return false;
    return QString::fromUtf8(text.data(), qsizetype(head.size()))
               .compare(QString::fromUtf8(head), Qt::CaseInsensitive) == 0;
}

}  // namespace

// A Windows folder lists names by their upper-case form ("A" before "_x" before "b").
int CompareFileNames(const std::string& a, const std::string& b) {
    int c = QString::fromUtf8(a).toUpper().compare(QString::fromUtf8(b).toUpper(), Qt::CaseSensitive);
    if (c != 0) return c;
    return a.compare(b);
}

namespace {

int CompareNoCase(const std::string& a, const std::string& b) {
    return QString::fromUtf8(a).toUpper().compare(QString::fromUtf8(b).toUpper(), Qt::CaseSensitive);
}

}  // namespace

SqlFolderListing ListSqlFolder(const std::string& folderText, bool namesIgnoreCase) {
    std::string folder = ExtractFilePath(folderText);
    std::string prefix = ExtractFileName(folderText);
    if (folder.empty()) folder = "./";

    SqlFolderListing listing;
    std::vector<std::string>& names = listing.tables;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return listing;
    for (const fs::directory_entry& entry : it) {
        std::string name = entry.path().filename().string();
        // The pattern prefix + "*.sql" matches as a Windows folder search does: without case.
        if (!StartsWithNoCase(name, prefix) || !EndsWithNoCase(name, kSqlExtension)) continue;
        if (name.size() < prefix.size() + kSqlExtension.size()) continue;
        // Only our own extension, in its exact case, makes a backup file.
        if (name.compare(name.size() - kSqlExtension.size(), kSqlExtension.size(), kSqlExtension) != 0) continue;
        std::string table = name.substr(prefix.size(), name.size() - prefix.size() - kSqlExtension.size());
        if (table.empty()) continue;
        // The type of what a link points to, found without opening it: a pipe would block.
        std::error_code typeError;
        const fs::file_status status = fs::status(entry.path(), typeError);
        if (!fs::is_regular_file(status)) {
            listing.skipped.push_back((typeError ? Tr("restore", "%1 is a link to nothing, skipped")
                                       : fs::is_directory(status)
                                           ? Tr("restore", "%1 is a folder, not a file, skipped")
                                           : Tr("restore", "%1 is not a regular file (pipe or device), skipped"))
                                          .arg(name)
                                          .str());
            continue;
        }
        names.push_back(std::move(table));
    }
    std::sort(names.begin(), names.end(),
              [](const std::string& a, const std::string& b) { return CompareFileNames(a, b) < 0; });
    if (namesIgnoreCase) {
        std::vector<std::string> kept;
        for (std::string& name : names) {
            if (!kept.empty() && CompareNoCase(kept.back(), name) == 0) {
                listing.skipped.push_back(Tr("restore",
                                             "%1.sql is the same table as %2.sql on this server "
                                             "(lower_case_table_names), skipped")
                                              .arg(name)
                                              .arg(kept.back()));
                continue;
            }
            kept.push_back(std::move(name));
        }
        names = std::move(kept);
    }
    return listing;
}

std::vector<std::string> ListSqlTables(const std::string& folderText, bool namesIgnoreCase) {
    return ListSqlFolder(folderText, namesIgnoreCase).tables;
}

bool ServerFoldsTableNames(db::Connection& connection) {
    const std::string value = connection.queryValue("SELECT @@lower_case_table_names");
    return !value.empty() && value != "0";
}

int RestoreBarMaximum(int entryCount) { return entryCount == 0 ? 33 : entryCount - 1; }

SimpleRestoreList::SimpleRestoreList(const std::vector<std::string>& names, bool ticked) {
    for (const std::string& name : names) entries.push_back({name, ticked});
}

std::string DescribeCounts(const RestoreCounts& counts, bool english) {
    const auto text = [english](const Tr& t) { return english ? t.english() : t.str(); };
    std::string out =
        text((counts.filesRestored == 1 ? Tr("restore", "%1 file restored") : Tr("restore", "%1 files restored"))
                 .arg(counts.filesRestored)) +
        ", " +
        text((counts.statementsFailed == 1 ? Tr("restore", "%1 statement failed")
                                           : Tr("restore", "%1 statements failed"))
                 .arg(counts.statementsFailed));
    if (counts.filesFailed > 0)
        out +=
            ", " + text((counts.filesFailed == 1 ? Tr("restore", "%1 file failed") : Tr("restore", "%1 files failed"))
                            .arg(counts.filesFailed));
    if (counts.noFiles) out += ", " + text(Tr("restore", "no .sql files in the folder"));
    if (counts.connectionLost) out += ", " + text(Tr("restore", "the connection to the server was lost"));
    if (counts.stopped) out += " " + text(Tr("restore", "(stopped)"));
    return out;
}

std::string DescribeFailure(const StatementFailure& failure) {
    std::string place = failure.file;
    if (failure.line > 0) place += ":" + std::to_string(failure.line);
    if (!failure.wholeFile) place += ":" + std::to_string(failure.column);
    return Tr("log", "ERROR: %1: %2").arg(place).arg(failure.message);
}

std::string StatementStart(const std::string& statement, size_t length) {
    std::string line;
    bool blank = false, cut = false;
    for (char c : statement) {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            blank = !line.empty();
            continue;
        }
        if (line.size() + (blank ? 1 : 0) >= length) {
            cut = true;
            break;
        }
        if (blank) line.push_back(' ');
        blank = false;
        line.push_back(c);
    }
    if (cut) {
        // Never end inside a multi-byte character.
        while (!line.empty() && (static_cast<unsigned char>(line.back()) & 0xC0) == 0x80) line.pop_back();
        if (!line.empty() && static_cast<unsigned char>(line.back()) >= 0xC0) line.pop_back();
        line += " ...";
    }
    return line;
}

namespace {

// The length of the well-formed UTF-8 character at text[i], or 0.
size_t Utf8Length(const std::string& text, size_t i) {
    const auto at = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char c = at(i);
    size_t n = 0;
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
    if (c >= 0xC2 && c <= 0xDF) n = 2;
    else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        if (c == 0xE0) low = 0xA0;
        if (c == 0xED) high = 0x9F;  // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        if (c == 0xF0) low = 0x90;
        if (c == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (i + n > text.size() || at(i + 1) < low || at(i + 1) > high) return 0;
    for (size_t k = 2; k < n; ++k)
        if ((at(i + k) & 0xC0) != 0x80) return 0;
    return n;
}

}  // namespace

std::string ReadableText(const std::string& bytes, size_t limit) {
    static const char* const kHex = "0123456789ABCDEF";
    std::string out;
    const size_t end = std::min(bytes.size(), limit);
    for (size_t i = 0; i < end;) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c >= 0x20 && c < 0x7F) {
            out.push_back(static_cast<char>(c));
            ++i;
        } else if (c == '\n' || c == '\t') {
            out.push_back(static_cast<char>(c));
            ++i;
        } else if (const size_t n = c >= 0x80 ? Utf8Length(bytes, i) : 0; n > 0 && i + n <= end) {
            out.append(bytes, i, n);
            i += n;
        } else {
            out += "\\x";
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
            ++i;
        }
    }
    if (end < bytes.size()) out += " ...";
    return out;
}

RestoreRun::RestoreRun(Hooks hooks, bool& stopped, Options options)
    : hooks_(std::move(hooks)), stopped_(stopped), options_(options) {}

Dialogs& RestoreRun::dialogs() const { return hooks_.dialogs ? *hooks_.dialogs : CurrentDialogs(); }

void RestoreRun::Log(const std::string& text) const {
    if (hooks_.log) hooks_.log(text);
}

RestoreCounts RestoreRun::Run(const std::string& folderText, RestoreList& list) {
    RestoreCounts counts;
    stopped_ = false;
    if (hooks_.started) hooks_.started(RestoreBarMaximum(list.Count()));

    auto finish = [&] {
        PutBackPacketLimit();
        if (hooks_.finished) hooks_.finished();
        stopped_ = true;
    };

    std::string folder = folderText;
    if (folder.empty() || !FolderExists(folder)) {
        dialogs().ShowMessage(Tr("restore", "Restore"), Tr("restore", "Choose the folder of the SQL files"),
                              MessageKind::Warning);
        if (hooks_.chooseFolder) folder = hooks_.chooseFolder();
        if (folder.empty() || !FolderExists(folder)) {
            counts.noFolder = true;
            Log(Tr("restore", "ERROR: No folder of SQL files, nothing was restored"));
            finish();
            return counts;
        }
    }
    if (list.Count() == 0) {
        // Nothing to restore is no success: the folder is the wrong one, or the backup is gone.
        counts.noFiles = true;
        const std::string text = Tr("restore", "There are no .sql files in %1, nothing was restored").arg(folder);
        Log(Tr("log", "ERROR: %1").arg(text));
        dialogs().ShowMessage(Tr("restore", "Restore"), text, MessageKind::Error);
        finish();
        return counts;
    }

    db::Connection* c = hooks_.connection;
    if (c && c->connected()) {
        try {
            db::Result r = c->query("SELECT DATABASE(), @@autocommit");
            if (r.next()) {
                database_ = r.isNull(0) ? std::string() : r.text(0);
                autocommit_ = r.text(1);
            }
        } catch (const db::DbError& e) {
            Log(Tr("log", "ERROR: %1").arg(e.what()));
        }
    }
    Log(Tr("restore", "Restoring %1 from %2").arg(database_).arg(folder));

    // Held back until the tables are in, each kind in its own turn.
    std::vector<Entry> routines, views, events;
    bool ended = false;
    for (int i = 0; i < list.Count(); ++i) {
        if (list.TryClaim(i)) {
            list.Select(i);
            const std::string table = list.Text(i);
            const std::string path = SqlFilePath(folder, table) + options_.fileSuffix;
            if (!options_.foreignScripts &&
                (table == sqlscript::kRoutinesFileStem || table == sqlscript::kEventsFileStem)) {
                Log(Tr("restore", "SQL-Restore: %1 follows the tables").arg(path));
                (table == sqlscript::kRoutinesFileStem ? routines : events).push_back({path, table});
                if (hooks_.stepped) hooks_.stepped();
                continue;
            }
            const Outcome outcome = RestoreEntry(path, table, counts, !options_.foreignScripts);
            if (outcome == Outcome::Deferred) {
                Log(Tr("restore", "SQL-Restore: %1 makes only views and is restored after the tables").arg(path));
                views.push_back({path, table});
            } else if (outcome == Outcome::EndRun) {
                ended = true;
                break;
            } else if (!GoOn(counts)) {
                break;
            }
        }
        if (hooks_.stepped) hooks_.stepped();
    }
    if (options_.leaveObjectsToCaller) {
        for (const auto* kind : {&routines, &views, &events})
            for (const Entry& e : *kind) deferredObjects_.push_back(e.table);
    } else if (!counts.stopped && !ended) {
        auto runAll = [&](const std::vector<Entry>& entries) {
            for (const Entry& e : entries)
                if (RestoreEntry(e.path, e.table, counts, false) == Outcome::EndRun || !GoOn(counts)) return false;
            return true;
        };
        if (runAll(routines) && RestoreViews(std::move(views), counts)) runAll(events);
    }
    Log(Tr("restore", "Done: %1").arg(DescribeCounts(counts)));
    finish();
    return counts;
}

bool RestoreRun::GoOn(RestoreCounts& counts) {
    if (hooks_.processOneEvent) hooks_.processOneEvent();
    if (!stopped_) return true;
    counts.stopped = true;
    Log(Tr("restore", "Stopped"));
    return false;
}

namespace {

// The server refused a statement for an object that is not there (yet): a table or view, a
// function, or a view that reads one of those.
bool MissingObject(const StatementFailure& failure) {
    return failure.code == db::error::kNoSuchTable || failure.code == db::error::kViewInvalid ||
           failure.code == db::error::kNoSuchRoutine;
}

}  // namespace

// Views are brought in by rounds rather than from a recorded order: a file that the server
// refused for a missing object runs again after the others, and the rounds end when one brings
// no further file in. That needs nothing from the backup (older folders restore the same way)
// and follows whatever a view reads: another view, a function, a table of this folder. The last
// round reports what is still refused, once.
bool RestoreRun::RestoreViews(std::vector<Entry> pending, RestoreCounts& counts) {
    bool lastRound = false;
    while (!pending.empty()) {
        std::vector<Entry> again;
        bool progress = false;
        for (const Entry& e : pending) {
            std::vector<StatementFailure> held;
            RestoreCounts part;
            heldFailures_ = lastRound ? nullptr : &held;
            const Outcome outcome = RestoreEntry(e.path, e.table, part, false);
            heldFailures_ = nullptr;
            bool retry = false;
            for (const StatementFailure& f : held) retry = retry || MissingObject(f);
            if (retry && outcome != Outcome::EndRun && !part.connectionLost) {
                Log(Tr("restore",
                       "SQL-Restore: %1 needs an object that is not there yet; it runs again after the "
                       "others")
                        .arg(e.path));
                again.push_back(e);
            } else {
                for (const StatementFailure& f : held) {
                    Log(DescribeFailure(f));
                    if (hooks_.statementFailed) hooks_.statementFailed(f);
                }
                counts.Add(part);
                progress = progress || held.empty();
            }
            if (outcome == Outcome::EndRun || !GoOn(counts)) return false;
        }
        if (again.empty()) break;
        // No file came in this round: the next one is the last and reports what is still refused.
        if (!progress) lastRound = true;
        pending = std::move(again);
    }
    return true;
}

void RestoreRun::ReportFile(const std::string& path, long long line, const std::string& message) {
    StatementFailure failure;
    failure.file = path;
    failure.line = line;
    failure.message = message;
    failure.wholeFile = true;
    Log(DescribeFailure(failure));
    if (hooks_.statementFailed) hooks_.statementFailed(failure);
}

RestoreRun::Outcome RestoreRun::RestoreEntry(const std::string& path, const std::string& table, RestoreCounts& counts,
                                             bool mayDefer) {
    bool busy = false;
    auto setBusy = [&](bool on) {
        if (busy == on) return;
        busy = on;
        if (hooks_.busy) hooks_.busy(on);
    };
    setBusy(true);
    Outcome outcome = Outcome::Done;
    bool sent = false;  // statements may have reached the server: the session needs cleaning
    try {
        const sqlscript::ScriptScan scan = sqlscript::BaseDump::ScanFile(path);
        if (options_.requireBackupHeader && !HasBackupHeader(path))
            throw sqlscript::ScriptRefused(Tr("restore",
                                              "it does not begin with the header of this program's backup files "
                                              "(changed since it was listed?)"));
        if (mayDefer && scan.OnlyViews()) {
            setBusy(false);
            return Outcome::Deferred;
        }
        Log("SQL-Restore: " + path);
        sqlscript::CheckScan(scan);
        EnsurePacketLimit(scan);
        sent = true;
        const int refusedBefore = counts.statementsFailed;
        RestoreFile(path, counts, &scan);
        // A file with a refused statement did not bring its table back as it was.
        if (counts.statementsFailed > refusedBefore) ++counts.filesFailed;
        else ++counts.filesRestored;
    } catch (const sqlscript::ConnectionLost& e) {
        ++counts.filesFailed;
        sent = true;
        ReportFile(path, static_cast<long long>(e.line()) + 1,
                   Tr("restore", "The connection to the server was lost, the rest of the file was not restored: %1")
                       .arg(e.what()));
    } catch (const sqlscript::TransactionRolledBack& e) {
        ++counts.filesFailed;
        ReportFile(path, static_cast<long long>(e.line()) + 1,
                   Tr("restore",
                      "The server rolled back the file's transaction (%1): none of its rows since its last "
                      "commit are kept, and the rest of the file was not replayed")
                       .arg(e.what()));
    } catch (const DealtRowsFailed& e) {
        // One message for the file, whichever of its connections failed.
        ++counts.filesFailed;
        sent = true;
        if (e.cause == DealtRowsFailed::Cause::Refused) {
            ++counts.statementsFailed;
            StatementFailure failure;
            failure.file = path;
            failure.line = static_cast<long long>(e.line) + 1;
            failure.column = static_cast<long long>(e.column) + 1;
            failure.offset = static_cast<long long>(e.offset);
            failure.message = e.what();
            failure.statement = e.statement;
            failure.code = e.code;
            Log(DescribeFailure(failure));
            if (hooks_.statementFailed) hooks_.statementFailed(failure);
        } else {
            // A stop and a failed commit belong to no statement of the file.
            const bool atStatement = e.cause == DealtRowsFailed::Cause::ConnectionLost;
            ReportFile(path, atStatement ? static_cast<long long>(e.line) + 1 : 0, e.what());
        }
    } catch (const sqlscript::StatementTooLarge& e) {
        ++counts.filesFailed;
        ReportFile(path, static_cast<long long>(e.line()),
                   Tr("restore",
                      "The table %1 was not restored: a statement on line %2 is %3 bytes, but the server "
                      "accepts only %4 (max_allowed_packet). Set max_allowed_packet on the server to at least %3.")
                       .arg(table)
                       .arg(static_cast<unsigned long long>(e.line()))
                       .arg(static_cast<unsigned long long>(e.needed()))
                       .arg(static_cast<unsigned long long>(e.limit())));
    } catch (const sqlscript::ScriptRefused& e) {
        ++counts.filesFailed;
        ReportFile(path, static_cast<long long>(e.line()),
                   Tr("restore", "The file was not restored: %1").arg(e.what()));
    } catch (const sqlscript::ParserError& e) {
        ++counts.filesFailed;
        ReportFile(path, static_cast<long long>(e.line()) + 1,
                   Tr("restore", "The file was not restored: %1").arg(e.what()));
    } catch (const db::DbError& e) {
        // A question to the server between the statements; one that found the connection gone
        // makes the session below a new one, or every later file would fail the same way.
        ++counts.filesFailed;
        sent = sent || sqlscript::IsConnectionLost(e.code());
        ReportFile(path, 0, e.what());
    } catch (const std::exception& e) {
        // The file cannot be opened or read.
        ++counts.filesFailed;
        counts.fileNotOpened = true;
        setBusy(false);
        Log(Tr("log", "ERROR: %1: %2").arg(path).arg(e.what()));
        dialogs().ShowMessage(Tr("log", "Error"), e.what(), MessageKind::Error);
        if (options_.stopOnFileError) outcome = Outcome::EndRun;
    }
    // Whatever the file did to the session (locks, foreign key checks, SQL mode), the next
    // file starts clean; a connection that went away is opened again here.
    db::Connection* c = hooks_.connection;
    if (c && (sent || !c->connected()) && !CleanSession()) {
        counts.connectionLost = true;
        const std::string text =
            Tr("restore",
               "The connection to the server is lost and cannot be opened again (%1); the rest of the "
               "files were not restored")
                .arg(lostReason_);
        Log(Tr("log", "ERROR: %1").arg(text));
        setBusy(false);
        dialogs().ShowMessage(Tr("log", "Error"), text, MessageKind::Error);
        outcome = Outcome::EndRun;
    }
    setBusy(false);
    return outcome;
}

void RestoreRun::EnsurePacketLimit(const sqlscript::ScriptScan& scan) {
    db::Connection* c = hooks_.connection;
    if (!c || !c->connected()) return;
    const uint64_t needed = sqlscript::PacketNeeded(scan.largestStatement);
    const std::string text = c->queryValue("SELECT @@max_allowed_packet");
    const uint64_t limit = text.empty() ? 0 : std::stoull(text);
    if (limit == 0 || needed <= limit) return;
    if (options_.raisePacketLimit && RaisePacketLimit(needed)) return;
    throw sqlscript::StatementTooLarge(needed, limit, scan.largestLine);
}

bool RestoreRun::RaisePacketLimit(uint64_t needed) {
    // The server's own ceiling; its values are whole kilobytes.
    constexpr uint64_t kCeiling = 1024ull * 1024 * 1024;
    const uint64_t value = (needed + 1023) / 1024 * 1024;
    if (value > kCeiling) return false;
    db::Connection& c = *hooks_.connection;
    try {
        const uint64_t global = std::stoull(c.queryValue("SELECT @@GLOBAL.max_allowed_packet"));
        if (global < value) {
            c.execute("SET GLOBAL max_allowed_packet = " + std::to_string(value));
            if (savedGlobalPacket_ == 0) savedGlobalPacket_ = global;
            Log(Tr("restore",
                   "max_allowed_packet on the server was raised from %1 to %2 for this restore, and is "
                   "set back afterwards")
                    .arg(static_cast<unsigned long long>(global))
                    .arg(static_cast<unsigned long long>(value)));
        }
    } catch (const db::DbError& e) {
        Log(Tr("restore", "WARNING: max_allowed_packet cannot be raised: %1").arg(e.what()));
        return false;
    }
    // A session takes the limit when it begins: only a new one sees the raised value.
    if (!Reconnect()) return false;
    const std::string now = c.queryValue("SELECT @@max_allowed_packet");
    return !now.empty() && std::stoull(now) >= needed;
}

void RestoreRun::PutBackPacketLimit() {
    if (savedGlobalPacket_ == 0) return;
    const uint64_t saved = savedGlobalPacket_;
    savedGlobalPacket_ = 0;
    try {
        db::Connection& c = *hooks_.connection;
        if (!c.connected()) throw db::DbError(2006, "HY000", "not connected");
        c.execute("SET GLOBAL max_allowed_packet = " + std::to_string(saved));
        Log(Tr("restore", "max_allowed_packet on the server was set back to %1")
                .arg(static_cast<unsigned long long>(saved)));
    } catch (const db::DbError& e) {
        Log(Tr("restore", "WARNING: max_allowed_packet on the server could not be set back to %1: %2")
                .arg(static_cast<unsigned long long>(saved))
                .arg(e.what()));
    }
}

bool RestoreRun::CleanSession() {
    db::Connection* c = hooks_.connection;
    if (!c) return true;
    if (c->connected()) {
        try {
            c->resetSession();
            RestoreSessionValues();
            return true;
        } catch (const db::DbError& e) {
            // An old server without the reset, or the connection is gone: a new session is
            // clean as well.
            if (!sqlscript::IsConnectionLost(e.code()))
                Log(Tr("restore", "New session to the server: %1").arg(e.what()));
        }
    }
    return Reconnect();
}

void RestoreRun::RestoreSessionValues() {
    db::Connection& c = *hooks_.connection;
    if (!database_.empty()) c.selectDatabase(database_);
    if (!autocommit_.empty()) c.execute("SET autocommit=" + autocommit_);
}

namespace {

// Errors of a server that is not there (yet): worth another try after a while.
bool Unreachable(unsigned int code) {
    return code == 2002 || code == 2003 || code == 1040 || code == 1053 || sqlscript::IsConnectionLost(code);
}

}  // namespace

bool RestoreRun::Reconnect() {
    db::Connection& c = *hooks_.connection;
    const db::ConnectParams params = c.params();
    for (int attempt = 0;; ++attempt) {
        try {
            c.connect(params);
            RestoreSessionValues();
            Log(Tr("restore", "Connected to the server again"));
            return true;
        } catch (const db::DbError& e) {
            lostReason_ = e.what();
            c.disconnect();
            if (!Unreachable(e.code()) || attempt >= options_.reconnectRetries) return false;
            Log(Tr("restore", "The server does not answer (%1), trying again").arg(lostReason_));
            std::this_thread::sleep_for(std::chrono::milliseconds(options_.reconnectWaitMs));
        } catch (const std::exception& e) {
            lostReason_ = e.what();
            c.disconnect();
            return false;
        }
    }
}

void RestoreRun::RestoreFile(const std::string& path, RestoreCounts& counts, const sqlscript::ScriptScan* scanned) {
    sqlscript::MySQLDump dump(hooks_.connection);
    // A refused statement is counted, reported with where it stands, and the file goes on.
    dump.OnError = [&](sqlscript::BaseScript& script, const std::exception& error, const std::string& sql,
                       sqlscript::ErrorAction& action) {
        ++counts.statementsFailed;
        StatementFailure failure;
        failure.file = path;
        failure.line = static_cast<long long>(script.StartLine) + 1;
        failure.column = static_cast<long long>(script.StartCol) + 1;
        failure.offset = static_cast<long long>(script.ErrorOffset);
        failure.message = error.what();
        failure.statement = sql;
        if (const auto* refused = dynamic_cast<const db::DbError*>(&error)) failure.code = refused->code();
        if (heldFailures_) {
            heldFailures_->push_back(std::move(failure));
        } else {
            Log(DescribeFailure(failure));
            if (hooks_.statementFailed) hooks_.statementFailed(failure);
        }
        action = sqlscript::eaContinue;
    };
    // The shape the server loads fastest: the rows of a transactional table in one transaction
    // per file (a refused INSERT still fails alone: InnoDB takes back only that statement), and
    // consecutive INSERTs into it merged. unique_checks and foreign_key_checks stay as the file
    // sets them. A file that ends early (a lost connection, a stop by error) keeps none of its
    // uncommitted rows: the server, or the session's reset after the file, rolls them back.
    //
    // Not so for a file that turns unique_checks off (other tools' dumps, which turn
    // foreign_key_checks off as well): InnoDB then loads an empty table in one piece inside a
    // transaction, and a refused statement takes back every row the transaction sent to that
    // table, not only its own. Such a file runs with auto-commit, as the stock client runs it.
    dump.MergeInserts = true;
    if (!hooks_.connection) throw DatabaseError("Connection is not defined");
    const sqlscript::ScriptScan scan = scanned ? *scanned : sqlscript::BaseDump::ScanFile(path);
    // Declared before the dump's script runs and gone after it: whatever ends the file, the
    // parts other connections hold are settled before the next file. A file in auto-commit has
    // no transaction to deal its rows into: it stays on this connection.
    std::unique_ptr<sqlscript::RowDealer> dealer;
    if (hooks_.dealerFor && !scan.setsUniqueChecks) dealer = hooks_.dealerFor(*hooks_.connection, path);
    dump.Dealer = dealer.get();
    hooks_.connection->execute(scan.setsUniqueChecks ? "SET autocommit=1" : "SET autocommit=0");
    dump.RestoreFromFile(path, &scan);
    hooks_.connection->execute("COMMIT");
}

}  // namespace dalmoset::restore
