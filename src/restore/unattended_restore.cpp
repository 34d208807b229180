#include "unattended_restore.h"

#include <QFileInfo>
#include <QString>
#include <algorithm>
#include <cstdio>
#include <iostream>

#include "backup_rules.h"
#include "common_services.h"
#include "company_connection.h"
#include "compressed_file.h"
#include "dialogs.h"
#include "dump_names.h"
#include "generations.h"
#include "logon.h"
#include "platform.h"
#include "program_log.h"
#include "restore_rules.h"
#include "restore_run.h"
#include "restore_session.h"
#include "run_control.h"
#include "run_lock.h"
#include "run_report.h"
#include "settings_store.h"
#include "signin_state.h"
#include "translation.h"
#include "unattended_dialogs.h"
#include "unattended_signin.h"
#include "user_information.h"
#include "work_state.h"

namespace dalmoset::restore {

namespace {

// Each line of the run goes to the program log and, as it happens, to standard output.
void RunLog(const std::string& line) {
    WriteLog(line);
    PrintRunLogLine(line);
}

// What a restore would do, in the order it would do it, and nothing done.
int DryRunListing(const RestoreSelection& selection, const std::string& folder, const std::string& documentFolder,
                  const std::string& database, const std::string& host, const RestoreTarget& target,
                  RunSummary* summary) {
    if (target.missing)
        RunLog(Tr("restore", "The database %1 does not exist on %2: a restore would make it").arg(database).arg(host));
    else if (target.heldTables)
        RunLog(Tr("restore", "A restore would replace tables of %1 on %2").arg(database).arg(host));
    // The tables first, then the routines and last the events, as the run replays them; scripts
    // of other programs run in name order.
    std::vector<std::string> order;
    for (const RestoreSelection::File& f : selection.files) {
        const bool object = f.stem == sqlscript::kRoutinesFileStem || f.stem == sqlscript::kEventsFileStem;
        if (f.ticked && (selection.foreignScripts || !object)) order.push_back(f.stem);
    }
    if (!selection.foreignScripts)
        for (const std::string_view object : {sqlscript::kRoutinesFileStem, sqlscript::kEventsFileStem})
            for (const RestoreSelection::File& f : selection.files)
                if (f.ticked && f.stem == object) order.push_back(f.stem);
    for (const std::string& stem : order)
        RunLog(Tr("restore", "would replay %1 into %2 (%3)")
                   .arg(SqlFilePath(folder, stem))
                   .arg(database)
                   .arg(EntryDisplayName(stem)));
    const int files = static_cast<int>(order.size());
    if (ReadBool(kContinueBlobKey) && !documentFolder.empty())
        RunLog(Tr("restore", "would import the documents of %1 into %2").arg(documentFolder).arg(database));
    RunLog(Tr("restore", "Dry run: %1 files would be replayed into %2 on %3; nothing was changed")
               .arg(files)
               .arg(database)
               .arg(host));
    if (summary) {
        summary->database = database;
        summary->verdict = "restore: dry run: " + std::to_string(files) + " files would be replayed into " + database;
    }
    // Files the manifest lists that are missing would fail the real run: the dry run says so too.
    return selection.missing.empty() ? kRestoreOk : kRestoreFailures;
}

}  // namespace

OverwriteStep BeforeOverwrite(bool intoSignInDatabase, bool heldTables, bool yes, bool onTerminal) {
    // A database made by this run, or one with no tables yet, has nothing to lose.
    return intoSignInDatabase && heldTables && !yes && onTerminal ? OverwriteStep::Ask : OverwriteStep::Go;
}

bool AskOnTerminal(const std::string& question) {
    std::fprintf(stderr, "%s [y/N] ", question.c_str());
    std::fflush(stderr);
    std::string line;
    if (!std::getline(std::cin, line)) return false;
    QString answer = QString::fromStdString(line).trimmed().toLower();
    return answer == "y" || answer == "yes";
}

int RunUnattendedRestore(Dialogs* dialogs, RunSummary* summary) {
    return RunUnattendedRestore(dialogs, summary, RestoreOptions{});
}

int RunUnattendedRestore(Dialogs* dialogs, RunSummary* summary, const RestoreOptions& options) {
    Dialogs& answers = dialogs ? *dialogs : CurrentDialogs();
    ScopedDialogs scope(answers);

    // A dry run only reads: not even the sign-in is recorded in the users row.
    SignIn().RecordSignIn = !options.dryRun;
    const GivenAccount account{options.server, options.into, options.user, options.password, options.socket};
    const RestoreSignInResult signIn =
        SignInForRestore(answers, options.into, options.server.empty() ? nullptr : &account, !options.dryRun);
    if (signIn.outcome == SignInOutcome::NoConnection) {
        WriteLog(Tr("restore", "ERROR: Unattended restore: %1")
                     .arg(!signIn.failure.empty() ? signIn.failure
                          : signIn.serverAnswered
                              ? Tr("restore", "the server %1 refused the sign-in: %2")
                                    .arg(Work().ServerHost)
                                    .arg(signIn.reason)
                                    .str()
                              : Tr("restore", "no connection to the company database") +
                                    (signIn.reason.empty() ? std::string() : ": " + signIn.reason)));
        return kRestoreNoConnection;
    }
    // Restoring replaces whole tables: only administrators may do it, as in the window.
    if (signIn.outcome == SignInOutcome::Refused) {
        const std::string who = Work().LoginEmail.empty() ? Work().ServerUser : Work().LoginEmail;
        WriteLog(
            Tr("restore", "ERROR: Unattended restore: %1")
                .arg(
                    !signIn.failure.empty()
                        ? signIn.failure
                        : Tr("restore", "the user %1 is not an active administrator of this database").arg(who).str()));
        return kRestoreRefused;
    }

    WorkState& w = Work();
    const std::string database = signIn.target.missing ? signIn.target.database : CurrentCompanyDatabase();
    if (signIn.target.created) RunLog("Created the database " + database + " on " + w.ServerHost);
    ChangeCompanyLink([](CompanyLinkState& l) { l.DocumentLayoutFromTables(); });

    const std::string folder = options.sqlFolder.empty() ? ReadString(kSqlFolderKey)
                                                         : WithTrailingSeparator(ExpandFileName(options.sqlFolder));
    if (folder.empty()) {
        WriteLog("ERROR: settings file " + IniFileName() + " has no SQL folder: [" + std::string(kStandardSection) +
                 "] " + kSqlFolderKey + " missing");
        return kRestoreSettings;
    }
    const std::string documentFolder = ReadString(kDocumentFolderKey);
    // A document folder inside the SQL folder (or the same) would have its documents replayed as SQL.
    if (const std::string mixed = MixedFoldersProblem(folder, documentFolder); !mixed.empty()) {
        WriteLog("ERROR: Unattended restore: settings file " + IniFileName() + ": " + mixed);
        if (summary) summary->verdict = "restore: not run: " + mixed;
        return kRestoreSettings;
    }
    if (const std::string problem = FolderProblem(folder, false); !problem.empty()) {
        WriteLog("ERROR: Unattended restore: nothing was restored: the SQL folder cannot be used: " + problem);
        if (summary) summary->verdict = "restore: not run: " + problem;
        return kRestoreFailures;
    }
    // One run at a time on the folders: a backup writing them meanwhile would mix two moments. A
    // dry run writes nothing, not even a lock.
    FolderLocks locks;
    if (const std::string refusal = options.dryRun ? std::string() : locks.TakeAll({folder, documentFolder});
        !refusal.empty()) {
        WriteLog("ERROR: Unattended restore: " + refusal + "; this run ends without touching it");
        if (summary) summary->verdict = "restore: not run: " + refusal;
        return kRestoreFailures;
    }
    // The session works on what it is handed; its lines go to the log and to standard output.
    class PrintingView : public RestoreView {
    public:
        void Logged(const std::string& line) override { PrintRunLogLine(line); }
    } view;
    const RunContext company = CompanyRunContext();
    RestoreSession session(RunContext{company.connection, company.settings, company.work, answers,
                                      [](const std::string& line) { WriteLog(line); }},
                           view);
    // A scheduler's stop ends the job after the file or document under way, with its log.
    session.FollowStop(ProcessStop());
    // From a generation of the history: its compressed files, read through the same engine.
    std::string replayFolder = folder;
    if (!options.generation.empty()) {
        const std::string history = HistoryFolder(folder);
        const std::vector<GenerationInfo> generations = ListGenerations(history);
        auto it = std::find_if(generations.begin(), generations.end(),
                               [&](const GenerationInfo& g) { return g.name == options.generation; });
        std::string refusal;
        if (it == generations.end())
            refusal = "there is no generation " + options.generation + " in " + history +
                      " (\"dalmoset-backup generations\" lists them)";
        else if (it->damaged) refusal = "the generation " + options.generation + " is damaged: " + it->damage;
        if (!refusal.empty()) {
            WriteLog("ERROR: Unattended restore: nothing was restored: " + refusal);
            if (summary) summary->verdict = "restore: not run: " + refusal;
            return kRestoreFailures;
        }
        replayFolder = it->folder;
        session.generation = it->name;
    }
    session.sqlFolder = folder;
    session.documentFolder = documentFolder;
    session.stopOnFileError = false;  // a drill must see every file that fails, not the first
    session.connections = ConfiguredConnections();
    if (const int asked = ReadInteger(kSqlThreadsKey); asked > session.connections)
        RunLog("WARNING: " + std::string(kSqlThreadsKey) + "=" + std::to_string(asked) + " is more than " +
               std::to_string(kMaxConnections) + " connections: the run uses at most " +
               std::to_string(session.connections));
    if (session.connections > 1) {
        std::string note;
        session.connections = ConnectionsForRun(company.connection, session.connections, &note);
        if (!note.empty()) RunLog("WARNING: Fewer connections: " + note);
    }
    session.allFiles = options.allFiles;
    const RestoreSelection selection = session.ReadSqlFolder(true, "ERROR: ");
    for (const std::string& line : selection.warnings) RunLog("WARNING: " + line);
    for (const std::string& line : selection.missing) RunLog("ERROR: " + line);
    std::vector<std::string> replayed;
    for (const RestoreSelection::File& f : selection.files)
        if (f.ticked) replayed.push_back(f.stem);
    RunLog(Tr("restore", "Unattended restore of %1 files from %2 into %3 on %4")
               .arg(replayed.size())
               .arg(replayFolder)
               .arg(database)
               .arg(company.connection.host()));
    if (selection.foreignScripts)
        RunLog(
            "No file of this folder was written by this program and it holds no backup manifest: the scripts "
            "are replayed one after another in name order, on one connection");
    if (options.dryRun)
        return DryRunListing(selection, folder, documentFolder, database, company.connection.host(), signIn.target,
                             summary);

    if (BeforeOverwrite(signIn.target.isSignInDatabase, signIn.target.heldTables, options.yes, options.onTerminal) ==
        OverwriteStep::Ask) {
        const std::string question = "Replace the tables of the database " + database + " on " +
                                     company.connection.host() + " with the " + std::to_string(replayed.size()) +
                                     " files of " + replayFolder + "?";
        if (!options.ask || !options.ask(question)) {
            WriteLog("ERROR: Unattended restore: not started: replacing the tables of " + database +
                     " was not confirmed (--yes confirms beforehand)");
            return kRestoreFailures;
        }
    }

    RestoreCounts counts = session.RestoreTicked();
    // A file of the backup that is not there is a table this run could not restore.
    counts.filesFailed += static_cast<int>(selection.missing.size());
    bool failed = counts.AnyFailure();

    if (!counts.connectionLost && ReadBool(kContinueBlobKey) && !options.generation.empty()) {
        // The document folder holds the latest documents, not those of the generation's moment.
        RunLog("The documents are not imported with a generation: their folder holds the latest ones only.");
    } else if (!counts.connectionLost && ReadBool(kContinueBlobKey)) {
        if (!CompanyLink().HasTable("document")) {
            RunLog("No table document in this database: no documents to import.");
        } else {
            failed = session.ImportDocuments().AnyFailure() || failed;
        }
    }

    RunLog((failed ? Tr("restore", "Unattended restore finished with errors: %1")
                   : Tr("restore", "Unattended restore done: %1"))
               .arg(DescribeCounts(counts)));
    if (summary) {
        summary->database = database;
        summary->tablesOk = counts.filesRestored;
        summary->tablesFailed = counts.filesFailed;
        for (const std::string& stem : replayed)
            summary->bytes += static_cast<uint64_t>(
                QFileInfo(QString::fromStdString(SqlFilePath(replayFolder, stem) + session.FileSuffix())).size());
        summary->verdict = "restore: " + DescribeCounts(counts, true);
    }
    if (counts.connectionLost) return kRestoreNoConnection;
    return failed ? kRestoreFailures : kRestoreOk;
}

}  // namespace dalmoset::restore
