#include "sql_backup_form.h"

#include <QApplication>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QScreen>
#include <QVBoxLayout>

#include "backup_layout.h"
#include "company_connection.h"
#include "directory.h"
#include "logon_form.h"
#include "platform.h"
#include "slot_guard.h"
#include "settings_store.h"
#include "signin_state.h"
#include "sql_backup_config_form.h"
#include "user_information.h"
#include "work_state.h"

namespace dalmoset::backup {

namespace {

std::function<void(QWidget*)>& RestoreOpener() {
    static std::function<void(QWidget*)> open;
    return open;
}

std::function<void(QWidget*)>& SystemInformationOpener() {
    static std::function<void(QWidget*)> open;
    return open;
}

std::vector<SQLBackupForm::MenuTool>& MenuTools() {
    static std::vector<SQLBackupForm::MenuTool> tools;
    return tools;
}

std::function<void(QWidget*, const std::string&, const std::string&)>& VerifyOpener() {
    static std::function<void(QWidget*, const std::string&, const std::string&)> open;
    return open;
}

// The dialogs in use when a message is shown, whichever the program has installed by then.
class ForwardingDialogs : public Dialogs {
public:
    void ShowMessage(const std::string& caption, const std::string& text, MessageKind kind) override {
        CurrentDialogs().ShowMessage(caption, text, kind);
    }
    bool AskYesNo(const std::string& caption, const std::string& text, bool defaultYes) override {
        return CurrentDialogs().AskYesNo(caption, text, defaultYes);
    }
    std::optional<std::string> InputText(const std::string& caption, const std::string& prompt,
                                         const std::string& initial, bool secret) override {
        return CurrentDialogs().InputText(caption, prompt, initial, secret);
    }
    std::string ChooseFolder(const std::string& title, const std::string& startFolder) override {
        return CurrentDialogs().ChooseFolder(title, startFolder);
    }
};

ForwardingDialogs& WindowDialogs() {
    static ForwardingDialogs dialogs;
    return dialogs;
}

template <typename W>
W* Named(W* widget, const char* name) {
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

void StyleAsLink(ClickImage* label) {
    label->setStyleSheet(QStringLiteral("color: navy; text-decoration: underline;"));
    label->setCursor(Qt::PointingHandCursor);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

}  // namespace

void SQLBackupForm::SetRestoreWindowOpener(std::function<void(QWidget*)> open) {
    RestoreOpener() = std::move(open);
}

void SQLBackupForm::SetSystemInformationOpener(std::function<void(QWidget*)> open) {
    SystemInformationOpener() = std::move(open);
}

void SQLBackupForm::SetMenuTools(std::vector<MenuTool> tools) { MenuTools() = std::move(tools); }
void SQLBackupForm::SetVerifyOpener(std::function<void(QWidget*, const std::string&, const std::string&)> open) {
    VerifyOpener() = std::move(open);
}

SQLBackupForm::SQLBackupForm(QWidget* parent)
    : DialogSizeableForm(QStringLiteral("SQLBackupForm"), QSize(1080, 560), parent) {
    session_ = std::make_unique<BackupSession>(CompanyConnection(), *this, WindowDialogs());
    BuildControls();
    HeaderLabel->setText(QStringLiteral(" - Backup Database  "));
    WhiteMenuImage->show();
    CloseImage->hide();
    Bar->hide();
    // Tall enough to read, with the count it stands for.
    Bar->setFixedHeight(qMax(18, Bar->fontMetrics().height() + 6));
    Bar->setTextVisible(true);
    Bar->setAlignment(Qt::AlignCenter);
    Bar->setFormat(QStringLiteral("%v / %m"));
    connect(SetupImage, &ClickImage::clicked, this, GuardSlot([this] { SetupImageClick(); }));
}

SQLBackupForm::~SQLBackupForm() = default;

void SQLBackupForm::BuildControls() {
    auto* row = new QHBoxLayout(Body);
    row->setContentsMargins(4, 4, 4, 4);

    // Left column: the table list and its three buttons.
    auto* left = new QVBoxLayout();
    BackupTables = Named(new QListWidget(Body), "BackupTables");
    BackupTables->setFixedWidth(270);
    left->addWidget(BackupTables, 1);
    auto* tickRow = new QHBoxLayout();
    CheckAlButton = Named(new QPushButton(QStringLiteral("All"), Body), "CheckAlButton");
    Button2 = Named(new QPushButton(QStringLiteral("*blob*"), Body), "Button2");
    Button3 = Named(new QPushButton(QStringLiteral("Inverse"), Body), "Button3");
    tickRow->addWidget(CheckAlButton);
    tickRow->addWidget(Button2);
    tickRow->addWidget(Button3);
    left->addLayout(tickRow);
    row->addLayout(left);

    // Right: database, buttons and folders above the run log.
    auto* right = new QVBoxLayout();
    auto* grid = new QGridLayout();
    upperPanel_ = grid;
    int r = 0;
    Label1 = Named(new QLabel(QStringLiteral("Database:"), Body), "Label1");
    eDatabase = Named(new QComboBox(Body), "eDatabase");
    eDatabase->setEditable(true);
    eDatabase->setEditText(QStringLiteral("dalmoset"));
    eDatabase->setMinimumWidth(260);
    grid->addWidget(Label1, r, 0);
    grid->addWidget(eDatabase, r++, 1);
    BackupDatabase = Named(new QPushButton(QStringLiteral("Start SQL Backup"), Body), "BackupDatabase");
    grid->addWidget(BackupDatabase, r++, 1);
    AdmPanel = new Panel(QStringLiteral("AdmPanel"), Body);
    auto* admRow = new QHBoxLayout(AdmPanel);
    admRow->setContentsMargins(0, 0, 0, 0);
    BackupAll = Named(new QPushButton(QStringLiteral("Backup all databases on the server"), AdmPanel), "BackupAll");
    admRow->addWidget(BackupAll);
    AdmPanel->hide();
    grid->addWidget(AdmPanel, r++, 1);
    BackupFolderLabel = new ClickImage(QStringLiteral("BackupFolderLabel"), Body);
    BackupFolderLabel->setText(QStringLiteral("Backup Folder:"));
    StyleAsLink(BackupFolderLabel);
    eBackup = Named(new QLineEdit(Body), "eBackup");
    grid->addWidget(BackupFolderLabel, r, 0);
    grid->addWidget(eBackup, r++, 1);
    Label2 = new ClickImage(QStringLiteral("Label2"), Body);
    Label2->setText(QStringLiteral("Folder for documents in document_blob*:"));
    StyleAsLink(Label2);
    idBackup = Named(new QLineEdit(Body), "idBackup");
    grid->addWidget(Label2, r, 0);
    grid->addWidget(idBackup, r++, 1);
    Button4 = Named(new QPushButton(QStringLiteral("Start saving documents"), Body), "Button4");
    grid->addWidget(Button4, r++, 1);
    auto* orderRow = new QHBoxLayout();
    Label3 = Named(new QLabel(QStringLiteral("ORDER BY:"), Body), "Label3");
    R_ID = Named(new QRadioButton(QStringLiteral("ID"), Body), "R_ID");
    R_updated = Named(new QRadioButton(QStringLiteral("updated"), Body), "R_updated");
    R_document_size = Named(new QRadioButton(QStringLiteral("document_size"), Body), "R_document_size");
    cDESC = Named(new QCheckBox(QStringLiteral("DESC"), Body), "cDESC");
    R_ID->setChecked(true);
    cDESC->setChecked(true);
    for (QWidget* w : std::initializer_list<QWidget*>{Label3, R_ID, R_updated, R_document_size, cDESC})
        orderRow->addWidget(w);
    orderRow->addStretch();
    grid->addLayout(orderRow, r++, 1);
    L1 = Named(new QLabel(QStringLiteral("..."), Body), "L1");
    L1->setAlignment(Qt::AlignCenter);
    grid->addWidget(L1, r++, 0, 1, 2);
    auto* logRow = new QHBoxLayout();
    Label4 = Named(new QLabel(QStringLiteral("Log file:"), Body), "Label4");
    LogFileButton = Named(new QPushButton(QStringLiteral("Show logfile"), Body), "LogFileButton");
    logRow->addWidget(Label4);
    logRow->addWidget(LogFileButton);
    logRow->addStretch();
    grid->addLayout(logRow, r++, 1);
    right->addLayout(grid);
    LogMemo = Named(new QPlainTextEdit(Body), "LogMemo");
    LogMemo->setReadOnly(true);
    LogMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
    QFont memoFont(QStringLiteral("Segoe UI"));
    memoFont.setPixelSize(11);
    LogMemo->setFont(memoFont);
    LogMemo->setMaximumBlockCount(100000);  // runs add up in the window; the files keep all
    right->addWidget(LogMemo, 1);
    row->addLayout(right, 1);

    // Wiring: every control hands its action to the session.
    connect(CheckAlButton, &QPushButton::clicked, this, GuardSlot([this] { CheckAlButtonClick(); }));
    connect(Button2, &QPushButton::clicked, this, GuardSlot([this] { Button2Click(); }));
    connect(Button3, &QPushButton::clicked, this, GuardSlot([this] { Button3Click(); }));
    connect(BackupDatabase, &QPushButton::clicked, this, GuardSlot([this] { BackupDatabaseClick(); }));
    connect(BackupAll, &QPushButton::clicked, this, GuardSlot([this] { BackupAllClick(); }));
    connect(Button4, &QPushButton::clicked, this, GuardSlot([this] { Button4Click(); }));
    connect(BackupFolderLabel, &ClickImage::clicked, this, GuardSlot([this] { BackupFolderLabelClick(); }));
    connect(Label2, &ClickImage::clicked, this, GuardSlot([this] { Label2Click(); }));
    connect(LogFileButton, &QPushButton::clicked, this, GuardSlot([this] { LogFileButtonClick(); }));
    connect(eDatabase, &QComboBox::activated, this, GuardSlot([this](int index) { eDatabaseCloseUp(index); }));
    connect(eBackup, &QLineEdit::textEdited, this, [this](const QString& t) { session_->sqlFolder = t.toStdString(); });
    connect(idBackup, &QLineEdit::textEdited, this,
            [this](const QString& t) { session_->documentFolder = t.toStdString(); });
    for (QRadioButton* b : {R_ID, R_updated, R_document_size})
        connect(b, &QRadioButton::toggled, this, GuardSlot([this] { OrderChanged(); }));
    connect(cDESC, &QCheckBox::toggled, this, GuardSlot([this] { OrderChanged(); }));
    connect(BackupTables, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        if (filling_) return;
        const int i = BackupTables->row(item);
        if (i >= 0 && i < static_cast<int>(session_->tables.size()))
            session_->tables[static_cast<size_t>(i)].ticked = item->checkState() == Qt::Checked;
    });
}

void SQLBackupForm::OrderChanged() {
    auto& s = *session_;
    s.documentOrder = R_ID->isChecked()             ? DocumentOrder::Id
                      : R_updated->isChecked()       ? DocumentOrder::Updated
                      : R_document_size->isChecked() ? DocumentOrder::Size
                                                     : DocumentOrder::None;
    s.documentsDescending = cDESC->isChecked();
}

void SQLBackupForm::showEvent(QShowEvent* event) {
    DialogSizeableForm::showEvent(event);
    if (shownOnce_) return;
    shownOnce_ = true;
    // After the window is on screen, so the sign-in window opens in front of it.
    QMetaObject::invokeMethod(this, [this] { FormShow(); }, Qt::QueuedConnection);
}

void SQLBackupForm::FormShow() {
    HeaderLabel->setText(QStringLiteral(" - Backup Database  "));
    // The upper right panel and a few lines for the log, four list columns wide, on screen.
    int h = upperPanel_->sizeHint().height() + L1->sizeHint().height() + Label4->sizeHint().height() +
            2 * BackupAll->sizeHint().height() + Headerpanel->height() + Bar->sizeHint().height() + 40;
    int w = 4 * 270;
    if (QScreen* screen = this->screen()) {
        const QRect area = screen->availableGeometry();
        w = qMin(w, area.width());
        h = qMin(h, area.height());
    }
    resize(w, h);
    CenterWindow();

    // A refused sign-in opens the sign-in window again; Cancel there ends the program.
    if (Work().ConnectionState != 1 && !SignInWithWindow("Dalmoset Administrator Login")) {
        RequestTermination();
        return;
    }
    session_->AfterSignIn();
}

void SQLBackupForm::FormClose() {
    DialogSizeableForm::FormClose();
    session_->StoreTicks();
}

void SQLBackupForm::WhiteMenuImageClick() {
    DialogSizeableForm::WhiteMenuImageClick();
    Image53MouseEnter();
}

void SQLBackupForm::eDatabaseCloseUp(int index) {
    if (index < 0 || index >= eDatabase->count()) return;
    session_->DatabaseChange(eDatabase->itemText(index).toStdString());
}

void SQLBackupForm::SetupImageClick() {
    ShowBackupSetup(this);
}

void SQLBackupForm::Image53MouseEnter() {
    InitDynMenu(DM, this, 0, 0, 0);
    const char* const lines[] = {"Backup selected",     "Backup all databases", "Save documents to files",
                                 "Restore from backup", "Backup setup",         "Program Information",
                                 "EXIT"};
    // The tools come before "Verify backup" and "EXIT", with tags of their own; "Verify backup"
    // has tag 7, EXIT keeps its tag 6.
    constexpr int kToolTag = 100;
    const std::vector<MenuTool> tools = MenuTools();
    int line = 0;
    for (int i = 0; i < 6; ++i) SetDynMenuItem(DM, line++, lines[i], i);
    for (size_t t = 0; t < tools.size() && line < kDynMenuItemCount - 2; ++t)
        SetDynMenuItem(DM, line++, tools[t].caption, kToolTag + static_cast<int>(t));
    SetDynMenuItem(DM, line++, "Verify backup", 7);
    SetDynMenuItem(DM, line, lines[6], 6);
    const int chosen = ShowDynMenu(DM);
    if (chosen >= kToolTag && chosen - kToolTag < static_cast<int>(tools.size())) {
        if (tools[chosen - kToolTag].open) tools[chosen - kToolTag].open(this);
        return;
    }
    switch (chosen) {
        case 0: BackupDatabaseClick(); break;
        case 1: BackupAllClick(); break;
        case 2: Button4Click(); break;
        case 3:
            if (RestoreOpener()) RestoreOpener()(this);
            break;
        case 4: ShowBackupSetup(this); break;
        case 5:
            if (SystemInformationOpener()) SystemInformationOpener()(this);
            break;
        case 6:
            SetAborting(true);
            close();
            break;
        case 7:
            if (VerifyOpener()) VerifyOpener()(this, session_->sqlFolder, session_->documentFolder);
            break;
        default: break;
    }
}

std::string OpenOnDesktop(const std::string& path, const std::string& what) {
    const QFileInfo info(QString::fromStdString(path));
    if (!info.exists()) return "The " + what + " " + path + " does not exist.";
    Hooks().SetBusyCursor(true);
    const bool started = Hooks().ShellOpen(path, "", "");
    Hooks().SetBusyCursor(false);
    if (!started) return "The " + what + " " + path + " could not be opened: no program to show it could be started.";
    return {};
}

void SQLBackupForm::LogFileButtonClick() {
    const std::string failure = OpenOnDesktop(session_->LogFileName(), "log file");
    if (!failure.empty()) WindowDialogs().ShowMessage("Dalmoset", failure, MessageKind::Warning);
}

// ---- what the session shows ----

void SQLBackupForm::LogAppended(const std::string& line) {
    LogMemo->appendPlainText(QString::fromStdString(line));
}

void SQLBackupForm::LogCleared() { LogMemo->clear(); }

void SQLBackupForm::TablesChanged() {
    filling_ = true;
    const auto& tables = session_->tables;
    if (BackupTables->count() != static_cast<int>(tables.size())) {
        BackupTables->clear();
        for (const auto& t : tables) {
            auto* item = new QListWidgetItem(QString::fromStdString(t.name), BackupTables);
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        }
    }
    for (int i = 0; i < BackupTables->count(); ++i) {
        QListWidgetItem* item = BackupTables->item(i);
        item->setText(QString::fromStdString(tables[static_cast<size_t>(i)].name));
        item->setCheckState(tables[static_cast<size_t>(i)].ticked ? Qt::Checked : Qt::Unchecked);
    }
    filling_ = false;
}

void SQLBackupForm::SelectTable(int index) { BackupTables->setCurrentRow(index); }

void SQLBackupForm::DatabasesChanged() {
    const QString text = eDatabase->currentText();
    eDatabase->clear();
    for (const auto& d : session_->databases) eDatabase->addItem(QString::fromStdString(d));
    eDatabase->setEditText(text);
}

void SQLBackupForm::DatabaseTextChanged() {
    eDatabase->setEditText(QString::fromStdString(session_->databaseText));
}

void SQLBackupForm::FoldersChanged() {
    eBackup->setText(QString::fromStdString(session_->sqlFolder));
    idBackup->setText(QString::fromStdString(session_->documentFolder));
}

void SQLBackupForm::HeaderChanged(const std::string& text) {
    HeaderLabel->setText(QString::fromStdString(text));
}

void SQLBackupForm::AdministratorChanged(bool isAdministrator) { AdmPanel->setVisible(isAdministrator); }

void SQLBackupForm::BackupRunning(bool running, int barMaximum) {
    BackupDatabase->setText(running ? QStringLiteral("Cancel SQL Backup") : QStringLiteral("Start SQL Backup"));
    if (running) {
        // At least 1: a maximum of 0 would turn the bar into a busy indicator.
        Bar->setMaximum(qMax(1, barMaximum));
        Bar->setValue(0);
        Bar->show();
    } else {
        Bar->hide();
    }
}

void SQLBackupForm::StepProgress() {
    Bar->setValue(qMin(Bar->value() + 1, Bar->maximum()));
}

void SQLBackupForm::DocumentsRunning(bool running, int barMaximum) {
    Button4->setText(running ? QStringLiteral("Cancel") : QStringLiteral("Start saving documents"));
    if (running) {
        Bar->setMaximum(qMax(1, barMaximum));
        Bar->show();
    } else {
        Bar->hide();
        L1->setText(QStringLiteral("..."));
    }
}

void SQLBackupForm::DocumentProgress(int row, const std::string& text) {
    Bar->setValue(qMin(row, Bar->maximum()));
    L1->setText(QString::fromStdString(text));
    L1->repaint();
}

void SQLBackupForm::LogFileButtonEnabled(bool enabled) {
    LogFileButton->setEnabled(enabled);
    LogFileButton->setToolTip(QString::fromStdString(session_->LogFileName()));
}

void SQLBackupForm::SetBusy(bool busy) {
    if (busy)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

void SQLBackupForm::ProcessOneEvent() {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

}  // namespace dalmoset::backup
