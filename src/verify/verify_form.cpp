/*
 * Builds the verify window and runs the backup check on a worker thread. The log, verdict label
 * and button are laid out once, and the first show queues the start of the check. The worker's log
 * and progress hooks post their updates back to this thread through guiCalls_. When the worker
 * ends, CheckFinished takes its result, writes the table lines and the verdict, and turns the
 * button into Close. Closing the window, ending the dialog or destroying it all wait for the
 * worker to finish first.
 */
#include "verify_form.h"

#include <QCloseEvent>
#include <QMetaObject>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <QVBoxLayout>

#include "company_connection.h"
#include "translation.h"

namespace dalmoset::verify {

VerifyForm::VerifyForm(std::string sqlFolder, std::string documentFolder, QWidget* parent)
    : DialogForm(QStringLiteral("VerifyForm"), QSize(760, 420), parent),
      sqlFolder_(std::move(sqlFolder)),
      documentFolder_(std::move(documentFolder)) {
    HeaderLabel->setText(Tr("VerifyForm", "Verify backup").q());
    auto* column = new QVBoxLayout(Body);
    column->setContentsMargins(8, 8, 8, 8);
    VerifyMemo = new QPlainTextEdit(Body);
    VerifyMemo->setObjectName(QStringLiteral("VerifyMemo"));
    VerifyMemo->setReadOnly(true);
    VerifyMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
    VerdictLabel = new QLabel(QStringLiteral("..."), Body);
    VerdictLabel->setObjectName(QStringLiteral("VerdictLabel"));
    VerdictLabel->setWordWrap(true);
    VerifyButton = new QPushButton(QStringLiteral("Cancel"), Body);
    VerifyButton->setObjectName(QStringLiteral("VerifyButton"));
    column->addWidget(VerifyMemo, 1);
    column->addWidget(VerdictLabel);
    column->addWidget(VerifyButton, 0, Qt::AlignRight);
    connect(VerifyButton, &QPushButton::clicked, this, [this] { VerifyButtonClick(); });
    // The bar stays hidden until RunCheck shows it, and CheckFinished hides it again.
    Bar->hide();
}

VerifyForm::~VerifyForm() {
    // The worker writes into this object: it must have ended before the object goes.
    closing_ = true;
    StopAndWait();
}

void VerifyForm::showEvent(QShowEvent* event) {
    DialogForm::showEvent(event);
    // The zero-delay timer lets the window paint before the check begins. If a second show happens
    // before the timer fires, RunCheck's started_ guard keeps the check to a single run.
    if (!started_) QTimer::singleShot(0, this, [this] { RunCheck(); });
}

void VerifyForm::closeEvent(QCloseEvent* event) {
    // A running check ends first; its scratch database is dropped on the way out.
    StopAndWait();
    DialogForm::closeEvent(event);
}

void VerifyForm::done(int result) {
    StopAndWait();
    DialogForm::done(result);
}

void VerifyForm::StopAndWait() {
    // With no worker running there is nothing to stop, so closing after the check has ended
    // returns at once.
    if (!run_.Active()) return;
    closing_ = true;
    run_.StopAndWait([this] { stop_.Request(); });
}

void VerifyForm::AddLine(const std::string& line) { VerifyMemo->appendPlainText(QString::fromStdString(line)); }

void VerifyForm::VerifyButtonClick() {
    // While the check runs, a click only asks it to stop and does not close the window. The button
    // is disabled so that further clicks do nothing, and CheckFinished enables it again.
    if (CheckUnderWay()) {
        stop_.Request();
        VerifyButton->setEnabled(false);
        VerifyButton->setText(Tr("VerifyForm", "Stopping...").q());
        AddLine("Cancel asked for: the check ends after the step under way.");
        return;
    }
    close();
}

void VerifyForm::RunCheck() {
    if (started_) return;
    started_ = true;
    stop_.Reset();
    VerifyRun::Hooks hooks;
    hooks.dialogs = &guiDialogs_;
    // Called on the worker: what they show reaches the widgets queued, on this thread.
    hooks.log = [this](const std::string& line) { guiCalls_.PostLater([this, line] { AddLine(line); }); };
    hooks.progress = [this](int done, int total, const std::string& what) {
        guiCalls_.PostLater([this, done, total, what] {
            // With a total of zero the bar's range would be 0 to 0, which a QProgressBar shows as
            // busy instead of as progress.
            Bar->setMaximum(total > 0 ? total : 1);
            Bar->setValue(done);
            VerdictLabel->setText(QString::fromStdString(what));
        });
    };
    Bar->setValue(0);
    Bar->show();
    setCursor(Qt::BusyCursor);
    // The connection parameters are read here, on this thread, and captured by value for the
    // worker.
    const db::ConnectParams server = CompanyConnection().params();
    run_.Start(
        [this, hooks = std::move(hooks), server] {
            workerResult_ = VerifyRun(hooks, stop_).Run(server, sqlFolder_, documentFolder_, VerifyOptions());
        },
        [this](std::exception_ptr error) { CheckFinished(error); });
}

void VerifyForm::CheckFinished(std::exception_ptr error) {
    // This is safe only because the worker has already ended when this runs, so nothing writes
    // workerResult_ any more.
    result_ = std::move(workerResult_);
    if (error) {
        // After a thrown exception, any partial result is dropped, and a fresh result carries only
        // the error text.
        result_ = VerifyResult();
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            result_.error = std::string("the check failed: ") + e.what();
        } catch (...) {
            result_.error = "the check failed";
        }
        AddLine("ERROR: " + result_.error);
    }
    unsetCursor();
    Bar->hide();
    for (const std::string& line : result_.Lines()) AddLine(line);
    const std::string verdict = result_.Verdict();
    AddLine(verdict);
    VerdictLabel->setText(QString::fromStdString(verdict));
    // AllEqual is false for a check that did not run, so an error verdict is shown in red too.
    VerdictLabel->setStyleSheet(result_.AllEqual() ? QStringLiteral("color: darkgreen; font-weight: bold;")
                                                   : QStringLiteral("color: darkred; font-weight: bold;"));
    VerifyButton->setText(QStringLiteral("Close"));
    VerifyButton->setEnabled(true);
    // No message box: over the window it would hide the very line that explains a difference.
    // The verdict stands under the lines, and the first line that explains is brought into view.
    if (!result_.AllEqual()) ShowFirstExplanation();
}

void VerifyForm::ShowFirstExplanation() {
    QTextDocument* text = VerifyMemo->document();
    QTextCursor found;
    // A ": DIFFERENT" line is searched for first, so it is selected even when an "ERROR: " line
    // comes earlier in the log.
    for (const QString& mark : {QStringLiteral(": DIFFERENT"), QStringLiteral("ERROR: ")}) {
        found = text->find(mark);
        if (!found.isNull()) break;
    }
    if (found.isNull()) return;
    // Widens the match to its whole line, so the full explanation is selected and scrolled into
    // view.
    found.movePosition(QTextCursor::StartOfBlock);
    found.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    VerifyMemo->setTextCursor(found);
    VerifyMemo->ensureCursorVisible();
}

void ShowVerifyWindow(QWidget* parent, const std::string& sqlFolder, const std::string& documentFolder) {
    // The form lives on the stack, and its destructor waits for the worker once exec returns.
    VerifyForm form(sqlFolder, documentFolder, parent);
    form.exec();
}

}  // namespace dalmoset::verify
