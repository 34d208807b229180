/*
 * Builds and delivers the end-of-run report. RunReport adds a log sink at construction that keeps
 * up to 40 error lines. Finish fills the RunSummary (exit code, elapsed seconds, database,
 * verdict, details), reads the mail settings, mails the report when they ask for it, and then
 * prints the summary as one compact JSON line on standard output. ReadReportMailSettings turns the
 * settings store into ReportMailSettings and checks the recipients and the sender. ReportMessage
 * builds the headers and body with CR LF ends, passing outside text through OneLine.
 * SendReportMail loads libcurl the first time it is needed and uploads that message over SMTP or
 * SMTPS.
 */
#include "run_report.h"

#include <curl/curl.h>

#include <dlfcn.h>
#include <QByteArray>
#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QUuid>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "common_services.h"
#include "platform.h"
#include "program_log.h"
#include "settings_store.h"
#include "work_state.h"

namespace dalmoset {

namespace {

// Caps both the error lines the log sink keeps and the details copied into the summary, so a run
// that logs thousands of errors still yields a short mail.
constexpr size_t kMaxDetails = 40;

// Header and line texts come partly from outside (table names, server messages): no control
// character may survive into the message, or it could end a header and start another.
std::string OneLine(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    // Each byte below 0x20, and DEL, becomes one space, so the length is kept. Bytes of 0x80 and
    // up pass unchanged, so UTF-8 sequences survive; "a\r\nb" becomes "a  b".
    for (unsigned char c : text) out.push_back(c < 0x20 || c == 0x7F ? ' ' : static_cast<char>(c));
    return out;
}

bool IsAscii(const std::string& text) {
    for (unsigned char c : text)
        if (c >= 0x80) return false;
    return true;
}

// RFC 2047 encoded words for a header text that is not plain ASCII.
std::string HeaderText(const std::string& text) {
    // Only text with a byte of 0x80 or more is split into encoded words; plain ASCII goes out as
    // it is.
    if (IsAscii(text)) return text;
    const QString q = QString::fromStdString(text);
    std::string out;
    QString chunk;
    // Emits the gathered characters as one base64 encoded word. Words after the first go on header
    // continuation lines (CR LF and a space).
    auto flush = [&] {
        if (chunk.isEmpty()) return;
        if (!out.empty()) out += "\r\n ";
        out += "=?UTF-8?B?" + chunk.toUtf8().toBase64().toStdString() + "?=";
        chunk.clear();
    };
    for (QChar c : q) {
        // Whole characters per word, and short words (a surrogate pair stays together).
        if (chunk.toUtf8().size() >= 40 && !c.isLowSurrogate()) flush();
        chunk.append(c);
    }
    flush();
    return out;
}

bool PlainAddress(const std::string& a) {
    const size_t at = a.find('@');
    // Exactly one '@', and it is neither first nor last: "a@b" passes, while "@b", "a@" and
    // "a@b@c" fail.
    if (at == std::string::npos || at == 0 || at + 1 >= a.size() || a.find('@', at + 1) != std::string::npos)
        return false;
    // Any space, control character, DEL or address punctuation (angle brackets, quote, comma,
    // semicolon, parentheses, backslash, square brackets) rejects the address. This lets it sit
    // between "<" and ">" in headers and SMTP commands without quoting.
    for (unsigned char c : a)
        if (c <= 0x20 || c == 0x7F || c == '<' || c == '>' || c == '"' || c == ',' || c == ';' || c == '(' ||
            c == ')' || c == '\\' || c == '[' || c == ']')
            return false;
    return true;
}

// Qt's trimming, so Unicode white space at either end goes too, not only ASCII blanks.
std::string Trimmed(const std::string& s) { return QString::fromStdString(s).trimmed().toStdString(); }

// Read cursor over the finished message. The string it points to must outlive the transfer.
struct Upload {
    const std::string* data;
    size_t pos = 0;
};

// libcurl's read callback copies at most size*count bytes from pos and advances pos. Returning 0
// at the end tells libcurl the upload is complete.
size_t ReadMessage(char* buffer, size_t size, size_t count, void* user) {
    auto* up = static_cast<Upload*>(user);
    const size_t room = size * count;
    const size_t left = up->data->size() - up->pos;
    const size_t n = left < room ? left : room;
    std::memcpy(buffer, up->data->data() + up->pos, n);
    up->pos += n;
    return n;
}

// The mail library and its dependencies (a second TLS stack, Kerberos, LDAP, SSH, ...) are
// loaded only when a mail is sent: a run without a report mail maps none of them.
struct CurlLibrary {
    // True only when every one of the eight functions resolved and global initialisation ran.
    // Otherwise problem holds the reason.
    bool loaded = false;
    std::string problem;
    decltype(&curl_global_init) globalInit = nullptr;
    decltype(&curl_easy_init) easyInit = nullptr;
    decltype(&curl_easy_setopt) easySetopt = nullptr;
    decltype(&curl_easy_perform) easyPerform = nullptr;
    decltype(&curl_easy_cleanup) easyCleanup = nullptr;
    decltype(&curl_easy_strerror) easyStrerror = nullptr;
    decltype(&curl_slist_append) slistAppend = nullptr;
    decltype(&curl_slist_free_all) slistFreeAll = nullptr;
};

template <typename F>
bool Resolve(void* handle, const char* name, F& target, std::string& problem) {
    target = reinterpret_cast<F>(::dlsym(handle, name));
    // Only the first missing name is kept; later misses leave problem as it is.
    if (!target && problem.empty()) problem = std::string("the mail library lacks ") + name;
    return target != nullptr;
}

// call_once runs the load and curl_global_init at most once per process, even with concurrent
// callers. A failed load is not retried: every later call sees the same problem.
const CurlLibrary& Curl() {
    static CurlLibrary lib;
    static std::once_flag once;
    std::call_once(once, [] {
        // The library of the same major version the program was built against.
        void* handle = ::dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            const char* why = ::dlerror();
            lib.problem = std::string("the mail library (libcurl.so.4) could not be loaded") +
                          (why ? ": " + std::string(why) : "");
            return;
        }
        // Resolve is evaluated before "&& ok", so every name is looked up even after one is
        // missing.
        bool ok = Resolve(handle, "curl_global_init", lib.globalInit, lib.problem);
        ok = Resolve(handle, "curl_easy_init", lib.easyInit, lib.problem) && ok;
        ok = Resolve(handle, "curl_easy_setopt", lib.easySetopt, lib.problem) && ok;
        ok = Resolve(handle, "curl_easy_perform", lib.easyPerform, lib.problem) && ok;
        ok = Resolve(handle, "curl_easy_cleanup", lib.easyCleanup, lib.problem) && ok;
        ok = Resolve(handle, "curl_easy_strerror", lib.easyStrerror, lib.problem) && ok;
        ok = Resolve(handle, "curl_slist_append", lib.slistAppend, lib.problem) && ok;
        ok = Resolve(handle, "curl_slist_free_all", lib.slistFreeAll, lib.problem) && ok;
        if (!ok) return;  // the handle stays open: unloading a half-used library gains nothing
        lib.globalInit(CURL_GLOBAL_DEFAULT);
        lib.loaded = true;
    });
    return lib;
}

// For example, mode "verify" and exit code 2 give "verify: ended with exit code 2".
std::string DefaultVerdict(const RunSummary& s) {
    return s.mode + ": " + (s.exitCode == 0 ? "done" : "ended with exit code " + std::to_string(s.exitCode));
}

}  // namespace

