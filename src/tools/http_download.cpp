#include "http_download.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>

#include "platform.h"
#include "program_log.h"
#include "settings_store.h"

namespace dalmoset {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// The progress window's caption during a transfer: the suite's version and build.
std::string DownloadCaption() { return std::string("Kvelde ") + kIniVersion + " (" + kIniBuild + ")"; }

}  // namespace

std::string DownloadBaseAddress() {
    std::string base = ReadString("DownloadBaseAddress");
    if (base.empty()) base = kDefaultDownloadBase;
    if (base.back() != '/') base += '/';
    return base;
}

std::string UpdaterProgramName() {
    std::string name = ReadString("UpdaterProgram");
    // Only a bare file name: the updater always lives beside the program.
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..")
        name = kDefaultUpdaterName;
    return name;
}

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

std::string AbsoluteAddress(const std::string& address) {
    if (address.find("://") != std::string::npos) return address;
    return DownloadBaseAddress() + address;
}

QDateTime ToWholeMinute(const QDateTime& time) {
    if (!time.isValid()) return time;
    QDateTime utc = time.toUTC();
    const QTime t = utc.time();
    utc.setTime(QTime(t.hour(), t.minute()));
    return utc;
}

// ---- HttpClient ----

HttpClient::HttpClient() : manager_(std::make_unique<QNetworkAccessManager>()) {}

HttpClient::~HttpClient() = default;

QNetworkRequest HttpClient::MakeRequest(const QUrl& url) const {
    QNetworkRequest request(url);
    request.setRawHeader("Accept", "text/html, */*");
    // An inactivity limit: a transfer that goes quiet this long fails, a slow but steady one not.
    request.setTransferTimeout(ReadTimeoutMs);
    return request;
}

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
        if (status.isValid() && status.toInt() >= 300) ok = false;  // a redirect not followed
    }
    if (!ok && error) {
        *error = aborted_ ? std::string("aborted") : reply->errorString().toStdString();
    }
    return ok;
}

HttpClient::HeadResult HttpClient::Head(const QUrl& url) {
    HeadResult result;
    std::unique_ptr<QNetworkReply> reply(manager_->head(MakeRequest(url)));
    result.ok = Wait(reply.get(), &result.error);
    if (result.ok) {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid()) result.contentLength = length.toLongLong();
        result.lastModified = reply->header(QNetworkRequest::LastModifiedHeader).toDateTime();
    }
    return result;
}

bool HttpClient::Get(const QUrl& url, QIODevice& out, const Progress& progress, std::string* error) {
    std::unique_ptr<QNetworkReply> reply(manager_->get(MakeRequest(url)));
    bool begun = false;
    int64_t received = 0;
    bool writeFailed = false;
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
        if (!rest.isEmpty()) {
            begin();
            if (out.write(rest) != rest.size()) writeFailed = true;
            received += rest.size();
            if (progress.work) progress.work(received);
        }
    }
    if (writeFailed) {
        ok = false;
        if (error) *error = "write failed";
    }
    if (progress.workEnd) progress.workEnd();
    return ok;
}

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

bool HttpDownload::Run() {
    const std::string target =
        DownloadPath.empty() ? DownloadFile : WithTrailingSeparator(DownloadPath) + DownloadFile;
    const std::string part = target + ".part";
    const QUrl url(Q(DownloadURL));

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

    if (VerifyDigest) {
        std::string why;
        if (!DigestMatches(part, &why)) {
            QFile::remove(Q(part));
            return fail("The downloaded program " + target + " was not installed: " + why);
        }
    }

    if (QFileInfo::exists(Q(target)) && !QFile::remove(Q(target))) {
        QFile::remove(Q(part));
        return fail("Unable to delete old file (" + target + ")" + DownloadURL);
    }
    if (!QFile::rename(Q(part), Q(target))) {
        return fail("Unable to rename " + target + ".part --> " + target + DownloadURL);
    }
    if (serverTime.isValid()) {
        QFile done(Q(target));
        if (done.open(QIODevice::ReadWrite)) done.setFileTime(serverTime, QFileDevice::FileModificationTime);
    }
    if (view_) view_->Finish();
    Hooks().SetBusyCursor(false);
    DownLoadResult = true;
    return true;
}

bool HttpDownload::DigestMatches(const std::string& partFile, std::string* why) {
    const std::string digestAddress = DownloadURL + ".sha256";
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    std::string error;
    if (!client_.Get(QUrl(Q(digestAddress)), buffer, {}, &error)) {
        *why = "its SHA-256 digest could not be read from " + digestAddress;
        return false;
    }
    const std::string published = ParsePublishedDigest(buffer.data().toStdString());
    if (published.empty()) {
        *why = "no SHA-256 digest was found in " + digestAddress;
        return false;
    }
    if (FileSha256(partFile) != published) {
        *why = "its SHA-256 digest does not match the one published in " + digestAddress;
        return false;
    }
    return true;
}

std::string FileSha256(const std::string& path) {
    QFile file(Q(path));
    if (!file.open(QIODevice::ReadOnly)) return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file)) return {};
    return hash.result().toHex().toStdString();
}

std::string ParsePublishedDigest(const std::string& text) {
    static const QRegularExpression word(QStringLiteral("^\\s*([0-9A-Fa-f]{64})(\\s|$)"));
    const QRegularExpressionMatch m = word.match(Q(text));
    if (!m.hasMatch()) return {};
    return m.captured(1).toLower().toStdString();
}

bool IsNewerOnServer(HttpClient& client, const std::string& localPath, const std::string& address) {
    const QFileInfo local(Q(localPath));
    if (!local.exists()) return false;
    const HttpClient::HeadResult head = client.Head(QUrl(Q(EncodeBlanks(AbsoluteAddress(address)))));
    if (!head.ok || !head.lastModified.isValid()) return false;
    return ToWholeMinute(head.lastModified) > ToWholeMinute(local.lastModified());
}

bool ForceArgumentGiven(const std::vector<std::string>& programArguments) {
    return programArguments.size() > 2 && programArguments[2] == "-f";
}

}  // namespace dalmoset
