#include "unattended_backup.h"

#include <unistd.h>

#include <cstdio>

#include "backup_layout.h"
#include "backup_rules.h"
#include "backup_session.h"
#include "company_connection.h"
#include "dialogs.h"
#include "logon.h"
#include "parallel_backup.h"
#include "program_log.h"
#include "run_control.h"
#include "run_lock.h"
#include "run_report.h"
#include "settings_store.h"
#include "signin_state.h"
#include "terminal_progress.h"
#include "translation.h"
#include "unattended_dialogs.h"
#include "unattended_signin.h"
#include "work_state.h"

namespace dalmoset::backup {

namespace {

// The unattended run has no window: its run log goes to standard output as it is written, and
// standard error shows the table under way (a live line on a terminal).
class ConsoleView : public BackupView {
public:
    explicit ConsoleView(db::Connection& connection) : connection_(connection) {}
    void Logged(const std::string& line) override {
        progress_.ClearLine();
        PrintRunLogLine(line);
    }
    void BackupRunning(bool running, int tables) override {
        if (running) progress_.RunStarted(tables);
    }
    void UnitStarted(const std::string& table) override { progress_.Start(table, EstimateTable(connection_, table)); }
    void TableStartedEstimated(const std::string& table, uint64_t rows, uint64_t bytes) override {
        progress_.Start(table, TableEstimate{rows, bytes});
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
        if (signIn.serverAnswered)
            WriteLog(Tr("backup", "ERROR: Unattended backup: the server %1 refused the sign-in: %2")
                         .arg(Work().ServerHost)
                         .arg(signIn.reason));
        else
            WriteLog(Tr("backup", "ERROR: Unattended backup: no connection to the company database") +
                     (signIn.reason.empty() ? std::string() : ": " + signIn.reason));
        return kUnattendedNoConnection;
    }
    if (signIn.outcome == SignInOutcome::Refused) {
        WriteLog(Tr("backup", "ERROR: Unattended backup: the sign-in was refused"));
        return kUnattendedRefused;
    }

    ConsoleView view(CompanyConnection());
    RunContext context = CompanyRunContext();
    BackupSession session(RunContext{context.connection, context.settings, context.work, answers, context.programLog},
                          view);
    // A scheduler's stop ends the job after the table or document under way, with its log.
    for (StopToken* token : {&session.tableStop, &session.documentStop, &session.runStop}) token->Follow(ProcessStop());
    // A scheduled job must not lose the remaining tables to one bad table.
    session.continueAfterTableError = true;
    session.connections = ConfiguredConnections();
    if (const int asked = ReadInteger(kSqlThreadsKey); asked > session.connections)
        session.Log(Tr("backup", "WARNING: %1=%2 is more than %3 connections: the run uses at most %4")
                        .arg(kSqlThreadsKey)
                        .arg(asked)
                        .arg(kMaxConnections)
                        .arg(session.connections));
    // The job backs up what its settings name: the database it signs in to, with its ticks,
    // unless an administrator has asked for every database.
    session.AfterUnattendedSignIn();
    if (TerminationRequested()) {
        WriteLog(Tr("backup", "ERROR: Unattended backup: the user is no active administrator of this database"));
        return kUnattendedRefused;
    }

    // A run that all databases share holds their root too, so two such runs never interleave.
    FolderLocks runLocks;
    const bool allDatabases = session.IsAdministrator && ReadBool(kUnattendedAllDatabasesKey);
    if (allDatabases) {
        if (const std::string refusal = runLocks.Take(ReadString(kStartFolderKey)); !refusal.empty()) {
            WriteLog(Tr("backup", "ERROR: Unattended backup: %1; this run ends without touching it").arg(refusal));
            if (summary) summary->verdict = "backup: not run: " + refusal;
            return kUnattendedFailures;
        }
    }