std::string RunSummaryJson(const RunSummary& s) {
    QJsonObject o;
    o["mode"] = QString::fromStdString(s.mode);
    o["database"] = QString::fromStdString(s.database);
    o["tablesOk"] = s.tablesOk;
    o["tablesFailed"] = s.tablesFailed;
    o["documentsOk"] = s.documentsOk;
    o["documentsFailed"] = s.documentsFailed;
    // JSON numbers are doubles here, so counts above 2^53 are not exact.
    o["bytes"] = static_cast<double>(s.bytes);
    // Rounds to milliseconds: 12.34567 becomes 12.346.
    o["seconds"] = std::round(s.seconds * 1000.0) / 1000.0;
    o["exitCode"] = s.exitCode;
    o["verdict"] = QString::fromStdString(s.verdict);
    o["reportMail"] = QString::fromStdString(s.reportMail);
    // Keys for generation and off-site appear only when set. The details never go into the JSON
    // line.
    if (!s.generation.empty()) o["generation"] = QString::fromStdString(s.generation);
    if (!s.offsite.empty()) o["offsite"] = QString::fromStdString(s.offsite);
    return QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString();
}

// Empty entries are skipped, so "a@x;;b@y," gives two addresses, and an empty or blank text gives
// an empty list and true. On the first bad entry it returns false, and addresses then holds the
// entries accepted before it.
bool ParseReportAddresses(const std::string& text, std::vector<std::string>* addresses, std::string* error) {
    addresses->clear();
    std::string part;
    auto take = [&]() -> bool {
        const std::string a = Trimmed(part);
        part.clear();
        if (a.empty()) return true;
        if (!PlainAddress(a)) {
            if (error) *error = "\"" + OneLine(a) + "\" is no plain e-mail address";
            return false;
        }
        addresses->push_back(a);
        return true;
    };
    for (char c : text) {
        if (c == ';' || c == ',') {
            if (!take()) return false;
        } else {
            part.push_back(c);
        }
    }
    return take();
}

