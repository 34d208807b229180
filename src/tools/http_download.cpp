/*
 * Fetches single files from the download server over https and replaces a local file only with a
 * complete, signed copy. HttpClient runs one HEAD or GET at a time and waits for each in a local
 * event loop, so the user interface keeps handling events; the running reply and an abort flag are
 * the state that Abort() shares with that wait. HttpDownload::Run calls HEAD, then GET into
 * "<target>.part", then fetches and verifies the detached signature, and only then swaps the part
 * file for the target and stamps it with the server's modification time. IsNewerOnServer compares
 * the two modification times cut to whole minutes.
 */
#include "http_download.h"

#include <QBuffer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>

#include "platform.h"
#include "program_log.h"
#include "settings_store.h"
#include "signature.h"
#include "update_source.h"

namespace dalmoset {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// The progress window's caption during a transfer: the suite's version and build.
std::string DownloadCaption() { return std::string("Kvelde ") + kIniVersion + " (" + kIniBuild + ")"; }

}  // namespace

// An address of "…/files" becomes "…/files/", and an empty base becomes "/", so a file name can
// always be appended directly.
std::string DownloadBaseAddress() {
    std::string base = BuiltInUpdateSource().baseAddress;
    if (base.empty() || base.back() != '/') base += '/';
    return base;
}

std::string UpdaterProgramName() { return kUpdaterName; }

// Only blanks are encoded, so "a b.zip" becomes "a%20b.zip"; any other reserved character passes
// unchanged.
std::string EncodeBlanks(const std::string& address) {
    std::string out;
    out.reserve(address.size());
    for (char c : address) {
        if (c == ' ') {
            out += "%20";
        } else {
            out += c;
        }
    }
    return out;
}

// A "://" anywhere in the text counts as a scheme; a bare name such as "kveldeen" gets the base
// address in front of it.
std::string AbsoluteAddress(const std::string& address) {
    if (address.find("://") != std::string::npos) return address;
    return DownloadBaseAddress() + address;
}

// Both times are converted to UTC before seconds and milliseconds are dropped, so times kept in
// different zones compare on one clock. For example, 12:34:59.9 becomes 12:34:00. An invalid time
// is returned as it is.
QDateTime ToWholeMinute(const QDateTime& time) {
    if (!time.isValid()) return time;
    QDateTime utc = time.toUTC();
    const QTime t = utc.time();
    utc.setTime(QTime(t.hour(), t.minute()));
    return utc;
}

// ---- HttpClient ----

HttpClient::HttpClient() : manager_(std::make_unique<QNetworkAccessManager>()) {}

// The destructor is defined here, where QNetworkAccessManager is a complete type, because the
// unique_ptr member needs that type to delete it.
HttpClient::~HttpClient() = default;

QNetworkRequest HttpClient::MakeRequest(const QUrl& url) const {
    QNetworkRequest request(url);
    request.setRawHeader("Accept", "text/html, */*");
    // An inactivity limit: a transfer that goes quiet this long fails, a slow but steady one not.
    request.setTransferTimeout(ReadTimeoutMs);
    // Never from https to anything less, nor to another server.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    // A request gets its own TLS configuration only when extra certificates are set. That
    // configuration is the default one plus those certificates, so the system's authorities remain
    // trusted.
    if (!extraCa_.isEmpty()) {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.addCaCertificates(extraCa_);
        request.setSslConfiguration(tls);
    }
    return request;
}

// The scheme is compared without regard to case, and a URL with no host is refused as well.
// `error` may be null.
bool HttpClient::Refused(const QUrl& url, std::string* error) const {
    std::string reason;
    // What comes from the download server is checked on the way: plain http is not fetched.
    if (url.scheme().compare(QStringLiteral("https"), Qt::CaseInsensitive) != 0 || url.host().isEmpty())
        reason = "only https:// addresses are fetched";
    else if (running_) reason = "another transfer is under way";
    if (reason.empty()) return false;
    if (error) *error = reason;
    return true;
}

// running_ is set before the loop so that Abort() can reach this reply. An abort requested before
// the request started ends it at once. The isFinished() test keeps the loop from waiting on a
// finished signal that was already emitted.
bool HttpClient::Wait(QNetworkReply* reply, std::string* error) {
    running_ = reply;
    if (aborted_) reply->abort();
    if (!reply->isFinished()) {
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
    }
    running_ = nullptr;
    bool ok = reply->error() == QNetworkReply::NoError && !aborted_;
    if (ok) {
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // A status of 300 or more only arrives when a redirect was not followed, for example one
        // to another server.
        if (status.isValid() && status.toInt() >= 300) ok = false;  // a redirect not followed
    }
    // A user abort is reported as "aborted" rather than the reply's own error text.
    if (!ok && error) {
        *error = aborted_ ? std::string("aborted") : reply->errorString().toStdString();
    }
    return ok;
}

