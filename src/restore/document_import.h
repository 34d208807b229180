// The document import: the way back for the files that the document export writes. Every file
// of the document folder named <id>_<name> puts its bytes back into `document_data` of the row
// with that id, in the table that holds the bytes of that id. It never creates or deletes a
// row; it only writes bytes that are missing or differ from the file's, and only when the file
// is not older than the row's last change (`updated`): a row changed after the file was made
// keeps its bytes. It works on the company
// connection, and reads the document list through the rights-aware open: a user who may not
// write the documents imports nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "backup_rules.h"
#include "db.h"
#include "dialogs.h"

namespace dalmoset::restore {

// Which table holds a document's bytes: the export's rule.
using dalmoset::DocumentTableFor;

// "<id>_<rest>" with a decimal id of at most nine digits (no sign) and a non-empty rest.
struct DocumentFileName {
    int64_t id = 0;
    std::string rest;
};
std::optional<DocumentFileName> ParseDocumentFileName(const std::string& fileName);

// Whether the rest of a file name is what the export makes of the document's name: the
// cleaned name, or "FIL_" + a time stamp when cleaning leaves nothing. A document whose name
// changed after the export left a file under its old name; that file is not this document's.
bool RestMatchesDocumentName(const std::string& rest, const std::string& documentName);

struct DocumentImportCounts {
    int files = 0;      // files looked at
    int written = 0;    // rows whose bytes were replaced
    int unchanged = 0;  // rows that already held the file's bytes
    int kept = 0;       // rows changed after their file was made: left as they are
    int skipped = 0;    // files that belong to no document with data
    int failed = 0;     // files or rows that could not be read or written
    bool stopped = false;
    bool refused = false;  // no folder, or no right to write the documents
    bool AnyFailure() const { return failed > 0 || refused; }
};

std::string DescribeImportCounts(const DocumentImportCounts& counts);

class DocumentImport {
public:
    struct Hooks {
        Dialogs* dialogs = nullptr;  // nullptr: CurrentDialogs()
        // Where the bytes are written; nullptr: the company connection. The document list is
        // read through the rights-aware open, which works on the company connection.
        db::Connection* connection = nullptr;
        std::function<void(const std::string&)> log;
        std::function<void()> processOneEvent;
        std::function<void(int)> started;  // the bar's maximum
        std::function<void(int)> position;
        std::function<void()> finished;
    };

    // stopped is the program-wide toggle: false while an import runs, true at its end and as
    // soon as a stop is asked for.
    DocumentImport(Hooks hooks, bool& stopped);

    // Imports the files of folder (a folder text ending with a separator, or without one).
    DocumentImportCounts Run(const std::string& folder, bool hasDocumentBlob, bool hasDocumentBlob1);

private:
    Dialogs& dialogs() const;
    void Log(const std::string& text) const;

    Hooks hooks_;
    bool& stopped_;
};

}  // namespace dalmoset::restore