    // Before anything is written: the folders must be usable, apart, and no other run's. Returns
    // the exit code of a refusal, 0 when the database may be backed up.
    auto refuseDatabase = [&session, summary](FolderLocks& locks) {
        const std::string database = CompanyConnection().params().database;
        auto refuse = [&](int code, const std::string& why) {
            WriteLog(Tr("backup", "ERROR: Unattended backup of %1: %2").arg(database).arg(why));
            if (summary) summary->details.push_back(why);
            return code;
        };
        if (session.sqlFolder.empty())
            return refuse(kUnattendedSettings, "settings file " + IniFileName() + " names no SQL folder: [" +
                                                   std::string(kStandardSection) + "] " + kSqlBackupFolderKey +
                                                   " (or, for administrators, " + kStartFolderKey + ") missing");
        if (const std::string mixed = MixedFoldersProblem(session.sqlFolder, session.documentFolder); !mixed.empty())
            return refuse(kUnattendedSettings, mixed);
        if (const std::string problem = FolderProblem(session.sqlFolder, true); !problem.empty())
            return refuse(kUnattendedFailures, "no table was backed up: the SQL folder cannot be used: " + problem);
        if (const std::string refusal = locks.TakeAll({session.sqlFolder, session.documentFolder}); !refusal.empty())
            return refuse(kUnattendedFailures, refusal + "; this run ends without touching it");
        return 0;
    };

    // One database: its tables, its documents, its generation, its run log beside the backups.
    auto runDatabase = [&session, summary] {
        const BackupTally before = session.tally;
        {
            // The tables and the documents after them are read from one snapshot of the database.
            BackupSession::ConsistentRead moment(session);
            session.BackupSQL();
            if (CompanyLink().HasTable("document")) {
                session.SaveDocuments();
            } else {
                session.Log(Tr("backup", "No table document in this database: no documents to save."));
            }
        }
        const GenerationRun kept = session.KeepGeneration(session.tally.Since(before));
        if (summary) {
            if (!kept.generation.empty()) summary->generation = kept.generation;
            if (!kept.offsite.empty()) summary->offsite = kept.offsite;
            if (!kept.failure.empty()) summary->details.push_back(kept.failure);
        }
        session.LogSummary(before);
        session.SaveLog(session.LogFileName());
    };
    int refusedCode = 0;
    if (allDatabases) {
        const std::vector<std::string> list = session.databases;
        for (const std::string& database : list) {
            session.DatabaseChange(database);
            if (TerminationRequested()) return kUnattendedRefused;
            FolderLocks locks;
            if (const int code = refuseDatabase(locks); code != 0) {
                // The other databases are still backed up; the run tells of this one at its end.
                if (refusedCode == 0) refusedCode = code;
                continue;
            }
            runDatabase();
        }
    } else {
        FolderLocks locks;
        if (const int code = refuseDatabase(locks); code != 0) {
            if (summary) {
                summary->database = CompanyConnection().params().database;
                summary->verdict = "backup: not run: " + summary->details.back();
            }
            return code;
        }
        runDatabase();
    }

    const BackupTally& t = session.tally;
    WriteLog(Tr("backup", "Unattended backup: %1 tables written, %2 failed; %3 documents written, %4 failed")
                 .arg(t.tablesWritten)
                 .arg(t.tablesFailed)
                 .arg(t.documentsChanged)
                 .arg(t.documentsFailed));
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
    if (refusedCode != 0) return refusedCode;
    if (t.AnyFailure()) return kUnattendedFailures;
    // A nightly job that saved nothing must not look like one that saved everything.
    if (t.tablesWritten == 0 && !ProcessStop().Requested()) {
        const std::string how =
            "no table file was written: no table is ticked, or every table was skipped. Tick the tables in "
            "the backup window, or run \"dalmoset-backup login ... --all-tables\" (or set " +
            std::string(kAllTablesKey) + "=1 in " + IniFileName() + ")";
        WriteLog(Tr("backup", "ERROR: Unattended backup: %1").arg(how));
        if (summary) {
            summary->details.push_back(how);
            summary->verdict = "backup: nothing saved: " + how;
        }
        return kUnattendedFailures;
    }
    return kUnattendedOk;
}

}  // namespace dalmoset::backup