ReportMailSettings ReadReportMailSettings() {
    ReportMailSettings m;
    m.from = Trimmed(ReadString("Email", "PersonalEmail"));
    m.fromName = Trimmed(ReadString("Email", "EmailName"));
    const char* const smtp = "Smtp";
    const bool external = ReadBool(smtp, "ExternalProgram");
    // With an outside mail program chosen, the server stays empty, and that alone keeps any report
    // mail from going out.
    m.server = external ? std::string() : Trimmed(ReadString(smtp, "ServerName"));
    const int port = QString::fromStdString(ReadString(smtp, "SMTP_Port")).trimmed().toInt();
    // An unparsable port (toInt gives 0) or one outside 1..65535 falls back to 25: "587" gives
    // 587, while "abc" and "70000" give 25.
    m.port = port > 0 && port < 65536 ? port : 25;
    m.authenticate = ReadInteger(smtp, "SMTPAuthenticationType") > 0;
    if (m.authenticate) {
        m.user = ReadString(smtp, "ServerUser");
        // User and password are read only when authenticating; otherwise they stay empty and never
        // reach libcurl.
        m.password = Descramble(ReadString(smtp, "ServerPassword"));
    }
    const std::string to = ReadString(smtp, "ReportMailTo");
    const std::string when = Trimmed(ReadString(smtp, "ReportMailWhen"));

    std::string error;
    if (!ParseReportAddresses(to, &m.to, &error)) {
        WriteLog("ERROR: ReportMailTo: " + error + "; no report mail is sent");
        // A list with one bad entry is dropped whole, rather than mailing only part of it.
        m.to.clear();
    }
    // The comparison ignores case. "failure" and an empty value quietly mean failures only; any
    // other value warns and means the same.
    if (QString::fromStdString(when).compare(QLatin1String("always"), Qt::CaseInsensitive) == 0) {
        m.always = true;
    } else if (!when.empty() &&
               QString::fromStdString(when).compare(QLatin1String("failure"), Qt::CaseInsensitive) != 0) {
        WriteLog("WARNING: ReportMailWhen=" + OneLine(when) + " is not known (failure or always); failure is used");
    }
    if (!m.to.empty() && m.server.empty())
        WriteLog(std::string("WARNING: ReportMailTo is set, but the mail settings hold no outgoing server") +
                 (external ? " (an outside mail program is chosen)" : "") + "; no report mail is sent");
    // A missing or malformed sender is replaced by a fixed local part at the host name, so the
    // sender always holds an '@' for the Message-ID below.
    if (m.from.empty() || !PlainAddress(m.from)) {
        const std::string host = HostName();
        m.from = "dalmoset-backup@" + (host.empty() ? std::string("localhost") : host);
    }
    return m;
}

// Exit code 1, mode "auto", database "firm" and no verdict give "[dalmoset-backup] FAILED auto
// firm: auto: ended with exit code 1".
std::string ReportSubject(const RunSummary& s) {
    std::string subject = "[dalmoset-backup] " + std::string(s.exitCode == 0 ? "OK" : "FAILED") + " " + s.mode;
    if (!s.database.empty()) subject += " " + s.database;
    subject += ": " + (s.verdict.empty() ? DefaultVerdict(s) : s.verdict);
    return OneLine(subject);
}

