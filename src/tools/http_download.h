// Fetching single files from the maker's download server: a HEAD for size and modification
// time, a GET into "<target>.part" that replaces the target only when complete, and the digest
// check that every program must pass before it is installed. No widgets here: the progress
// window follows the transfer through DownloadView.
#pragma once

#include <QDateTime>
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
inline constexpr const char* kDefaultDownloadBase = "http://download.pelkmar.no/ftp/64/";
inline constexpr const char* kDefaultUpdaterName = "kveldeen";

// The download base address: setting "DownloadBaseAddress", else the maker's "/ftp/64/" folder.
// Always ends with "/".
std::string DownloadBaseAddress();
// The updater program: setting "UpdaterProgram" (a bare file name), else "kveldeen".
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
    // Writes the body into `out`; false (with `error`) on any failure, an abort included.
    bool Get(const QUrl& url, QIODevice& out, const Progress& progress, std::string* error);

    // Ends the running request (and refuses the next one until the client is reset). Safe to
    // call from an event handler that runs during a transfer.
    void Abort();
    bool Aborted() const { return aborted_; }
    void ResetAbort() { aborted_ = false; }

private:
    QNetworkRequest MakeRequest(const QUrl& url) const;
    bool Wait(QNetworkReply* reply, std::string* error);

    std::unique_ptr<QNetworkAccessManager> manager_;
    QNetworkReply* running_ = nullptr;
    bool aborted_ = false;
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
    explicit HttpDownload(HttpClient& client, DownloadView* view = nullptr,
                          DownloadMessage message = {});

    std::string DownloadURL;
    std::string DownloadFile;
    std::string DownloadPath;  // put in front of DownloadFile when set
    int64_t DownLoadSize = 0;
    bool DownLoadResult = false;

    // A program must match the SHA-256 digest published at its address + ".sha256" before it
    // replaces the target; otherwise the fetched copy is deleted and the user is told why.
    bool VerifyDigest = false;

    // Fetches DownloadURL into DownloadFile (see the header comment); returns DownLoadResult.
    bool Run();

private:
    void Message(const std::string& text);
    bool DigestMatches(const std::string& partFile, std::string* why);

    HttpClient& client_;
    DownloadView* view_;
    DownloadMessage message_;
};

// SHA-256 of a file as lower-case hex; empty when it cannot be read.
std::string FileSha256(const std::string& path);
// The digest out of a ".sha256" file: its first word, when that is 64 hex digits (lower-cased);
// empty otherwise. The usual "digest  filename" layout is accepted.
std::string ParsePublishedDigest(const std::string& text);

// True when the server's copy is newer than the local file, both cut to whole minutes. False when
// the local file is missing or anything fails; never reports an error.
bool IsNewerOnServer(HttpClient& client, const std::string& localPath, const std::string& address);

// The "-f" that forces UpdateFile: the program's second argument.
bool ForceArgumentGiven(const std::vector<std::string>& programArguments);

}  // namespace dalmoset
