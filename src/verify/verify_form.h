// The verify window, opened from the backup window's menu: runs the proof of the last backup in
// the window's folders with its progress on the bar, lists a line per table, and shows the verdict.
#pragma once

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <string>

#include "dialog_form.h"
#include "verify_run.h"

namespace dalmoset::verify {

class VerifyForm : public DialogForm {
    Q_OBJECT
public:
    VerifyForm(std::string sqlFolder, std::string documentFolder, QWidget* parent = nullptr);

    QPlainTextEdit* VerifyMemo = nullptr;
    QLabel* VerdictLabel = nullptr;
    QPushButton* VerifyButton = nullptr;  // "Cancel" while the check runs, then "Close"

    // Runs the check (the window calls it once it is shown; tests call it directly).
    void RunCheck();
    void VerifyButtonClick();
    const VerifyResult& Result() const { return result_; }
    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void AddLine(const std::string& line);

    std::string sqlFolder_;
    std::string documentFolder_;
    VerifyResult result_;
    bool stopped_ = true;
    bool started_ = false;
};

// Shows the window modally for the folders of the backup window and frees it afterwards.
void ShowVerifyWindow(QWidget* parent, const std::string& sqlFolder, const std::string& documentFolder);

}  // namespace dalmoset::verify