std::string ReportMessage(const RunSummary& s, const ReportMailSettings& m) {
    std::string body;
    // Each body line passes through OneLine, so a detail or verdict holding a line break still
    // takes exactly one line.
    auto line = [&](const std::string& text) { body += OneLine(text) + "\r\n"; };
    line("dalmoset-backup " + s.mode + " on " + HostName() + ": " + (s.exitCode == 0 ? "OK" : "FAILED") +
         " (exit code " + std::to_string(s.exitCode) + ")");
    line("");
    line(s.verdict.empty() ? DefaultVerdict(s) : s.verdict);
    line("");
    line("Database:  " + s.database);
    line("Tables:    " + std::to_string(s.tablesOk) + " ok, " + std::to_string(s.tablesFailed) + " failed");
    line("Documents: " + std::to_string(s.documentsOk) + " ok, " + std::to_string(s.documentsFailed) + " failed");
    line("Bytes:     " + std::to_string(s.bytes));
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.1f", s.seconds);
    line(std::string("Seconds:   ") + seconds);
    if (!s.details.empty()) {
        line("");
        line("What to look at:");
        for (const auto& d : s.details) line("  " + d);
    }
    line("");
    // The body ends with the same JSON line as standard output, but reportMail there still holds
    // its value from before this mail.
    line(RunSummaryJson(s));

    std::string msg;
    auto header = [&](const std::string& name, const std::string& value) { msg += name + ": " + value + "\r\n"; };
    header("Date", QDateTime::currentDateTime().toString(Qt::RFC2822Date).toStdString());
    const std::string fromName = OneLine(m.fromName.empty() ? std::string("Dalmoset Backup") : m.fromName);
    header("From",
           (IsAscii(fromName) ? "\"" + QString::fromStdString(fromName).remove('"').remove('\\').toStdString() + "\""
                              : HeaderText(fromName)) +
               " <" + m.from + ">");
    std::string to;
    for (const auto& a : m.to) to += (to.empty() ? "" : ", ") + a;
    header("To", to);
    header("Subject", HeaderText(ReportSubject(s)));
    // The domain is what follows the first '@'. With no '@', npos + 1 wraps to 0 and the whole
    // address is used.
    const std::string domain = m.from.substr(m.from.find('@') + 1);
    header("Message-ID", "<" + QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString() + "@" + domain + ">");
    header("MIME-Version", "1.0");
    header("Content-Type", "text/plain; charset=UTF-8");
    // An all-ASCII body goes as 7bit. Otherwise the body is base64 in lines of 76 characters, so a
    // 200-character encoding gives lines of 76, 76 and 48.
    if (IsAscii(body)) {
        header("Content-Transfer-Encoding", "7bit");
        msg += "\r\n" + body;
    } else {
        header("Content-Transfer-Encoding", "base64");
        msg += "\r\n";
        const std::string b64 = QByteArray::fromStdString(body).toBase64().toStdString();
        for (size_t i = 0; i < b64.size(); i += 76) msg += b64.substr(i, 76) + "\r\n";
    }
    return msg;
}

