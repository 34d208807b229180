#include "unattended_backup.h"

#include <cstdio>

#include "backup_session.h"
#include "company_connection.h"
#include "dialogs.h"
#include "logon.h"
#include "program_log.h"
#include "signin_state.h"
#include "unattended_signin.h"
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

int RunUnattendedBackup(Dialogs* dialogs) {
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

    ConsoleView view;
    BackupSession session(CompanyConnection(), view, answers);
    // A scheduled job must not lose the remaining tables to one bad table.
    session.continueAfterTableError = true;
    session.AfterSignIn();
    if (TerminationRequested()) {
        WriteLog("ERROR: Unattended backup: the user is no active administrator of this database");
        return kUnattendedRefused;
    }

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
    return t.AnyFailure() ? kUnattendedFailures : kUnattendedOk;
}

}  // namespace dalmoset::backup
