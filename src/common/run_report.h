// The report of an unattended run: one JSON line on standard output at the end of the run, for
// the scheduler's log and for scripts, and, when the mail settings ask for it, a short mail to
// the administrator through the outgoing server of the mail settings.
//
// Settings read (section "Smtp" unless named): ServerName, SMTP_Port, SMTPAuthenticationType,
// ServerUser, ServerPassword (scrambled), ExternalProgram; ReportMailTo (one or more addresses,
// separated by ";" or ","); ReportMailWhen ("failure", the default, or "always");
// section "Email": PersonalEmail and EmailName as the sender.
#pragma once

#include <QElapsedTimer>
#include <cstdint>
#include <string>
#include <vector>

namespace dalmoset {

struct RunSummary {
    std::string mode;  // "auto", "restore", "verify"
    std::string database;
    // Tables and documents handled well and not: written (auto), replayed (restore), proven
    // equal (verify).
    int tablesOk = 0;
    int tablesFailed = 0;
    int documentsOk = 0;
    int documentsFailed = 0;
    uint64_t bytes = 0;
    double seconds = 0;
    int exitCode = 0;
    std::string verdict;               // one line
    std::vector<std::string> details;  // what went wrong, for the mail
    std::string reportMail = "off";    // "off", "sent", "failed"
    // A backup that kept a generation: its name; and the off-site command's outcome ("ok",
    // "failed: exit 3"); empty: none (left out of the line).
    std::string generation;
    std::string offsite;
};

// The summary as one line of compact JSON.
std::string RunSummaryJson(const RunSummary& summary);

struct ReportMailSettings {
    std::string server;  // empty: no outgoing server
    int port = 25;
    bool authenticate = false;
    std::string user;
    std::string password;  // descrambled, only in memory
    std::string from;
    std::string fromName;
    std::vector<std::string> to;
    bool always = false;  // mail every run, not only failures
};

// From the settings store of the run.
ReportMailSettings ReadReportMailSettings();
// A report address list: the entries of a ";" or "," separated text; false with the reason
// when one of them is no plain address (a line break in one would add mail headers).
bool ParseReportAddresses(const std::string& text, std::vector<std::string>* addresses, std::string* error);

// "[dalmoset-backup] OK verify company: verify: 12 of 12 tables equal, ..."
std::string ReportSubject(const RunSummary& summary);
// The whole message (headers and body, CR LF line ends).
std::string ReportMessage(const RunSummary& summary, const ReportMailSettings& settings);
// Sends it through the outgoing server with libcurl. A password is only ever sent over TLS.
// False with the reason (never holding the password) when the mail did not go.
bool SendReportMail(const RunSummary& summary, const ReportMailSettings& settings, std::string* error);

// Collects one unattended run's report: the time it takes and the error lines of the program
// log, from construction to Finish.
class RunReport {
public:
    explicit RunReport(std::string mode);
    ~RunReport();
    RunReport(const RunReport&) = delete;
    RunReport& operator=(const RunReport&) = delete;

    RunSummary summary;

    // Ends the run's report: mails it when the settings ask for it, then writes the JSON line to
    // standard output. A mail that cannot be sent is logged as an error; the exit code stays
    // the run's own.
    void Finish(int exitCode);

private:
    QElapsedTimer timer_;
    int sink_ = -1;
    std::vector<std::string> errorLines_;
};

}  // namespace dalmoset
