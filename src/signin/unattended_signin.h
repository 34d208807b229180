// The sign-in of an unattended run, with its outcome in a form the run can turn into its exit
// code: a connection the server refused or could not give (with the server's reason), a user
// who may not work here, or done.
#pragma once

#include <string>

namespace dalmoset {

class Dialogs;

enum class SignInOutcome { SignedIn, NoConnection, Refused };

struct UnattendedSignInResult {
    SignInOutcome outcome = SignInOutcome::SignedIn;
    std::string reason;  // the last error of the sign-in ("Access denied for user ...")
    // NoConnection from a server that answered and said no (a wrong password, an unknown
    // database), not from one that could not be reached: its reason is what to mend.
    bool serverAnswered = false;
};

// Signs in with the remembered data unless the company connection is already open. Never ends
// the process: an "end at once" of the connection code becomes NoConnection.
UnattendedSignInResult SignInUnattended(Dialogs& answers);

struct GivenAccount;

// Where a restore writes, as its sign-in found it.
struct RestoreTarget {
    std::string database;
    bool created = false;           // made by this run: the server had no such database
    bool heldTables = false;        // it held tables before the run: a restore replaces them
    bool isSignInDatabase = false;  // the company database of the sign-in itself
    bool missing = false;           // not on the server, and not made (a dry run)
};

struct RestoreSignInResult : UnattendedSignInResult {
    RestoreTarget target;
    // Set with a refusal or no connection that the sign-in itself explains (a database that
    // cannot be made or opened): the run's last error line.
    std::string failure;
};

// The sign-in of a restore. The company database is the remembered one, or with an account
// given, the target itself. Who may restore:
// - the company database exists: its users row is checked as for every run (active,
//   administrator) - except that with an account given, a target without a users table is no
//   company database yet, and the account's server privileges decide;
// - it does not exist (the server says "Unknown database") and a target is named: the account's
//   server privileges decide; the target is made when missing (CREATE DATABASE, refused by the
//   server without the CREATE privilege);
// - a target other than the company database that already holds a users table is a company
//   database too: the account's users row there must pass the same checks.
// into empty: the company database, as before. Ends on the target's database. Without
// makeMissing (a dry run) a missing target is only reported (target.missing), and the connection
// stays where the sign-in left it.
RestoreSignInResult SignInForRestore(Dialogs& answers, const std::string& into, const GivenAccount* account,
                                     bool makeMissing = true);

}  // namespace dalmoset
