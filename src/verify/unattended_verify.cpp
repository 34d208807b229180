#include "unattended_verify.h"

#include <algorithm>
#include <cstdio>

#include "backup_rules.h"
#include "backup_session.h"
#include "company_connection.h"
#include "dialogs.h"
#include "logon.h"
#include "program_log.h"
#include "run_control.h"
#include "run_lock.h"
#include "run_report.h"
#include "settings_store.h"
#include "signin_state.h"
#include "unattended_dialogs.h"
#include "unattended_signin.h"
#include "work_state.h"

namespace dalmoset::verify {

namespace {

void Print(const std::string& line) { PrintRunLogLine(line); }

// The check names its differences itself; the program log gets them too.
void Console(const std::string& line) {
    WriteLog(line);
    Print(line);
}

}  // namespace

int RunUnattendedVerify(Dialogs* dialogs, const VerifyOptions& options, RunSummary* summary) {
    Dialogs& answers = dialogs ? *dialogs : CurrentDialogs();
    ScopedDialogs scoped(answers);

    if (!CompanyLink().Connected()) {
        const UnattendedSignInResult signIn = SignInUnattended(answers);
        if (TerminationRequested()) return 3;
        if (signIn.outcome == SignInOutcome::NoConnection) {
            // On standard error through the log's echo, once, with the server's reason.
            WriteLog("ERROR: Verify: no connection to the company database" +
                     (signIn.reason.empty() ? std::string() : ": " + signIn.reason));
            return 2;
        }
    }

    // The folders come about exactly as for the unattended backup, so the check looks where it wrote.
    backup::BackupView noView;
    const RunContext context = CompanyRunContext();
    backup::BackupSession session(
        RunContext{context.connection, context.settings, context.work, answers, context.programLog}, noView);
    // The database and folders of the unattended backup, also for an administrator (whose window
    // would move to the server's first database).
    session.AfterUnattendedSignIn();
    if (TerminationRequested()) return 3;

    // The check replays the SQL folder: a document folder inside it would be replayed too.
    if (const std::string mixed = MixedFoldersProblem(session.sqlFolder, session.documentFolder); !mixed.empty()) {
        WriteLog("ERROR: Verify: settings file " + IniFileName() + ": " + mixed);
        if (summary) summary->verdict = "verify: not run: " + mixed;
        return kExitSettings;
    }
    // A backup writing the folders meanwhile would show as differences that are none.
    FolderLocks locks;
    if (const std::string refusal = locks.TakeAll({session.sqlFolder, session.documentFolder}); !refusal.empty()) {
        WriteLog("ERROR: Verify: " + refusal + "; this run ends without touching it");
        if (summary) summary->verdict = "verify: not run: " + refusal;
        return kVerifyCouldNotRun;
    }

    // A scheduler's stop ends the check after the step under way.
    StopToken stop;
    stop.Follow(ProcessStop());
    VerifyRun::Hooks hooks;
    hooks.dialogs = &answers;
    hooks.log = Console;
    VerifyResult result =
        VerifyRun(hooks, stop).Run(CompanyConnection().params(), session.sqlFolder, session.documentFolder, options);

    for (const std::string& line : result.Lines()) Print(line);
    Print(result.Verdict());
    if (summary) {
        summary->database = result.database.empty() ? CompanyConnection().params().database : result.database;
        // A check that could not be made has proven nothing, whatever it had looked at by then; a
        // table the check never reached is neither equal nor different.
        const int tablesEqual = result.ran ? result.TablesEqual() : 0;
        const int documentsEqual = result.ran ? result.DocumentsEqual() : 0;
        summary->tablesOk = tablesEqual;
        summary->tablesFailed = result.ran
                                    ? static_cast<int>(std::count_if(
                                          result.tables.begin(), result.tables.end(),
                                          [](const VerifyItem& t) { return !t.equal && t.detail != kNotChecked; }))
                                    : 0;
        summary->documentsOk = documentsEqual;
        summary->documentsFailed = result.ran ? static_cast<int>(result.documents.size()) - documentsEqual : 0;
        summary->bytes = result.bytesChecked;
        summary->verdict = result.Verdict();
        for (const std::string& line : result.Lines())
            if (line.find("DIFFERENT") != std::string::npos) summary->details.push_back(line);
    }
    return result.ExitCode();
}

}  // namespace dalmoset::verify
