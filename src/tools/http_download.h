// Fetching single files from the maker's download server: a HEAD for size and modification
// time, a GET into "<target>.part" that replaces the target only when complete and signed by the
// maker. Only https addresses are fetched. No widgets here: the progress window follows the
// transfer through DownloadView.
#pragma once

#include <QDateTime>
#include <QList>
#include <QSslCertificate>
#include <QUrl>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QIODevice;
class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;

namespace dalmoset {

inline constexpr int kReadTimeoutMs = 15000;
// The suite's updater program, beside this program.
inline constexpr const char* kUpdaterName = "kveldeen";
// A download's detached signature lies beside it under this ending.
inline constexpr const char* kSignatureEnding = ".sig";

// The download base address, fixed when the program is built (see update_source.h). Ends with "/".
std::string DownloadBaseAddress();
// The updater program's file name.
std::string UpdaterProgramName();

// Every blank becomes "%20"; that is how the server names files with blanks.
std::string EncodeBlanks(const std::string& address);
// The base address in front of an address that names no scheme.
std::string AbsoluteAddress(const std::string& address);
// Cut to whole minutes: the date test never looks at seconds.
QDateTime ToWholeMinute(const QDateTime& time);

// The HTTP client of one transfer at a time, run on the user-interface thread: each request
// waits in a local event loop, so windows stay responsive and the progress window can abort.
class HttpClient {
public:
    HttpClient();
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    int ReadTimeoutMs = kReadTimeoutMs;
    // Certificates trusted besides the system's (none in the program itself).
    void SetExtraCaCertificates(const QList<QSslCertificate>& certificates) { extraCa_ = certificates; }
    // A transfer is under way; a second one is refused until it ends.
    bool Busy() const { return running_ != nullptr; }

    struct HeadResult {
        bool ok = false;
        int64_t contentLength = -1;  // -1 when the server did not say
        QDateTime lastModified;      // invalid when the server did not say
        std::string error;
    };
    HeadResult Head(const QUrl& url);

    // Progress of a GET: begin (expected size, -1 unknown), each piece (bytes so far), end.
    struct Progress {
        std::function<void(int64_t expected)> workBegin;
        std::function<void(int64_t bytes)> work;
        std::function<void()> workEnd;
    };
    // Writes the body into `out`; false (with `error`) on any failure, an abort included, and on
    // a body beyond maxBytes (when above 0).
    bool Get(const QUrl& url, QIODevice& out, const Progress& progress, std::string* error, int64_t maxBytes = 0);

    // Ends the running request (and refuses the next one until the client is reset). Safe to
    // call from an event handler that runs during a transfer.
    void Abort();
    bool Aborted() const { return aborted_; }
    void ResetAbort() { aborted_ = false; }

private:
    QNetworkRequest MakeRequest(const QUrl& url) const;
    bool Refused(const QUrl& url, std::string* error) const;
    bool Wait(QNetworkReply* reply, std::string* error);

    std::unique_ptr<QNetworkAccessManager> manager_;
    QNetworkReply* running_ = nullptr;
    bool aborted_ = false;
    QList<QSslCertificate> extraCa_;
};

// What the progress window shows; a run with no window passes none.
class DownloadView {
public:
    virtual ~DownloadView() = default;
    virtual void Begin(const std::string& caption, const std::string& fileName) = 0;
    virtual void SetMaximum(int64_t size) = 0;
    virtual void SetPosition(int64_t bytes, const std::string& percent) = 0;
    virtual void Finish() = 0;  // the window closes
};

// Hand-over of every message of a download (the GUI shows a box, tests record).
using DownloadMessage = std::function<void(const std::string& text)>;

// One download with the fields the window keeps.
class HttpDownload {
public:
    explicit HttpDownload(HttpClient& client, DownloadView* view = nullptr, DownloadMessage message = {});

    std::string DownloadURL;
    std::string DownloadFile;
    std::string DownloadPath;  // put in front of DownloadFile when set
    int64_t DownLoadSize = 0;
    bool DownLoadResult = false;

    // The key the download must be signed with (the maker's, see update_source.h). The signature
    // lies at DownloadURL + ".sig"; without a key, or when it does not verify, the fetched copy
    // is deleted, the target stays as it was and the user is told why.
    std::string PublicKeyPem;

    // Fetches DownloadURL into DownloadFile (see the header comment); returns DownLoadResult.
    bool Run();

private:
    void Message(const std::string& text);
    bool SignedByMaker(const std::string& partFile, std::string* why);

    HttpClient& client_;
    DownloadView* view_;
    DownloadMessage message_;
};

// True when the server's copy is newer than the local file, both cut to whole minutes. False when
// the local file is missing or anything fails; never reports an error.
bool IsNewerOnServer(HttpClient& client, const std::string& localPath, const std::string& address);

// The "-f" that forces UpdateFile: the program's second argument.
bool ForceArgumentGiven(const std::vector<std::string>& programArguments);

}  // namespace dalmoset