// The reply is deleted when this returns. contentLength stays -1 and lastModified stays invalid
// when the server sends no such header.
HttpClient::HeadResult HttpClient::Head(const QUrl& url) {
    HeadResult result;
    if (Refused(url, &result.error)) return result;
    std::unique_ptr<QNetworkReply> reply(manager_->head(MakeRequest(url)));
    result.ok = Wait(reply.get(), &result.error);
    if (result.ok) {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid()) result.contentLength = length.toLongLong();
        result.lastModified = reply->header(QNetworkRequest::LastModifiedHeader).toDateTime();
    }
    return result;
}

// A refused request still calls workEnd, so the caller's begin/end pairing holds. The begin lambda
// runs at most once, on the first metadata or the first data, whichever comes first.
bool HttpClient::Get(const QUrl& url, QIODevice& out, const Progress& progress, std::string* error, int64_t maxBytes) {
    if (Refused(url, error)) {
        if (progress.workEnd) progress.workEnd();
        return false;
    }
    std::unique_ptr<QNetworkReply> reply(manager_->get(MakeRequest(url)));
    bool begun = false;
    int64_t received = 0;
    bool writeFailed = false;
    bool tooLarge = false;
    auto begin = [&] {
        if (begun) return;
        begun = true;
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (progress.workBegin) progress.workBegin(length.isValid() ? length.toLongLong() : -1);
    };
    QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, reply.get(), begin);
    QObject::connect(reply.get(), &QNetworkReply::readyRead, reply.get(), [&] {
        begin();
        const QByteArray piece = reply->readAll();
        // The limit is checked before writing. With maxBytes 4096, 4000 bytes received and a piece
        // of 200, the total of 4200 exceeds the limit, so none of the piece is written and the
        // reply is aborted.
        if (maxBytes > 0 && received + piece.size() > maxBytes) {
            tooLarge = true;
            reply->abort();
            return;
        }
        if (out.write(piece) != piece.size()) {
            writeFailed = true;
            reply->abort();
            return;
        }
        received += piece.size();
        if (progress.work) progress.work(received);
    });
    bool ok = Wait(reply.get(), error);
    if (ok) {
        // Whatever arrived together with the end of the transfer.
        const QByteArray rest = reply->readAll();
        if (maxBytes > 0 && received + rest.size() > maxBytes) tooLarge = true;
        if (!rest.isEmpty() && !tooLarge) {
            begin();
            if (out.write(rest) != rest.size()) writeFailed = true;
            received += rest.size();
            if (progress.work) progress.work(received);
        }
    }
    // This error text replaces whatever Wait reported for the abort it caused.
    if (writeFailed || tooLarge) {
        ok = false;
        if (error) *error = tooLarge ? "more than " + std::to_string(maxBytes) + " bytes" : "write failed";
    }
    if (progress.workEnd) progress.workEnd();
    return ok;
}

// aborted_ stays set until ResetAbort(). Aborting the running reply makes it emit finished, which
// ends Wait's loop.
void HttpClient::Abort() {
    aborted_ = true;
    if (running_) running_->abort();
}

// ---- HttpDownload ----

HttpDownload::HttpDownload(HttpClient& client, DownloadView* view, DownloadMessage message)
    : client_(client), view_(view), message_(std::move(message)) {}

void HttpDownload::Message(const std::string& text) {
    if (message_) message_(text);
}

