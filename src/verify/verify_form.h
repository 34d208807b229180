// The verify window, opened from the backup window's menu: runs the proof of the last backup in
// the window's folders with its progress on the bar, lists a line per table, and shows the verdict.
// The check runs on a worker thread, so the window repaints and takes a Cancel while it works.
#pragma once

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <exception>
#include <memory>
#include <string>

#include "dialog_form.h"
#include "gui_thread_dialogs.h"
#include "run_control.h"
#include "verify_run.h"
#include "window_run.h"

namespace dalmoset::verify {

class VerifyForm : public DialogForm {
    Q_OBJECT
public:
    VerifyForm(std::string sqlFolder, std::string documentFolder, QWidget* parent = nullptr);
    ~VerifyForm() override;

    QPlainTextEdit* VerifyMemo = nullptr;
    QLabel* VerdictLabel = nullptr;
    QPushButton* VerifyButton = nullptr;  // "Cancel" while the check runs, then "Close"

    // Starts the check on its worker thread (the window calls it once it is shown; tests call
    // it directly). It runs once per window.
    void RunCheck();
    bool CheckUnderWay() const { return run_.Active(); }
    bool StopRequested() const { return stop_.Requested(); }
    void VerifyButtonClick();
    // Valid once the check has ended.
    const VerifyResult& Result() const { return result_; }
    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void AddLine(const std::string& line);
    void CheckFinished(std::exception_ptr error);
    // Selects the first line of the log that explains a difference (or an error) and scrolls to it.
    void ShowFirstExplanation();
    // Asks a check under way to stop and waits for it, handling events meanwhile (the check may
    // be waiting for an answer shown on this thread).
    void StopAndWait();

    std::string sqlFolder_;
    std::string documentFolder_;
    VerifyResult result_;
    VerifyResult workerResult_;    // written by the worker, taken over when it has ended
    GuiThreadDialogs guiDialogs_;  // the check's questions, shown on this thread
    StopToken stop_;
    bool started_ = false;
    bool closing_ = false;
    GuiCalls guiCalls_;  // what the check shows, handed to this thread
    WindowRun run_;      // last: the check's thread is joined before anything it uses goes
};

// Shows the window modally for the folders of the backup window and frees it afterwards.
void ShowVerifyWindow(QWidget* parent, const std::string& sqlFolder, const std::string& documentFolder);

}  // namespace dalmoset::verify
