// The progress window of a download, and the program's entry points for downloads and updates.
#pragma once

#include <QLabel>
#include <QProgressBar>
#include <string>

#include "dialog_form.h"
#include "http_download.h"

namespace dalmoset {

class HttpDownloadForm : public DialogForm, public DownloadView {
    Q_OBJECT
public:
    explicit HttpDownloadForm(HttpClient& client, QWidget* parent = nullptr);

    QLabel* FileNameLabel = nullptr;
    QLabel* PercentLabel = nullptr;
    QProgressBar* TransferBar = nullptr;
    ClickImage* CloseImage = nullptr;  // a click closes the window, which aborts a transfer

    void Begin(const std::string& caption, const std::string& fileName) override;
    void SetMaximum(int64_t size) override;
    void SetPosition(int64_t bytes, const std::string& percent) override;
    void Finish() override;

    bool Transferring() const { return transferring_; }

protected:
    void FormClose() override;

private:
    HttpClient& client_;
    bool transferring_ = false;
    int64_t maximum_ = 0;
};

// The client all downloads of the program share.
HttpClient& DownloadClient();
// The progress window while one exists (at most one does).
HttpDownloadForm* CurrentDownloadForm();

// Downloads the address (https only) into the local path; every blank of the address becomes
// "%20". The file replaces the local one only when its signature (the address + ".sig") verifies
// against the maker's key built into the program. Shows the progress window when the program has
// a GUI; one download at a time. Returns whether the download completed.
bool DownloadFile(const std::string& localPath, const std::string& address);

// The server's copy is newer than the local file (whole minutes); false on any failure.
bool IsNewerOnServer(const std::string& localPath, const std::string& address);

// Brings one file up to date from the download base address + its file name: fetched unless it
// has the server's size and is not older than the server's copy, or "-f" is the program's second
// argument. The fetched file must carry the maker's signature. Then, as asked, opens it with its
// default program and ends the program.
void UpdateFile(const std::string& path, bool endProgram, bool openFile);
// The same with the force decision given (UpdateFile takes it from the command line).
void UpdateFileForced(const std::string& path, bool endProgram, bool openFile, bool force);

// Keeps the updater program beside the program current: fetched when missing, or with `force`
// when the server's copy is newer. Returns whether a sound updater is there afterwards.
bool UpdateUpdater(bool force);
// Full path of the updater program.
std::string UpdaterProgramPath();

}  // namespace dalmoset