// The target is DownloadPath plus DownloadFile. The .part file is opened (and truncated) before
// any network traffic, so a folder that cannot be written fails without a transfer.
bool HttpDownload::Run() {
    const std::string target = DownloadPath.empty() ? DownloadFile : WithTrailingSeparator(DownloadPath) + DownloadFile;
    const std::string part = target + ".part";
    const QUrl url(Q(DownloadURL));

    // Clearing a leftover abort, for example from a window closed during the last download, keeps
    // it from failing this run at once.
    DownLoadResult = false;
    client_.ResetAbort();
    if (view_) {
        view_->Begin(DownloadCaption(), target);
        view_->SetPosition(0, "0%");
    }
    Hooks().SetBusyCursor(true);

    auto fail = [&](const std::string& text) {
        Hooks().SetBusyCursor(false);
        if (view_) view_->Finish();
        Message(text);
        return false;
    };

    QDateTime serverTime;
    {
        QFile file(Q(part));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return fail("Error downloading: " + DownloadURL);
        const HttpClient::HeadResult head = client_.Head(url);
        bool ok = head.ok;
        std::string reason = head.error;
        if (ok) {
            serverTime = head.lastModified;
            HttpClient::Progress progress;
            progress.workBegin = [&](int64_t expected) {
                DownLoadSize = expected;
                if (view_) view_->SetMaximum(expected);
            };
            progress.work = [&](int64_t bytes) {
                std::string percent;
                // DownLoadSize is -1 when the length is unknown, and then no percent is shown.
                // Otherwise 250 of 1000 bytes gives "25%".
                if (DownLoadSize > 0) percent = std::to_string(bytes * 100 / DownLoadSize) + "%";
                if (view_) view_->SetPosition(bytes, percent);
            };
            ok = client_.Get(url, file, progress, &reason);
        }
        // The last buffered piece reaches the disk only now: a full disk shows here, not above.
        if (ok && !file.flush()) {
            ok = false;
            reason = file.errorString().toStdString();
        }
        file.close();
        if (!ok) {
            WriteLog("ERROR: download of " + DownloadURL + " failed: " + reason);
            // A partial copy is of no use to anyone: the old target stays as it was.
            QFile::remove(Q(part));
            return fail("Error downloading: " + DownloadURL);
        }
    }

    {
        std::string why;
        // The signature is checked on the part file, before the target is touched; a copy that
        // fails the check is removed.
        if (!SignedByMaker(part, &why)) {
            WriteLog("ERROR: download of " + DownloadURL + " refused: " + why);
            QFile::remove(Q(part));
            return fail("The download " + target + " was not installed: " + why);
        }
    }

    // QFile::rename does not overwrite an existing file, so the old target must be removed first.
    if (QFileInfo::exists(Q(target)) && !QFile::remove(Q(target))) {
        QFile::remove(Q(part));
        return fail("Unable to delete old file (" + target + ")" + DownloadURL);
    }
    if (!QFile::rename(Q(part), Q(target))) {
        return fail("Unable to rename " + target + ".part --> " + target + DownloadURL);
    }
    // The file gets the server's Last-Modified time, so a later IsNewerOnServer finds both times
    // equal to the minute. The file is opened read-write because setFileTime needs an open file.
    if (serverTime.isValid()) {
        QFile done(Q(target));
        if (done.open(QIODevice::ReadWrite)) done.setFileTime(serverTime, QFileDevice::FileModificationTime);
    }
    if (view_) view_->Finish();
    Hooks().SetBusyCursor(false);
    DownLoadResult = true;
    return true;
}

// `why` is written on every failure, so it must not be null. The signature goes into an in-memory
// buffer capped at 4096 bytes, with no progress callbacks, and the whole part file is read into
// memory for the check.
bool HttpDownload::SignedByMaker(const std::string& partFile, std::string* why) {
    if (PublicKeyPem.empty()) {
        *why = "no key to check its signature with";
        return false;
    }
    const std::string signatureAddress = DownloadURL + kSignatureEnding;
    QBuffer signature;
    signature.open(QIODevice::WriteOnly);
    std::string error;
    // A signature is 64 bytes: anything much larger is not one, and is not read into memory.
    if (!client_.Get(QUrl(Q(signatureAddress)), signature, {}, &error, 4096)) {
        *why = "its signature could not be read from " + signatureAddress + " (" + error + ")";
        return false;
    }
    QFile file(Q(partFile));
    if (!file.open(QIODevice::ReadOnly)) {
        *why = "the fetched copy cannot be read";
        return false;
    }
    const QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        *why = "the fetched copy cannot be read";
        return false;
    }
    return SignatureVerifies(PublicKeyPem, data, signature.data(), why);
}

// A local file that is missing, a failed HEAD or a missing Last-Modified header all give false. A
// server time of 10:05:40 against a local 10:05:10 is not newer, because both cut to 10:05.
bool IsNewerOnServer(HttpClient& client, const std::string& localPath, const std::string& address) {
    const QFileInfo local(Q(localPath));
    if (!local.exists()) return false;
    const HttpClient::HeadResult head = client.Head(QUrl(Q(EncodeBlanks(AbsoluteAddress(address)))));
    if (!head.ok || !head.lastModified.isValid()) return false;
    return ToWholeMinute(head.lastModified) > ToWholeMinute(local.lastModified());
}

// Index 2 is the second argument after the program's own path, and only an exact, case-sensitive
// "-f" counts.
bool ForceArgumentGiven(const std::vector<std::string>& programArguments) {
    return programArguments.size() > 2 && programArguments[2] == "-f";
}

}  // namespace dalmoset
