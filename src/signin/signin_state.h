// Values of the sign-in that the rest of the run reads besides the shared work state, and the two
// ways the sign-in ends the program.
#pragma once

#include <QDate>
#include <exception>
#include <string>
#include <vector>

#include "program_end.h"

namespace dalmoset {

// Caption of the message boxes of the sign-in and connection code.
inline constexpr const char* kSignInCaption = "Dalmoset Backup";

// Columns of the users row that nothing in this program reads, kept as the record has them.
struct UserExtras {
    int defaultgroup = 0;
    int usergroup2 = 0;
    int meetinggroup = 0;
    std::string passwd;
    int passwdvariant = 0;
    std::string computername;
    std::string department;
    std::string costcenter;
    int defaultprojectid = 0;
    int companyid = 0;
    int persons = 0;
};

struct SignInState {
    // Filled by the directory lookup.
    std::string ServerLocalIP = "127.0.0.1";
    std::string CompanyName;
    bool SignedInViaDirectory = false;
    bool CompanyRowLoaded = false;
    // Set by the sign-in window when it closes.
    bool UseLocalIP = false;
    bool RememberLogin = false;
    std::string LoginLocation;
    // The users row.
    UserExtras User;
    // The working day the end-of-day update measures against; null until first asked.
    QDate WorkDate;
    // Set for the duration of an unattended sign-in, and by an unattended job for all of its run
    // (a reconnect after a lost connection signs in again): nobody is there to answer, and the
    // run must end through its shut-down stages, never from inside the sign-in.
    bool Unattended = false;
    // The database error of the last sign-in step that failed on one (the server's own message);
    // empty when none did. The unattended run reports it.
    std::string LastError;
    // Its number: below 2000 the server refused, from 2000 on the client lost the server.
    unsigned int LastErrorCode = 0;
    // The users row could not be read, or the sign-in could not be recorded in it: the window
    // goes on, an unattended run counts the user as not allowed.
    bool UserLookupFailed = false;
    // The last unattended sign-in read a users row (false: the database had none, and the
    // account's server privileges were all that was asked).
    bool UsersRowChecked = false;
    // Whether the sign-in is recorded in the users row (its count, the end-of-day mark). A dry
    // run, which promises to change nothing, only reads the row.
    bool RecordSignIn = true;
    // The database whose users row the sign-in read and recorded itself in; the end-of-day
    // update writes there only.
    std::string UsersRowDatabase;
};

SignInState& SignIn();
void ResetSignInState();
// The SQL-wait cursor of the sign-in and the settings exchange: a state, on or off, however many
// steps ask for it in a row (the platform's cursor counts, and each "on" would need its "off").
void SetSignInBusy(bool busy);
bool SignInBusy();

// Logs a sign-in step's failure ("ERROR: " + step + ": " + the error) and keeps the error's text
// as LastError.
void NoteSignInError(const std::string& step, const std::exception& error);

// The program's arguments as the sign-in sees them (argument 1 "test" points the directory at
// this machine). Taken from the application object unless set here (tests, unattended runs).
void SetSignInArguments(std::vector<std::string> args);
std::string SignInArgument(size_t index);

// "Tell the application to terminate": the message loop ends as soon as it runs (also when it has
// not started yet); callers that run outside it check TerminationRequested().
void RequestTermination();
bool TerminationRequested();
// "End the program at once": logs, then throws ProgramEnd.
[[noreturn]] void EndProgramAtOnce(int code);

}  // namespace dalmoset
