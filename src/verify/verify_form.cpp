#include "verify_form.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QTimer>
#include <QVBoxLayout>

#include "company_connection.h"
#include "dialogs.h"

namespace dalmoset::verify {

VerifyForm::VerifyForm(std::string sqlFolder, std::string documentFolder, QWidget* parent)
    : DialogForm(QStringLiteral("VerifyForm"), QSize(760, 420), parent),
      sqlFolder_(std::move(sqlFolder)),
      documentFolder_(std::move(documentFolder)) {
    HeaderLabel->setText(QStringLiteral("Verify backup"));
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
    Bar->hide();
}

void VerifyForm::showEvent(QShowEvent* event) {
    DialogForm::showEvent(event);
    if (!started_) QTimer::singleShot(0, this, [this] { RunCheck(); });
}

void VerifyForm::closeEvent(QCloseEvent* event) {
    // A running check ends first; its scratch database is dropped on the way out.
    if (!stopped_) {
        stopped_ = true;
        event->ignore();
        return;
    }
    DialogForm::closeEvent(event);
}

void VerifyForm::done(int result) {
    if (!stopped_) {
        stopped_ = true;
        return;
    }
    DialogForm::done(result);
}

void VerifyForm::AddLine(const std::string& line) {
    VerifyMemo->appendPlainText(QString::fromStdString(line));
}

void VerifyForm::VerifyButtonClick() {
    if (!stopped_) {
        stopped_ = true;
        AddLine("Cancel asked for: the check ends after the step under way.");
        return;
    }
    close();
}

void VerifyForm::RunCheck() {
    if (started_) return;
    started_ = true;
    VerifyRun::Hooks hooks;
    hooks.log = [this](const std::string& line) { AddLine(line); };
    hooks.progress = [this](int done, int total, const std::string& what) {
        Bar->setMaximum(total > 0 ? total : 1);
        Bar->setValue(done);
        VerdictLabel->setText(QString::fromStdString(what));
    };
    hooks.processOneEvent = [] { QCoreApplication::processEvents(QEventLoop::AllEvents); };
    Bar->show();
    setCursor(Qt::BusyCursor);
    result_ = VerifyRun(hooks, stopped_).Run(CompanyConnection().params(), sqlFolder_, documentFolder_, VerifyOptions());
    unsetCursor();
    Bar->hide();
    for (const std::string& line : result_.Lines()) AddLine(line);
    const std::string verdict = result_.Verdict();
    AddLine(verdict);
    VerdictLabel->setText(QString::fromStdString(verdict));
    VerdictLabel->setStyleSheet(result_.AllEqual() ? QStringLiteral("color: darkgreen; font-weight: bold;")
                                                   : QStringLiteral("color: darkred; font-weight: bold;"));
    VerifyButton->setText(QStringLiteral("Close"));
    CurrentDialogs().ShowMessage("Verify backup", verdict,
                                 result_.AllEqual() ? MessageKind::Information : MessageKind::Error);
}

void ShowVerifyWindow(QWidget* parent, const std::string& sqlFolder, const std::string& documentFolder) {
    VerifyForm form(sqlFolder, documentFolder, parent);
    form.exec();
}

}  // namespace dalmoset::verify
