#include "unattended_backup.h"

#include <cstdio>

#include "backup_session.h"
#include "company_connection.h"
#include "dialogs.h"
#include "logon.h"
#include "program_log.h"
#include "run_report.h"
#include "signin_state.h"
#include "work_state.h"

namespace dalmoset::backup {

namespace {

// The unattended run has no window: its run log goes to standard output as it is written.
class ConsoleView : public BackupView {
public:
    void LogAppended(const std::string& line) override {
        std::fprintf(stdout, "%s\n", line.c_str());
        std::fflush(stdout);
    }
};

}  // namespace

int RunUnattendedBackup(Dialogs* dialogs, RunSummary* summary) {
    Dialogs& answers = dialogs ? *dialogs : CurrentDialogs();
    // The run's dialogs answer for everything it calls; the previous ones come back afterwards.
    ScopedDialogs scoped(answers);

    if (Work().ConnectionState != 1) {
        // Whether the users row was found is not consulted here, as in the window: the
        // administrator check below refuses a user without rights.
        UnattendedSignIn(&answers);
        if (TerminationRequested()) return kUnattendedRefused;
        if (Work().ConnectionState != 1 || !CompanyConnection().connected()) {
            WriteLog("ERROR: Unattended backup: no connection to the company database");
            std::fprintf(stderr, "dalmoset-backup: no connection to the company database\n");
            return kUnattendedNoConnection;
        }
    }

    ConsoleView view;
    BackupSession session(CompanyConnection(), view, answers);
    // A scheduled job must not lose the remaining tables to one bad table.
    session.continueAfterTableError = true;
    session.AfterSignIn();
    if (TerminationRequested()) return kUnattendedRefused;

    session.BackupSQL();
    if (Work().HasTable("document")) {
        session.SaveDocuments();
    } else {
        session.Log("No table document in this database: no documents to save.");
    }
    // Kept like the window's runs, so the job leaves its record beside the backups.
    session.SaveLog(session.LogFileName());

    const BackupTally& t = session.tally;
    WriteLog("Unattended backup: " + std::to_string(t.tablesWritten) + " tables written, " +
             std::to_string(t.tablesFailed) + " failed; " + std::to_string(t.documentsChanged) +
             " documents written, " + std::to_string(t.documentsFailed) + " failed");
    if (summary) {
        summary->database = CompanyConnection().params().database;
        summary->tablesOk = t.tablesWritten;
        summary->tablesFailed = t.tablesFailed;
        summary->documentsOk = t.documentsChanged - t.documentsFailed;
        summary->documentsFailed = t.documentsFailed;
        summary->bytes = t.bytesWritten;
        summary->verdict = "backup: " + std::to_string(t.tablesWritten) + " tables written, " +
                           std::to_string(t.tablesFailed) + " failed; " + std::to_string(summary->documentsOk) +
                           " documents written, " + std::to_string(t.documentsFailed) + " failed" +
                           (t.otherFailures > 0 ? "; " + std::to_string(t.otherFailures) + " other failures" : "");
    }
    return t.AnyFailure() ? kUnattendedFailures : kUnattendedOk;
}

}  // namespace dalmoset::backup
