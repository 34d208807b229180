// The document export: every document of the table "document" that carries bytes is written to
// its own file in the document folder, named id + "_" + cleaned name and dated with the
// document's creation date; files already carrying that date are left alone.
#pragma once

#include <QDateTime>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "backup_rules.h"
#include "db.h"
#include "dialogs.h"
#include "run_control.h"
#include "work_state.h"

namespace dalmoset::backup {

// The table that holds a document's bytes, from the two layout flags (shared with the import).
using dalmoset::DocumentTableFor;

enum class DocumentOrder { Id, Updated, Size, None };
// " ORDER BY" clause text as the export appends it: "ORDER BY " + key + order.
std::string DocumentOrderClause(DocumentOrder key, bool descending);

// A document's date and time as the server sends it ("YYYY-MM-DD HH:MM:SS[.ffffff]" or a plain
// date); invalid for empty, zero or unreadable texts.
QDateTime ParseDocumentDate(const std::string& text);

// The file name of an exported document: folder + id + "_" + the cleaned name.
std::string DocumentFilePath(const std::string& folder, int32_t id, const std::string& name);

// The export's record, in the document folder, of what each file was saved from (its byte count,
// and the document's size and update time then; kSavedDocumentsFileName, backup_rules.h): a
// document changed since, or a file that no longer holds what was saved, is written again even
// when its date looks right.

struct DocumentExportResult {
    int rows = 0;     // rows of the document list
    int changed = 0;  // files written (or attempted) in this run
    int failed = 0;   // documents whose bytes could not be written
    bool noFolder = false;
    bool stopped = false;     // a cancel ended the run before the last row
    bool listFailed = false;  // the document list could not be opened
    bool AnyFailure() const { return failed > 0 || noFolder || listFailed; }
};

class DocumentExport {
public:
    struct Hooks {
        db::Connection* connection = nullptr;
        Dialogs* dialogs = nullptr;  // nullptr: CurrentDialogs()
        // The document layout of the database the connection is on; none given: the company
        // link's as the export starts.
        struct Layout {
            bool hasDocumentBlob = false;
            bool hasDocumentBlob1 = false;
        };
        std::optional<Layout> layout;
        std::function<void(const std::string&)> log;
        // Bar shown with this maximum, the button reads "Cancel".
        std::function<void(int)> started;
        // Bar position and the progress text, redrawn at once.
        std::function<void(int row, const std::string& text)> progress;
        // Button back to "Start saving documents", bar hidden, progress text "...".
        std::function<void()> finished;
        // Each document with bytes: written in this run (saved or not, with the reason), or
        // left alone as up to date.
        std::function<void(int32_t id, const std::string& path, bool written, bool saved, const std::string& error)>
            documentDone;
    };

    // stop is read before each document: once asked for, the run ends after the document under
    // way. The owner resets it before a run.
    DocumentExport(Hooks hooks, StopToken& stop);

    // The export run. Errors while listing the documents reach the caller (the window shows
    // them); a document that cannot be written is logged, counted and the run goes on.
    DocumentExportResult Run(const std::string& folder, DocumentOrder order, bool descending);

    // Writes one document's bytes to path and dates the file. The bytes are fetched alone and
    // streamed in pieces, so memory stays flat whatever the document's size; they go to a new
    // owner-only file beside path, which replaces path only once it is complete, synced and
    // dated, so a failed write leaves the previous file as it was and no cut one. Never throws:
    // false with the reason in error; bytes (when given) gets the number written.
    bool SaveDocumentToDisc(int32_t id, const std::string& path, uint32_t fileDate, std::string* error = nullptr,
                            uint64_t* bytes = nullptr);

    // Bytes fetched per query; tests lower it to exercise the pieces.
    void SetChunkSize(size_t bytes) { chunkSize_ = bytes; }

private:
    Dialogs& dialogs() const;
    std::string TableFor(int32_t id) const;
    void Log(const std::string& text) const;
    uint64_t WriteDocumentBytes(int32_t id, const std::string& path, uint32_t fileDate);
    // The number of bytes the document holds; none when that cannot be read.
    std::optional<uint64_t> StoredLength(int32_t id);
    uint32_t RepairCreationDate(int32_t id, const std::string& updated);

    Hooks hooks_;
    StopToken& stop_;
    size_t chunkSize_ = 8u << 20;
};

}  // namespace dalmoset::backup
