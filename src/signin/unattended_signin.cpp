#include "unattended_signin.h"

#include <optional>

#include "company_connection.h"
#include "dialogs.h"
#include "logon.h"
#include "program_log.h"
#include "server_errors.h"
#include "signin_state.h"
#include "translation.h"
#include "unattended_dialogs.h"
#include "user_information.h"
#include "work_state.h"

namespace dalmoset {

namespace {

// The text after the error marker of a log line, or empty for a line that reports no error.
std::string ErrorText(const std::string& line) {
    for (const char* marker : {"FEIL: ", "ERROR: "}) {
        const size_t at = line.find(marker);
        if (at != std::string::npos) return line.substr(at + std::string(marker).size());
    }
    return {};
}

// The server's error numbers the restore's sign-in tells apart.
using db::error::kDatabaseExists;
using db::error::kFirstClientError;
using db::error::kUnknownDatabase;

UnattendedSignInResult SignInWith(Dialogs& answers, const UnattendedSignInOptions& options);

}  // namespace

UnattendedSignInResult SignInUnattended(Dialogs& answers) { return SignInWith(answers, UnattendedSignInOptions{}); }

namespace {

UnattendedSignInResult SignInWith(Dialogs& answers, const UnattendedSignInOptions& options) {
    UnattendedSignInResult result;
    if (CompanyLink().Connected() && CompanyConnection().connected()) return result;

    // The connection code logs the server's message and then asks whether to end; the run
    // keeps the first such message (the cause, not what followed from it) for its last line.
    struct Capture {
        std::string& reason;
        int id;
        explicit Capture(std::string& r)
            : reason(r), id(AddLogSink([this](const std::string& line) {
                  std::string text = ErrorText(line);
                  if (reason.empty()) reason = std::move(text);
              })) {}
        ~Capture() { RemoveLogSink(id); }
    } capture(result.reason);
    // Without a connection the run's last line gives that cause: on standard error it is said
    // there, once, not also by the line of the connection code.
    HeldErrorEcho held;

    try {
        UnattendedSignIn(&answers, options);
    } catch (const ProgramEnd&) {
        // The connection was given up on: that is this run's no-connection end.
    }
    if (!CompanyLink().Connected() || !CompanyConnection().connected()) result.outcome = SignInOutcome::NoConnection;
    else if (TerminationRequested()) result.outcome = SignInOutcome::Refused;
    if (result.outcome == SignInOutcome::NoConnection) {
        held.DropWhatIsIn(result.reason);
        const unsigned int code = LastCompanyConnectErrorCode();
        result.serverAnswered = code != 0 && code < kFirstClientError;
    }
    return result;
}

// The signed-in account's users row in the connection's database passes the checks of every
// run: an active user with the administrator right.
SignInOutcome CheckUsersRow() {
    const bool found = RetrieveUser();
    if (SignIn().UserLookupFailed && SignIn().LastErrorCode >= kFirstClientError) return SignInOutcome::NoConnection;
    if (!found || SignIn().UserLookupFailed || TerminationRequested()) return SignInOutcome::Refused;
    if (!CheckAdministrator() || TerminationRequested()) return SignInOutcome::Refused;
    return SignInOutcome::SignedIn;
}

SignInOutcome OutcomeOfServerError(unsigned int code) {
    return code == 0 || code >= kFirstClientError ? SignInOutcome::NoConnection : SignInOutcome::Refused;
}

}  // namespace

RestoreSignInResult SignInForRestore(Dialogs& answers, const std::string& into, const GivenAccount* account,
                                     bool makeMissing) {
    ScopedDialogs scope(answers);
    SignInState& s = SignIn();
    const bool wasUnattended = s.Unattended;
    s.Unattended = true;  // the connects below ask no one either
    struct Back {
        SignInState& s;
        bool was;
        ~Back() { s.Unattended = was; }
    } back{s, wasUnattended};

    RestoreSignInResult result;
    UnattendedSignInOptions options;
    GivenAccount given;
    if (account) {
        // No settings lead to a company database: the target is the one the account signs in to.
        given = *account;
        given.database = into;
        options.account = &given;
        options.usersRowOptional = true;
        // The connection must be the account's own, whatever was open before.
        DisconnectCompany();
    }
    s.UsersRowChecked = false;
    {
        // A restore into a named database may be the one that makes it: its absence is no error yet.
        std::optional<ExpectMissingCompanyDatabase> expected;
        if (!into.empty()) expected.emplace();
        static_cast<UnattendedSignInResult&>(result) = SignInWith(answers, options);
    }
    WorkState& w = Work();
    const std::string company = w.ServerDatabase;
    bool companyExists = true;

    if (result.outcome == SignInOutcome::NoConnection) {
        // Only a named target lets a missing company database through, and only the server's
        // own word that it is missing: an account it does not let near the database gets
        // "Access denied" instead, and stays out.
        if (into.empty() || LastCompanyConnectErrorCode() != kUnknownDatabase) return result;
        WriteLog(Tr("signin", "The company database %1 does not exist on %2: the privileges of %3 on the server decide")
                     .arg(company)
                     .arg(w.ServerHost)
                     .arg(w.ServerUser));
        if (!ConnectCompanyTo("information_schema")) {
            result.reason = LastCompanyConnectError();
            return result;
        }
        result.outcome = SignInOutcome::SignedIn;
        result.reason.clear();
        companyExists = false;
    } else if (result.outcome == SignInOutcome::Refused) {
        return result;
    } else if ((!account || s.UsersRowChecked) && (!CheckAdministrator() || TerminationRequested())) {
        // The remembered company database is checked as for every run; only a given account's
        // target without a users table is left to the server.
        result.outcome = SignInOutcome::Refused;
        return result;
    }

    RestoreTarget& target = result.target;
    target.database = into.empty() ? company : into;
    target.isSignInDatabase = target.database == company;
    if (companyExists && target.isSignInDatabase) {
        target.heldTables = !CompanyLink().tables.empty();
        return result;
    }

    db::Connection& c = CompanyConnection();
    const std::string host = w.ServerHost;
    try {
        bool exists = c.queryValue("SELECT COUNT(*) FROM information_schema.SCHEMATA WHERE SCHEMA_NAME = " +
                                   c.quoteString(target.database)) != "0";
        if (!exists && !makeMissing) {
            target.missing = true;
            return result;
        }
        if (!exists) {
            try {
                c.execute("CREATE DATABASE " + db::Connection::quoteIdentifier(target.database));
                target.created = true;
            } catch (const db::DbError& e) {
                // There, but out of the account's sight: opening it below says whether it may.
                if (e.code() != kDatabaseExists) throw;
            }
        }
    } catch (const db::DbError& e) {
        result.outcome = OutcomeOfServerError(e.code());
        result.failure =
            Tr("signin", "the database %1 cannot be made on %2: %3").arg(target.database).arg(host).arg(e.what());
        if (result.outcome == SignInOutcome::Refused)
            result.failure += Tr("signin", " (the account needs the CREATE privilege for it)");
        return result;
    }

    DisconnectCompany();
    if (!ConnectCompanyTo(target.database)) {
        result.outcome = OutcomeOfServerError(LastCompanyConnectErrorCode());
        result.failure = Tr("signin", "the database %1 cannot be opened on %2: %3")
                             .arg(target.database)
                             .arg(host)
                             .arg(LastCompanyConnectError().empty() ? Tr("signin", "its tables cannot be read").str()
                                                                    : LastCompanyConnectError());
        if (result.outcome == SignInOutcome::NoConnection) result.reason = LastCompanyConnectError();
        return result;
    }
    target.heldTables = !target.created && !CompanyLink().tables.empty();

    // A database with a users table is a company database: the account must pass its users row,
    // as it would signing in to it, or the target would be a way around that check.
    if (CompanyLink().HasTable("users")) {
        WriteLog(Tr("signin", "The database %1 has a users table: the users row of %2 there is checked")
                     .arg(target.database)
                     .arg(w.ServerUser));
        const SignInOutcome outcome = CheckUsersRow();
        if (outcome != SignInOutcome::SignedIn) {
            result.outcome = outcome;
            const std::string who = w.LoginEmail.empty() ? w.ServerUser : w.LoginEmail;
            result.failure = outcome == SignInOutcome::NoConnection
                                 ? Tr("signin", "the connection was lost while the users row of %1 was read")
                                       .arg(target.database)
                                       .str()
                                 : Tr("signin", "the user %1 is not an active administrator of the database %2")
                                       .arg(who)
                                       .arg(target.database)
                                       .str();
            return result;
        }
    }
    return result;
}

}  // namespace dalmoset
