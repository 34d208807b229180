#include "http_download_form.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include "dialogs.h"
#include "frame_env.h"
#include "frame_pictures.h"
#include "platform.h"
#include "program_log.h"
#include "settings_store.h"
#include "tool_windows.h"
#include "translation.h"
#include "update_source.h"

namespace dalmoset {

namespace {

QPointer<HttpDownloadForm> theForm;

bool HaveWidgets() { return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr; }

void ShowDownloadMessage(const std::string& text) {
    WriteLog("ERROR: " + text);
    CurrentDialogs().ShowMessage("Dalmoset", text, MessageKind::Error);
}

// The window of one download: the one that exists, or a new one that the caller removes.
struct FormUse {
    HttpDownloadForm* form = nullptr;
    bool created = false;
    FormUse() {
        if (!HaveWidgets()) return;
        if (!theForm) {
            theForm = new HttpDownloadForm(DownloadClient());
            created = true;
        }
        form = theForm;
    }
    ~FormUse() {
        if (created && theForm) delete theForm.data();
    }
};

bool RunDownload(const std::string& localPath, const std::string& address) {
    // The progress window keeps the program responsive during a transfer, so the same command
    // can come again: one transfer at a time.
    if (DownloadClient().Busy()) {
        ShowDownloadMessage("A download is already under way; wait until it has finished (" + address + ").");
        return false;
    }
    FormUse use;
    HttpDownload download(DownloadClient(), use.form, ShowDownloadMessage);
    download.DownloadFile = localPath;
    DownloadClient().ReadTimeoutMs = kReadTimeoutMs;
    download.DownloadURL = EncodeBlanks(address);
    download.PublicKeyPem = BuiltInUpdateSource().publicKeyPem;
    return download.Run();
}

}  // namespace

HttpDownloadForm::HttpDownloadForm(HttpClient& client, QWidget* parent)
    : DialogForm("HttpDownloadForm", QSize(560, 190), parent), client_(client) {
    setWindowTitle(Tr("HTTPDownloadForm", "Downloading .....").q());
    HeaderLabel->setText(Tr("HTTPDownloadForm", "Downloading . . . ").q());

    auto* layout = new QVBoxLayout(Body);
    layout->setContentsMargins(20, 10, 20, 16);
    auto* row = new QHBoxLayout;
    CloseImage = new ClickImage("Image1", Body);
    CloseImage->setFixedSize(48, 48);
    CloseImage->setPixmap(DrawPicture(Picture::SaveFile, QSize(48, 48), QColor(60, 60, 60)));
    CloseImage->setToolTip(Tr("HTTPDownloadForm", "Cancel").q());
    auto* texts = new QVBoxLayout;
    FileNameLabel = new QLabel("filnavn.ext", Body);
    FileNameLabel->setObjectName("LFileName");
    PercentLabel = new QLabel("0%", Body);
    PercentLabel->setObjectName("LPercent");
    texts->addWidget(FileNameLabel);
    texts->addWidget(PercentLabel);
    row->addWidget(CloseImage);
    row->addSpacing(12);
    row->addLayout(texts, 1);
    layout->addLayout(row);
    TransferBar = new QProgressBar(Body);
    TransferBar->setObjectName("ProgressBar1");
    TransferBar->setTextVisible(false);
    layout->addWidget(TransferBar);

    connect(CloseImage, &ClickImage::clicked, this, [this] { close(); });
}

void HttpDownloadForm::Begin(const std::string& caption, const std::string& fileName) {
    setWindowTitle(ToQ(caption));
    FileNameLabel->setText(ToQ(fileName));
    PercentLabel->setText("0%");
    TransferBar->setRange(0, 100);
    TransferBar->setValue(0);
    transferring_ = true;
    // Its close picture must answer while the window that started the download is modal.
    KeepUsableOverModalWindow(this);
    show();
    raise();
}

void HttpDownloadForm::SetMaximum(int64_t size) {
    // The bar counts in per mille of the size so that files beyond 2 GB fit its int range.
    TransferBar->setRange(0, size > 0 ? 1000 : 0);
    maximum_ = size;
}

void HttpDownloadForm::SetPosition(int64_t bytes, const std::string& percent) {
    if (maximum_ > 0) TransferBar->setValue(int(std::min<int64_t>(bytes * 1000 / maximum_, 1000)));
    if (!percent.empty()) PercentLabel->setText(ToQ(percent));
    repaint();
}

void HttpDownloadForm::Finish() {
    transferring_ = false;
    close();
}

void HttpDownloadForm::FormClose() {
    DialogForm::FormClose();
    // Closing the window is how the user stops a transfer.
    if (transferring_) {
        transferring_ = false;
        client_.Abort();
    }
}

HttpClient& DownloadClient() {
    // Never destroyed: its network manager must not outlive the application object at exit.
    static HttpClient* client = [] {
        auto* made = new HttpClient;
        const std::string& extra = BuiltInUpdateSource().extraCaPem;
        if (!extra.empty()) made->SetExtraCaCertificates(QSslCertificate::fromData(QByteArray::fromStdString(extra)));
        return made;
    }();
    return *client;
}

HttpDownloadForm* CurrentDownloadForm() { return theForm; }

bool DownloadFile(const std::string& localPath, const std::string& address) { return RunDownload(localPath, address); }

bool IsNewerOnServer(const std::string& localPath, const std::string& address) {
    DownloadClient().ReadTimeoutMs = kReadTimeoutMs;
    DownloadClient().ResetAbort();
    return IsNewerOnServer(DownloadClient(), localPath, address);
}

void UpdateFile(const std::string& path, bool endProgram, bool openFile) {
    std::vector<std::string> args;
    for (const QString& a : QCoreApplication::arguments()) args.push_back(a.toStdString());
    UpdateFileForced(path, endProgram, openFile, ForceArgumentGiven(args));
}

void UpdateFileForced(const std::string& path, bool endProgram, bool openFile, bool force) {
    const std::string address = DownloadBaseAddress() + ExtractFileName(path);
    const QFileInfo local(ToQ(path));
    const int64_t localSize = local.exists() ? local.size() : 0;
    HttpClient& client = DownloadClient();
    client.ReadTimeoutMs = kReadTimeoutMs;
    client.ResetAbort();
    const HttpClient::HeadResult head = client.Head(QUrl(ToQ(EncodeBlanks(address))));
    if (!head.ok) {
        Hooks().SetBusyCursor(false);
        ShowDownloadMessage("Error downloading: " + address + " to " + path);
    } else {
        // The date test looks at the file being updated (the full path, not a file of the same
        // name in the working folder).
        const bool current = head.contentLength == localSize && !force && !IsNewerOnServer(path, address);
        if (!current) DownloadFile(path, address);
    }
    if (openFile && FileExists(path)) ShellOpen(path, "", "");
    if (endProgram)
        QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
}

std::string UpdaterProgramPath() { return ExtractFilePath(ProgramFilePath()) + UpdaterProgramName(); }

bool UpdateUpdater(bool force) {
    const std::string local = UpdaterProgramPath();
    const std::string address = DownloadBaseAddress() + UpdaterProgramName();
    if (!FileExists(local)) {
        DownloadFile(local, address);
    } else if (force && IsNewerOnServer(local, address)) {
        DownloadFile(local, address);
    }
    if (!FileExists(local)) return false;
    // What we fetched is executable on this system; a file copied in by hand keeps its rights.
    MarkExecutable(local);
    return true;
}

}  // namespace dalmoset
