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
};

// Signs in with the remembered data unless the company connection is already open. Never ends
// the process: an "end at once" of the connection code becomes NoConnection.
UnattendedSignInResult SignInUnattended(Dialogs& answers);

}  // namespace dalmoset
