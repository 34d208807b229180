#include "unattended_signin.h"

#include "company_connection.h"
#include "logon.h"
#include "program_log.h"
#include "signin_state.h"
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

}  // namespace

UnattendedSignInResult SignInUnattended(Dialogs& answers) {
    UnattendedSignInResult result;
    if (Work().ConnectionState == 1 && CompanyConnection().connected()) return result;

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

    try {
        UnattendedSignIn(&answers);
    } catch (const ProgramEnd&) {
        // The connection was given up on: that is this run's no-connection end.
    }
    if (Work().ConnectionState != 1 || !CompanyConnection().connected()) result.outcome = SignInOutcome::NoConnection;
    else if (TerminationRequested()) result.outcome = SignInOutcome::Refused;
    return result;
}

}  // namespace dalmoset
