#include "unattended_backup.h"

#include <unistd.h>

#include <cstdio>

#include "backup_layout.h"
#include "backup_session.h"
#include "company_connection.h"
#include "dialogs.h"
#include "logon.h"
#include "parallel_backup.h"
#include "program_log.h"
#include "run_control.h"
#include "run_report.h"
#include "settings_store.h"
#include "signin_state.h"
#include "terminal_progress.h"
#include "unattended_signin.h"
#include "work_state.h"

namespace dalmoset::backup {

namespace {

// The unattended run has no window: its run log goes to standard output as it is written, and
// on a terminal a live line shows the table under way.
class ConsoleView : public BackupView {
public:
    explicit ConsoleView(db::Connection& connection) : connection_(connection) {}
    void Logged(const std::string& line) override {
        progress_.ClearLine();
        std::fprintf(stdout, "%s\n", line.c_str());
        std::fflush(stdout);
    }
    void UnitStarted(const std::string& table) override {
        if (progress_.Active()) progress_.Start(table, EstimateTable(connection_, table));
    }
    void TableStartedEstimated(const std::string& table, uint64_t rows, uint64_t bytes) override {
        if (progress_.Active()) progress_.Start(table, TableEstimate{rows, bytes});
    }
    void UnitProgress(uint64_t rows, uint64_t bytes) override { progress_.Rows(rows, bytes); }
    void UnitEnded(const std::string& /*table*/, bool ok) override { progress_.End(ok); }

private:
    db::Connection& connection_;
    TerminalProgress progress_{stderr, STDERR_FILENO};
};

}  // namespace

int RunUnattendedBackup(Dialogs* dialogs, RunSummary* summary) {
    Dialogs& answers = dialogs ? *dialogs : CurrentDialogs();
    // The run's dialogs answer for everything it calls; the previous ones come back afterwards.
    ScopedDialogs scoped(answers);

    // Whether the users row was found is not consulted here, as in the window: the
    // administrator check below refuses a user without rights.
    const UnattendedSignInResult signIn = SignInUnattended(answers);
    if (signIn.outcome == SignInOutcome::NoConnection) {
        WriteLog("ERROR: Unattended backup: no connection to the company database" +
                 (signIn.reason.empty() ? std::string() : ": " + signIn.reason));
        return kUnattendedNoConnection;
    }
    if (signIn.outcome == SignInOutcome::Refused) {
        WriteLog("ERROR: Unattended backup: the sign-in was refused");
        return kUnattendedRefused;
    }

    ConsoleView view(CompanyConnection());
    RunContext context = CompanyRunContext();
    BackupSession session(RunContext{context.connection, context.settings, context.work, answers, context.programLog},
                          view);
    // A scheduler's stop ends the job after the table or document under way, with its log.
    StopRelay relay([&session] {
        session.tableStop.Request();
        session.documentStop.Request();
        session.runStop.Request();
    });
    // A scheduled job must not lose the remaining tables to one bad table.
    session.continueAfterTableError = true;
    session.connections = ConfiguredConnections();
    // The job backs up what its settings name: the database it signs in to, with its ticks,
    // unless an administrator has asked for every database.
    session.AfterUnattendedSignIn();
    if (TerminationRequested()) {
        WriteLog("ERROR: Unattended backup: the user is no active administrator of this database");
        return kUnattendedRefused;
    }

    // One database: its tables, its documents, its run log beside the backups.
    auto runDatabase = [&session] {
        const BackupTally before = session.tally;
        {
            // The tables and the documents after them are read from one snapshot of the database.
            BackupSession::ConsistentRead moment(session);
            session.BackupSQL();
            if (Work().HasTable("document")) {
                session.SaveDocuments();
            } else {
                session.Log("No table document in this database: no documents to save.");
            }
        }
        session.LogSummary(before);
        session.SaveLog(session.LogFileName());
    };
    if (session.IsAdministrator && ReadBool(kUnattendedAllDatabasesKey)) {
        const std::vector<std::string> list = session.databases;
        for (const std::string& database : list) {
            session.DatabaseChange(database);
            if (TerminationRequested()) return kUnattendedRefused;
            runDatabase();
        }
    } else {
        runDatabase();
    }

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
