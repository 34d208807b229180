/*
 * Holds the process-wide sign-in state in file-local globals: the SignInState, a termination flag,
 * a busy flag and an optional argument list. ResetSignInState restores all of them. SignInArgument
 * prefers arguments given through SetSignInArguments over the application's own. Ending the
 * program works either by a flag plus a queued quit, or by throwing ProgramEnd.
 */
#include "signin_state.h"

#include <QCoreApplication>
#include <QMetaObject>

#include "db.h"
#include "platform.h"
#include "program_log.h"

namespace dalmoset {

namespace {
SignInState g_state;
bool g_terminate = false;
bool g_argsSet = false;
bool g_busy = false;
std::vector<std::string> g_args;
}  // namespace

SignInState& SignIn() { return g_state; }

void ResetSignInState() {
    g_state = SignInState();
    g_terminate = false;
    g_busy = false;
    g_argsSet = false;
    g_args.clear();
}

void SetSignInBusy(bool busy) {
    // Only a change reaches the busy-cursor hook, so repeated calls with the same value do not
    // repeat it.
    if (busy == g_busy) return;
    g_busy = busy;
    Hooks().SetBusyCursor(busy);
}

bool SignInBusy() { return g_busy; }

// The message is always stored and logged. The code comes from a db::DbError and is 0 for any
// other exception.
void NoteSignInError(const std::string& step, const std::exception& error) {
    g_state.LastError = error.what();
    const auto* dbError = dynamic_cast<const db::DbError*>(&error);
    g_state.LastErrorCode = dbError ? dbError->code() : 0;
    WriteLog("ERROR: " + step + ": " + g_state.LastError);
}

void SetSignInArguments(std::vector<std::string> args) {
    g_args = std::move(args);
    g_argsSet = true;
}

// Once set, the set arguments win even when an application exists. Any index past the end, or no
// application at all, gives an empty string.
std::string SignInArgument(size_t index) {
    if (g_argsSet) return index < g_args.size() ? g_args[index] : std::string();
    if (!QCoreApplication::instance()) return std::string();
    const QStringList args = QCoreApplication::arguments();
    return index < size_t(args.size()) ? args[int(index)].toStdString() : std::string();
}

void RequestTermination() {
    g_terminate = true;
    // Queued, so that a request made before the loop starts still ends it.
    if (auto* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, &QCoreApplication::quit, Qt::QueuedConnection);
}

bool TerminationRequested() { return g_terminate; }

// Logs first, then throws ProgramEnd with the code, which a caller up the stack must catch to end
// the program.
void EndProgramAtOnce(int code) {
    WriteLog("iConnect: programmet blir avslutta (" + std::to_string(code) + ")");
    throw ProgramEnd{code};
}

}  // namespace dalmoset