bool SendReportMail(const RunSummary& s, const ReportMailSettings& m, std::string* error) {
    if (m.server.empty() || m.to.empty()) {
        if (error) *error = "no outgoing server or no report address";
        return false;
    }
    const CurlLibrary& lib = Curl();
    if (!lib.loaded) {
        if (error) *error = lib.problem;
        return false;
    }
    CURL* curl = lib.easyInit();
    if (!curl) {
        if (error) *error = "the mail library could not start";
        return false;
    }
    // "mail.example:587" gives host "mail.example" and port 587. A bad port is still stripped, and
    // the settings port is kept. Two or more colons without a leading '[' are taken as IPv6:
    // "fe80::1" becomes "[fe80::1]" with the settings port. "[::1]:587" is left as it is.
    std::string host = m.server;
    int port = m.port;
    // "host:port" as elsewhere in the settings; an IPv6 address needs its brackets in the URL.
    if (const size_t colon = host.find(':');
        colon != std::string::npos && host.find(':', colon + 1) == std::string::npos) {
        bool ok = false;
        const int p = QString::fromStdString(host.substr(colon + 1)).toInt(&ok);
        if (ok && p > 0 && p < 65536) port = p;
        host = host.substr(0, colon);
    } else if (colon != std::string::npos && host.front() != '[') {
        host = "[" + host + "]";
    }
    // Only port 465 means TLS from the first byte (smtps). Every other port starts plain, and
    // STARTTLS is arranged below.
    const bool implicitTls = port == 465;
    const std::string url = std::string(implicitTls ? "smtps://" : "smtp://") + host + ":" + std::to_string(port);
    const std::string message = ReportMessage(s, m);
    Upload upload{&message, 0};
    const std::string from = "<" + m.from + ">";
    curl_slist* recipients = nullptr;
    for (const auto& a : m.to) recipients = lib.slistAppend(recipients, ("<" + a + ">").c_str());
    // libcurl writes its error text into this stack buffer during the perform, so it must stay in
    // scope until the result is read.
    char errorText[CURL_ERROR_SIZE] = {0};

    lib.easySetopt(curl, CURLOPT_URL, url.c_str());
    // Only the two mail schemes are allowed for this handle.
    lib.easySetopt(curl, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
    lib.easySetopt(curl, CURLOPT_MAIL_FROM, from.c_str());
    lib.easySetopt(curl, CURLOPT_MAIL_RCPT, recipients);
    lib.easySetopt(curl, CURLOPT_READFUNCTION, ReadMessage);
    lib.easySetopt(curl, CURLOPT_READDATA, &upload);
    lib.easySetopt(curl, CURLOPT_UPLOAD, 1L);
    // Timeouts without signals, so the transfer can run outside the main thread.
    lib.easySetopt(curl, CURLOPT_NOSIGNAL, 1L);
    // 20 seconds to connect, and 120 for the whole transfer.
    lib.easySetopt(curl, CURLOPT_CONNECTTIMEOUT, 20L);
    lib.easySetopt(curl, CURLOPT_TIMEOUT, 120L);
    lib.easySetopt(curl, CURLOPT_ERRORBUFFER, errorText);
    if (m.authenticate) {
        // The password never crosses the network in the clear: without TLS the mail fails.
        lib.easySetopt(curl, CURLOPT_USERNAME, m.user.c_str());
        lib.easySetopt(curl, CURLOPT_PASSWORD, m.password.c_str());
        // On a plain port, CURLUSESSL_ALL demands STARTTLS; a server without it fails with
        // CURLE_USE_SSL_FAILED before the login.
        if (!implicitTls) lib.easySetopt(curl, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
    } else if (!implicitTls) {
        // Without a login, STARTTLS is used when offered, and plain SMTP otherwise.
        lib.easySetopt(curl, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_TRY));
    }
    const CURLcode rc = lib.easyPerform(curl);
    // The list and the handle are freed before rc is checked. errorText is a local array, so it
    // stays readable.
    lib.slistFreeAll(recipients);
    lib.easyCleanup(curl);
    if (rc != CURLE_OK) {
        if (error) {
            *error = "mail to " + m.server + ":" + std::to_string(port) +
                     " failed: " + (errorText[0] ? std::string(errorText) : std::string(lib.easyStrerror(rc)));
            if (rc == CURLE_USE_SSL_FAILED && m.authenticate)
                *error += " (the server offers no TLS, and the password is not sent without it)";
        }
        return false;
    }
    return true;
}

// The sink captures this, so it must be removed (in Finish or the destructor) before the object is
// gone. It keeps any line that holds either marker anywhere, up to kMaxDetails.
RunReport::RunReport(std::string mode) {
    summary.mode = std::move(mode);
    timer_.start();
    sink_ = AddLogSink([this](const std::string& line) {
        if (errorLines_.size() < kMaxDetails &&
            (line.find("ERROR:") != std::string::npos || line.find("FEIL:") != std::string::npos))
            errorLines_.push_back(line);
    });
}

RunReport::~RunReport() {
    if (sink_ >= 0) RemoveLogSink(sink_);
}

void RunReport::Finish(int exitCode) {
    // The sink goes first, so the mail error logged further down is not collected into the report
    // it belongs to.
    if (sink_ >= 0) {
        RemoveLogSink(sink_);
        sink_ = -1;
    }
    summary.exitCode = exitCode;
    // The timer counts milliseconds: 12345 gives 12.345 seconds.
    summary.seconds = static_cast<double>(timer_.elapsed()) / 1000.0;
    if (summary.database.empty()) summary.database = CurrentCompanyDatabase();
    if (summary.verdict.empty()) summary.verdict = DefaultVerdict(summary);
    // Details the caller set come first; collected error lines fill up to 40 in all.
    for (const auto& l : errorLines_)
        if (summary.details.size() < kMaxDetails) summary.details.push_back(l);

    ReportMailSettings mail;
    // When the read throws, mail keeps its defaults (empty server), so no mail goes and reportMail
    // stays "off".
    try {
        mail = ReadReportMailSettings();
    } catch (const std::exception& e) {
        WriteLog(std::string("ERROR: The mail settings could not be read: ") + e.what());
    }
    // Mails on every run when "always" is set, otherwise only when the exit code is not 0.
    if (!mail.server.empty() && !mail.to.empty() && (mail.always || exitCode != 0)) {
        std::string error;
        if (SendReportMail(summary, mail, &error)) {
            summary.reportMail = "sent";
        } else {
            summary.reportMail = "failed";
            WriteLog("ERROR: The report mail was not sent: " + error);
        }
    }
    // Printed after the mail attempt, so reportMail in this line says "sent" or "failed".
    std::fprintf(stdout, "%s\n", RunSummaryJson(summary).c_str());
    std::fflush(stdout);
}

}  // namespace dalmoset
