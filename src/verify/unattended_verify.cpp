#include "unattended_verify.h"

#include <algorithm>
#include <cstdio>

#include "backup_rules.h"
#include "backup_session.h"
#include "company_connection.h"
#include "dialogs.h"
#include "generations.h"
#include "logon.h"
#include "program_log.h"
#include "run_control.h"
#include "run_lock.h"
#include "run_report.h"
#include "settings_store.h"
#include "signin_state.h"
#include "translation.h"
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
            if (signIn.serverAnswered)
                WriteLog(Tr("verify", "ERROR: Verify: the server %1 refused the sign-in: %2")
                             .arg(Work().ServerHost)
                             .arg(signIn.reason));
            else
                WriteLog(Tr("verify", "ERROR: Verify: no connection to the company database") +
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
        WriteLog(Tr("verify", "ERROR: Verify: settings file %1: %2").arg(IniFileName()).arg(mixed));
        if (summary) summary->verdict = "verify: not run: " + mixed;
        return kExitSettings;
    }
    // A backup writing the folders meanwhile would show as differences that are none.
    FolderLocks locks;
    if (const std::string refusal = locks.TakeAll({session.sqlFolder, session.documentFolder}); !refusal.empty()) {
        WriteLog(Tr("verify", "ERROR: Verify: %1; this run ends without touching it").arg(refusal));
        if (summary) summary->verdict = "verify: not run: " + refusal;
        return kVerifyCouldNotRun;
    }

    // A scheduler's stop ends the check after the step under way.
    StopToken stop;
    stop.Follow(ProcessStop());
    VerifyRun::Hooks hooks;
    hooks.dialogs = &answers;
    hooks.log = Console;
    std::string checkedFolder = session.sqlFolder;
    std::string generationFolder;
    if (!options.generation.empty()) {
        const std::string history = HistoryFolder(session.sqlFolder);
        const std::vector<GenerationInfo> generations = ListGenerations(history);
        auto it = std::find_if(generations.begin(), generations.end(),
                               [&](const GenerationInfo& g) { return g.name == options.generation; });
        std::string refusal;
        if (it == generations.end()) refusal = "there is no generation " + options.generation + " in " + history;
        else if (!it->manifest) refusal = "the generation " + options.generation + " cannot be checked: " + it->damage;
        if (!refusal.empty()) {
            Console(Tr("verify", "ERROR: Verify: %1").arg(refusal));
            Print("verify: not done: " + refusal);
            if (summary) summary->verdict = "verify: not done: " + refusal;
            return kVerifyCouldNotRun;
        }
        // A damaged one is checked all the same: the check names what differs.
        checkedFolder = generationFolder = it->folder;
    }
    VerifyResult result =
        VerifyRun(hooks, stop).Run(CompanyConnection().params(), checkedFolder, session.documentFolder, options);
    if (!generationFolder.empty() && result.AllEqual()) {
        std::string error;
        if (MarkGenerationVerified(generationFolder, result.Verdict(), &error))
            Console(Tr("verify", "Generation %1 is marked as verified").arg(options.generation));
        else Console(Tr("verify", "WARNING: Verify: the generation could not be marked as verified: %1").arg(error));
    }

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
        for (const std::string& line : result.Lines(true, true)) summary->details.push_back(line);
    }
    return result.ExitCode();
}

int RunGenerationsList(Dialogs* dialogs, const std::vector<std::string>& args, RunSummary* summary) {
    Dialogs& answers = dialogs ? *dialogs : CurrentDialogs();
    ScopedDialogs scoped(answers);
    std::string sqlFolder;
    for (size_t i = 2; i < args.size(); ++i) {
        if (args[i] == "--sql-folder" && i + 1 < args.size())
            sqlFolder = WithTrailingSeparator(ExpandFileName(args[i + 1]));
        else if (args[i].rfind("--sql-folder=", 0) == 0)
            sqlFolder = WithTrailingSeparator(ExpandFileName(args[i].substr(13)));
    }
    if (sqlFolder.empty()) {
        // The folder as the unattended backup finds it, which needs its sign-in.
        if (!CompanyLink().Connected()) {
            UnattendedSignIn(&answers);
            if (TerminationRequested()) return 3;
            if (!CompanyLink().Connected() || !CompanyConnection().connected()) {
                WriteLog(Tr("verify", "ERROR: Generations: no connection to the company database"));
                return 2;
            }
        }
        backup::BackupView noView;
        const RunContext context = CompanyRunContext();
        backup::BackupSession session(
            RunContext{context.connection, context.settings, context.work, answers, context.programLog}, noView);
        session.AfterUnattendedSignIn();
        if (TerminationRequested()) return 3;
        sqlFolder = session.sqlFolder;
        if (summary) summary->database = CompanyConnection().params().database;
    }
    if (sqlFolder.empty()) {
        WriteLog(Tr("verify", "ERROR: Generations: settings file %1 names no SQL folder").arg(IniFileName()));
        return kExitSettings;
    }
    const std::string history = HistoryFolder(sqlFolder);
    const std::vector<GenerationInfo> list = ListGenerations(history);
    Print(Tr("verify", "Generations in %1:").arg(history));
    int damaged = 0;
    uint64_t total = 0;
    for (const GenerationInfo& g : list) {
        // The columns line up; the words around the numbers are the locale's.
        char name[64], started[64], tables[16], bytes[32];
        std::snprintf(name, sizeof name, "%-28s", g.name.c_str());
        std::snprintf(started, sizeof started, "%-24s", g.manifest ? g.manifest->started.c_str() : "?");
        std::snprintf(tables, sizeof tables, "%4d", g.tables);
        std::snprintf(bytes, sizeof bytes, "%12llu", static_cast<unsigned long long>(g.bytes));
        const std::string state = g.damaged    ? Tr("verify", "DAMAGED: %1").arg(g.damage).str()
                                  : g.verified ? Tr("verify", "verified").str()
                                               : Tr("verify", "not verified").str();
        Print(Tr("verify", "%1 %2 %3 tables %4 bytes (%5 own)  %6")
                  .arg(name)
                  .arg(started)
                  .arg(tables)
                  .arg(bytes)
                  .arg(g.ownBytes)
                  .arg(state));
        if (g.damaged) ++damaged;
        total += g.ownBytes;
    }
    Print(Tr("verify", "%1 generations, %2 damaged").arg(list.size()).arg(damaged));
    if (summary) {
        summary->tablesOk = static_cast<int>(list.size()) - damaged;
        summary->tablesFailed = damaged;
        summary->bytes = total;
        summary->verdict = "generations: " + std::to_string(list.size()) + " in " + history + ", " +
                           std::to_string(damaged) + " damaged";
    }
    // A damaged generation is worth a failed exit, so a scheduled listing tells of it.
    return damaged > 0 ? kExitFailures : kExitOk;
}

}  // namespace dalmoset::verify
