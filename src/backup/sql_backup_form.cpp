#include "sql_backup_form.h"

#include <QApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QScreen>
#include <QVBoxLayout>

#include "backup_layout.h"
#include "backup_rules.h"
#include "company_connection.h"
#include "directory.h"
#include "error_report.h"
#include "gui_thread.h"
#include "gui_thread_dialogs.h"
#include "logon_form.h"
#include "platform.h"
#include "settings_store.h"
#include "signin_state.h"
#include "slot_guard.h"
#include "sql_backup_config_form.h"
#include "translation.h"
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

// The dialogs in use when a message is shown, whichever the program has installed by then. The
// run asks from its worker thread; the question is shown on the GUI thread while it waits.
GuiThreadDialogs& WindowDialogs() {
    static GuiThreadDialogs dialogs;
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

void SQLBackupForm::SetRestoreWindowOpener(std::function<void(QWidget*)> open) { RestoreOpener() = std::move(open); }

void SQLBackupForm::SetSystemInformationOpener(std::function<void(QWidget*)> open) {
    SystemInformationOpener() = std::move(open);
}

void SQLBackupForm::SetMenuTools(std::vector<MenuTool> tools) { MenuTools() = std::move(tools); }
void SQLBackupForm::SetVerifyOpener(std::function<void(QWidget*, const std::string&, const std::string&)> open) {
    VerifyOpener() = std::move(open);
}

SQLBackupForm::SQLBackupForm(QWidget* parent)
    : DialogSizeableForm(QStringLiteral("SQLBackupForm"), QSize(1080, 560), parent) {
    RunContext context = CompanyRunContext();
    session_ = std::make_unique<BackupSession>(
        RunContext{context.connection, context.settings, context.work, WindowDialogs(), context.programLog}, *this);
    BuildControls();
    HeaderLabel->setText(Tr("SQLBackupForm", " - Backup Database  ").q());
    WhiteMenuImage->show();
    CloseImage->hide();
    Bar->hide();
    // Tall enough to read, with the count it stands for.
    Bar->setFixedHeight(qMax(18, Bar->fontMetrics().height() + 6));
    Bar->setTextVisible(true);
    Bar->setAlignment(Qt::AlignCenter);
    Bar->setFormat(QStringLiteral("%v / %m"));
    connect(SetupImage, &ClickImage::clicked, this, GuardSlot([this] { SetupClick(); }));
}

SQLBackupForm::~SQLBackupForm() {
    // The run uses the session and this view: it must end first.
    StopRunAndWait();
}

void SQLBackupForm::BuildControls() {
    auto* row = new QHBoxLayout(Body);
    row->setContentsMargins(4, 4, 4, 4);

    // Left column: the table list and its three buttons.
    auto* left = new QVBoxLayout();
    tableList = Named(new QListWidget(Body), "BackupTables");
    tableList->setFixedWidth(270);
    left->addWidget(tableList, 1);
    auto* tickRow = new QHBoxLayout();
    tickAllButton = Named(new QPushButton(Tr("SQLBackupForm", "All").q(), Body), "CheckAlButton");
    tickBlobsButton = Named(new QPushButton(QStringLiteral("*blob*"), Body), "Button2");
    invertTicksButton = Named(new QPushButton(Tr("SQLBackupForm", "Inverse").q(), Body), "Button3");
    tickRow->addWidget(tickAllButton);
    tickRow->addWidget(tickBlobsButton);
    tickRow->addWidget(invertTicksButton);
    left->addLayout(tickRow);
    row->addLayout(left);

    // Right: database, buttons and folders above the run log.
    auto* right = new QVBoxLayout();
    auto* grid = new QGridLayout();
    upperPanel_ = grid;
    int r = 0;
    databaseLabel = Named(new QLabel(Tr("SQLBackupForm", "Database:").q(), Body), "Label1");
    databaseBox = Named(new QComboBox(Body), "eDatabase");
    databaseBox->setEditable(true);
    databaseBox->setEditText(QStringLiteral("dalmoset"));
    databaseBox->setMinimumWidth(260);
    grid->addWidget(databaseLabel, r, 0);
    grid->addWidget(databaseBox, r++, 1);
    backupButton = Named(new QPushButton(Tr("SQLBackupForm", "Start SQL Backup").q(), Body), "BackupDatabase");
    grid->addWidget(backupButton, r++, 1);
    adminPanel = new Panel(QStringLiteral("AdmPanel"), Body);
    auto* admRow = new QHBoxLayout(adminPanel);
    admRow->setContentsMargins(0, 0, 0, 0);
    backupAllButton =
        Named(new QPushButton(Tr("SQLBackupForm", "Backup all databases on the server").q(), adminPanel), "BackupAll");
    admRow->addWidget(backupAllButton);
    adminPanel->hide();
    grid->addWidget(adminPanel, r++, 1);
    sqlFolderLink = new ClickImage(QStringLiteral("BackupFolderLabel"), Body);
    sqlFolderLink->setText(Tr("SQLBackupForm", "Backup Folder:").q());
    StyleAsLink(sqlFolderLink);
    sqlFolderEdit = Named(new QLineEdit(Body), "eBackup");
    grid->addWidget(sqlFolderLink, r, 0);
    grid->addWidget(sqlFolderEdit, r++, 1);
    documentFolderLink = new ClickImage(QStringLiteral("Label2"), Body);
    documentFolderLink->setText(Tr("SQLBackupForm", "Folder for documents in document_blob*:").q());
    StyleAsLink(documentFolderLink);
    documentFolderEdit = Named(new QLineEdit(Body), "idBackup");
    grid->addWidget(documentFolderLink, r, 0);
    grid->addWidget(documentFolderEdit, r++, 1);
    documentsButton = Named(new QPushButton(Tr("SQLBackupForm", "Start saving documents").q(), Body), "Button4");
    grid->addWidget(documentsButton, r++, 1);
    auto* orderRow = new QHBoxLayout();
    orderLabel = Named(new QLabel(QStringLiteral("ORDER BY:"), Body), "Label3");
    orderById = Named(new QRadioButton(QStringLiteral("ID"), Body), "R_ID");
    orderByUpdated = Named(new QRadioButton(QStringLiteral("updated"), Body), "R_updated");
    orderBySize = Named(new QRadioButton(QStringLiteral("document_size"), Body), "R_document_size");
    descendingBox = Named(new QCheckBox(QStringLiteral("DESC"), Body), "cDESC");
    orderById->setChecked(true);
    descendingBox->setChecked(true);
    for (QWidget* w :
         std::initializer_list<QWidget*>{orderLabel, orderById, orderByUpdated, orderBySize, descendingBox})
        orderRow->addWidget(w);
    orderRow->addStretch();
    grid->addLayout(orderRow, r++, 1);
    progressLabel = Named(new QLabel(QStringLiteral("..."), Body), "L1");
    progressLabel->setAlignment(Qt::AlignCenter);
    grid->addWidget(progressLabel, r++, 0, 1, 2);
    auto* logRow = new QHBoxLayout();
    logFileLabel = Named(new QLabel(Tr("SQLBackupForm", "Log file:").q(), Body), "Label4");
    logFileButton = Named(new QPushButton(Tr("SQLBackupForm", "Show logfile").q(), Body), "LogFileButton");
    logRow->addWidget(logFileLabel);
    logRow->addWidget(logFileButton);
    logRow->addStretch();
    grid->addLayout(logRow, r++, 1);
    right->addLayout(grid);
    logView = Named(new QPlainTextEdit(Body), "LogMemo");
    logView->setReadOnly(true);
    logView->setLineWrapMode(QPlainTextEdit::NoWrap);
    QFont memoFont(QStringLiteral("Segoe UI"));
    memoFont.setPixelSize(11);
    logView->setFont(memoFont);
    logView->setMaximumBlockCount(100000);  // runs add up in the window; the files keep all
    right->addWidget(logView, 1);
    row->addLayout(right, 1);

    // Wiring: every control hands its action to the session.
    connect(tickAllButton, &QPushButton::clicked, this, GuardSlot([this] { TickAllClick(); }));
    connect(tickBlobsButton, &QPushButton::clicked, this, GuardSlot([this] { TickBlobsClick(); }));
    connect(invertTicksButton, &QPushButton::clicked, this, GuardSlot([this] { InvertTicksClick(); }));
    connect(backupButton, &QPushButton::clicked, this, GuardSlot([this] { BackupClick(); }));
    connect(backupAllButton, &QPushButton::clicked, this, GuardSlot([this] { BackupAllClick(); }));
    connect(documentsButton, &QPushButton::clicked, this, GuardSlot([this] { DocumentsClick(); }));
    connect(sqlFolderLink, &ClickImage::clicked, this, GuardSlot([this] { SqlFolderClick(); }));
    connect(documentFolderLink, &ClickImage::clicked, this, GuardSlot([this] { DocumentFolderClick(); }));
    connect(logFileButton, &QPushButton::clicked, this, GuardSlot([this] { LogFileClick(); }));
    connect(databaseBox, &QComboBox::activated, this, GuardSlot([this](int index) { DatabaseChosen(index); }));
    connect(sqlFolderEdit, &QLineEdit::textEdited, this,
            [this](const QString& t) { session_->sqlFolder = t.toStdString(); });
    connect(documentFolderEdit, &QLineEdit::textEdited, this,
            [this](const QString& t) { session_->documentFolder = t.toStdString(); });
    for (QRadioButton* b : {orderById, orderByUpdated, orderBySize})
        connect(b, &QRadioButton::toggled, this, GuardSlot([this] { OrderChanged(); }));
    connect(descendingBox, &QCheckBox::toggled, this, GuardSlot([this] { OrderChanged(); }));
    // A tick counts also during a run: the run reads each line as it reaches it.
    connect(tableList, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        if (filling_) return;
        const int i = tableList->row(item);
        if (i >= 0) session_->SetTicked(static_cast<size_t>(i), item->checkState() == Qt::Checked);
    });
}

void SQLBackupForm::OrderChanged() {
    auto& s = *session_;
    s.documentOrder = orderById->isChecked()        ? DocumentOrder::Id
                      : orderByUpdated->isChecked() ? DocumentOrder::Updated
                      : orderBySize->isChecked()    ? DocumentOrder::Size
                                                    : DocumentOrder::None;
    s.documentsDescending = descendingBox->isChecked();
}

void SQLBackupForm::showEvent(QShowEvent* event) {
    DialogSizeableForm::showEvent(event);
    if (shownOnce_) return;
    shownOnce_ = true;
    // After the window is on screen, so the sign-in window opens in front of it.
    QMetaObject::invokeMethod(
        this, [this] { FormShow(); }, Qt::QueuedConnection);
}

void SQLBackupForm::FormShow() {
    HeaderLabel->setText(Tr("SQLBackupForm", " - Backup Database  ").q());
    // The upper right panel and a few lines for the log, four list columns wide, on screen.
    int h = upperPanel_->sizeHint().height() + progressLabel->sizeHint().height() + logFileLabel->sizeHint().height() +
            2 * backupAllButton->sizeHint().height() + Headerpanel->height() + Bar->sizeHint().height() + 40;
    int w = 4 * 270;
    if (QScreen* screen = this->screen()) {
        const QRect area = screen->availableGeometry();
        w = qMin(w, area.width());
        h = qMin(h, area.height());
    }
    resize(w, h);
    CenterWindow();

    // A refused sign-in opens the sign-in window again; Cancel there ends the program.
    if (!CompanyLink().Connected() && !SignInWithWindow("Dalmoset Administrator Login")) {
        RequestTermination();
        return;
    }
    session_->AfterSignIn();
}

void SQLBackupForm::FormClose() {
    // A run under way is asked to stop after its table or document and waited for, so the
    // files it writes stay whole and the ticks stored below are the ones it used.
    StopRunAndWait();
    DialogSizeableForm::FormClose();
    session_->StoreTicks();
}

void SQLBackupForm::WhiteMenuImageClick() {
    DialogSizeableForm::WhiteMenuImageClick();
    ShowWindowMenu();
}

void SQLBackupForm::DatabaseChosen(int index) {
    if (RunActive() || index < 0 || index >= databaseBox->count()) return;
    session_->DatabaseChange(databaseBox->itemText(index).toStdString());
}

void SQLBackupForm::SetupClick() {
    if (RunActive()) return;
    ShowBackupSetup(this);
}

void SQLBackupForm::ShowWindowMenu() {
    InitDynMenu(DM, this, 0, 0, 0);
    const char* const lines[] = {"Backup selected",
                                 "Backup all databases",
                                 "Save documents to files",
                                 "Restore from backup",
                                 "Backup setup",
                                 "Program Information",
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
    // The restore, the setup and the verify work on the connection, or change what the run
    // reads; Program Information shows the connection's database and can replace the whole
    // settings file (its download): not while a run is under way. The tools (mail settings,
    // network test) stay: they write settings the run does not read, through the store's lock.
    if (RunActive() && (chosen == 3 || chosen == 4 || chosen == 5 || chosen == 7)) {
        WindowDialogs().ShowMessage("Dalmoset", "Wait until the backup under way has ended.", MessageKind::Information);
        return;
    }
    switch (chosen) {
    case 0:
        BackupClick();
        break;
    case 1:
        BackupAllClick();
        break;
    case 2:
        DocumentsClick();
        break;
    case 3:
        if (RestoreOpener()) RestoreOpener()(this);
        break;
    case 4:
        ShowBackupSetup(this);
        break;
    case 5:
        if (SystemInformationOpener()) SystemInformationOpener()(this);
        break;
    case 6:
        // The run ends first, while the settings still answer.
        if (RunActive()) {
            session_->runStop.Request();
            session_->tableStop.Request();
            session_->documentStop.Request();
            WaitForRun();
        }
        SetAborting(true);
        close();
        break;
    case 7:
        if (VerifyOpener()) VerifyOpener()(this, session_->sqlFolder, session_->documentFolder);
        break;
    default:
        break;
    }
}

// ---- the worker thread ----

void SQLBackupForm::BackupClick() {
    if (!RunActive()) {
        StartRun([this] { session_->StartOrStopTableRun(); });
    } else if (session_->TableRunActive() && !stopAsked_) {
        // Registered at once; the run ends after the table under way, on every connection.
        session_->StartOrStopTableRun();
        stopAsked_ = true;
        backupButton->setText(Tr("SQLBackupForm", "Stopping after this table...").q());
        UpdateRunControls();
    }
}

void SQLBackupForm::BackupAllClick() {
    if (!RunActive()) StartRun([this] { session_->BackupAll(); });
}

void SQLBackupForm::DocumentsClick() {
    if (!RunActive()) StartRun([this] { session_->StartOrCancelDocumentExport(); });
    else if (session_->DocumentRunActive())
        session_->StartOrCancelDocumentExport();  // the cancel: after the document under way
}

void SQLBackupForm::StartRun(std::function<void()> work) {
    if (RunActive()) return;
    // The window's runs spread their tables over the connections the settings allow, as the
    // scheduled run does.
    session_->connections = ConfiguredConnections();
    session_->runStop.Reset();
    stopAsked_ = false;
    // The end comes after every view call the run made: the window is idle again only after them.
    run_.Start(std::move(work), [this](std::exception_ptr error) { RunFinished(error); });
    UpdateRunControls();
}

void SQLBackupForm::RunFinished(std::exception_ptr error) {
    stopAsked_ = false;
    backupButton->setText(tablesShown_ ? Tr("SQLBackupForm", "Cancel SQL Backup").q()
                                       : Tr("SQLBackupForm", "Start SQL Backup").q());
    UpdateRunControls();
    // Shown as an error in a click handler is.
    if (error) ReportSlotError(error);
}

void SQLBackupForm::StopRunAndWait() {
    run_.StopAndWait([this] {
        session_->runStop.Request();
        session_->tableStop.Request();
        session_->documentStop.Request();
    });
}

void SQLBackupForm::WaitForRun() {
    // Events are handled meanwhile, not a blocking wait: the run may be waiting for a question
    // to be answered on this thread, and its last view calls are delivered here.
    run_.StopAndWait();
}

void SQLBackupForm::UpdateRunControls() {
    const bool idle = !RunActive();
    // During a run the backup button is its stop, and the document button the export's cancel.
    backupButton->setEnabled(idle || (tablesShown_ && !stopAsked_));
    documentsButton->setEnabled(idle || documentsShown_);
    for (QWidget* w : std::initializer_list<QWidget*>{backupAllButton, databaseBox, sqlFolderLink, sqlFolderEdit,
                                                      documentFolderLink, documentFolderEdit, orderById, orderByUpdated,
                                                      orderBySize, descendingBox, SetupImage})
        w->setEnabled(idle);
}

void SQLBackupForm::OnGui(std::function<void()> call) { guiCalls_.Post(std::move(call)); }

std::string OpenOnDesktop(const std::string& path, const std::string& what) {
    const QFileInfo info(QString::fromStdString(path));
    if (!info.exists()) return "The " + what + " " + path + " does not exist.";
    Hooks().SetBusyCursor(true);
    const bool started = Hooks().ShellOpen(path, "", "");
    Hooks().SetBusyCursor(false);
    if (!started) return "The " + what + " " + path + " could not be opened: no program to show it could be started.";
    return {};
}

void SQLBackupForm::LogFileClick() {
    const std::string failure = OpenOnDesktop(session_->LogFileName(), "log file");
    if (!failure.empty()) WindowDialogs().ShowMessage("Dalmoset", failure, MessageKind::Warning);
}

// ---- what the session shows: captured on the calling thread, shown on the window's ----

void SQLBackupForm::Logged(const std::string& line) {
    OnGui([this, text = QString::fromStdString(line)] { logView->appendPlainText(text); });
}

void SQLBackupForm::LogCleared() {
    OnGui([this] { logView->clear(); });
}

void SQLBackupForm::TablesChanged() {
    OnGui([this, tables = session_->TablesCopy()] {
        filling_ = true;
        if (tableList->count() != static_cast<int>(tables.size())) {
            tableList->clear();
            for (const auto& t : tables) {
                auto* item = new QListWidgetItem(QString::fromStdString(t.name), tableList);
                item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            }
        }
        for (int i = 0; i < tableList->count(); ++i) {
            QListWidgetItem* item = tableList->item(i);
            item->setText(QString::fromStdString(tables[static_cast<size_t>(i)].name));
            item->setCheckState(tables[static_cast<size_t>(i)].ticked ? Qt::Checked : Qt::Unchecked);
        }
        filling_ = false;
    });
}

void SQLBackupForm::SelectTable(int index) {
    OnGui([this, index] { tableList->setCurrentRow(index); });
}

void SQLBackupForm::DatabasesChanged() {
    OnGui([this, databases = session_->databases] {
        const QString text = databaseBox->currentText();
        databaseBox->clear();
        for (const auto& d : databases) databaseBox->addItem(QString::fromStdString(d));
        databaseBox->setEditText(text);
    });
}

void SQLBackupForm::DatabaseTextChanged() {
    OnGui([this, text = QString::fromStdString(session_->databaseText)] { databaseBox->setEditText(text); });
}

void SQLBackupForm::FoldersChanged() {
    OnGui([this, sql = QString::fromStdString(session_->sqlFolder),
           documents = QString::fromStdString(session_->documentFolder)] {
        sqlFolderEdit->setText(sql);
        documentFolderEdit->setText(documents);
    });
}

void SQLBackupForm::HeaderChanged(const std::string& text) {
    OnGui([this, header = QString::fromStdString(text)] { HeaderLabel->setText(header); });
}

void SQLBackupForm::AdministratorChanged(bool isAdministrator) {
    OnGui([this, isAdministrator] { adminPanel->setVisible(isAdministrator); });
}

void SQLBackupForm::BackupRunning(bool running, int barMaximum) {
    if (running) {
        std::lock_guard<std::mutex> lock(unitMutex_);
        unitState_ = ProgressState{};
        unitState_.count = barMaximum;
        endedBytes_ = 0;
    }
    OnGui([this, running, barMaximum] {
        tablesShown_ = running;
        // A stop is served when the table run ends; the next one (all databases) can be stopped.
        if (!running) stopAsked_ = false;
        if (!stopAsked_)
            backupButton->setText(running ? Tr("SQLBackupForm", "Cancel SQL Backup").q()
                                          : Tr("SQLBackupForm", "Start SQL Backup").q());
        if (running) {
            // At least 1: a maximum of 0 would turn the bar into a busy indicator.
            Bar->setMaximum(qMax(1, barMaximum));
            Bar->setValue(0);
            Bar->show();
        } else {
            Bar->hide();
            progressLabel->setText(QStringLiteral("..."));
        }
        UpdateRunControls();
    });
}

void SQLBackupForm::StepProgress() {
    OnGui([this] { Bar->setValue(qMin(Bar->value() + 1, Bar->maximum())); });
}

void SQLBackupForm::UnitStarted(const std::string& table) {
    // Called before the table's rows are read, when the connection is free for the question.
    StartUnit(table, EstimateTable(CompanyConnection(), table));
}

void SQLBackupForm::TableStartedEstimated(const std::string& table, uint64_t rows, uint64_t bytes) {
    StartUnit(table, TableEstimate{rows, bytes});
}

void SQLBackupForm::StartUnit(const std::string& table, const TableEstimate& estimate) {
    ProgressState state;
    {
        std::lock_guard<std::mutex> lock(unitMutex_);
        unitState_.table = table;
        unitState_.estimate = estimate;
        unitState_.rows = unitState_.bytes = 0;
        unitState_.runBytes = endedBytes_;
        ++unitState_.index;
        if (unitState_.count > 0 && unitState_.index > unitState_.count) unitState_.count = unitState_.index;
        unitStart_ = std::chrono::steady_clock::now();
        state = unitState_;
    }
    OnGui([this, line = QString::fromStdString(ProgressLine(state)).trimmed()] { progressLabel->setText(line); });
}

void SQLBackupForm::UnitProgress(uint64_t rows, uint64_t bytes) {
    {
        std::lock_guard<std::mutex> lock(unitMutex_);
        unitState_.rows = rows;
        unitState_.bytes = bytes;
        unitState_.runBytes = endedBytes_ + bytes;
    }
    // Rows come every few dozen; the window shows the latest count whenever it gets to it.
    if (unitUpdatePending_.exchange(true)) return;
    OnGui([this] {
        unitUpdatePending_ = false;
        ProgressState state;
        {
            std::lock_guard<std::mutex> lock(unitMutex_);
            state = unitState_;
            state.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - unitStart_).count();
        }
        // The terminal's line, without its indent: table N of M, rows, MB, speed, time left.
        progressLabel->setText(QString::fromStdString(ProgressLine(state)).trimmed());
    });
}

void SQLBackupForm::UnitEnded(const std::string& /*table*/, bool /*ok*/) {
    {
        std::lock_guard<std::mutex> lock(unitMutex_);
        endedBytes_ += unitState_.bytes;
    }
    OnGui([this] { progressLabel->setText(QStringLiteral("...")); });
}

void SQLBackupForm::DocumentsRunning(bool running, int barMaximum) {
    OnGui([this, running, barMaximum] {
        documentsShown_ = running;
        documentsButton->setText(running ? Tr("SQLBackupForm", "Cancel").q()
                                         : Tr("SQLBackupForm", "Start saving documents").q());
        if (running) {
            Bar->setMaximum(qMax(1, barMaximum));
            Bar->show();
        } else {
            Bar->hide();
            progressLabel->setText(QStringLiteral("..."));
        }
        UpdateRunControls();
    });
}

void SQLBackupForm::DocumentProgress(int row, const std::string& text) {
    OnGui([this, row, line = QString::fromStdString(text)] {
        Bar->setValue(qMin(row, Bar->maximum()));
        progressLabel->setText(line);
    });
}

void SQLBackupForm::LogFileButtonEnabled(bool enabled) {
    OnGui([this, enabled, tip = QString::fromStdString(session_->LogFileName())] {
        logFileButton->setEnabled(enabled);
        logFileButton->setToolTip(tip);
    });
}

void SQLBackupForm::SetBusy(bool busy) {
    // The window answers during a run: the busy cursor only while the run is on this thread.
    if (QThread::currentThread() != thread()) return;
    if (busy) QApplication::setOverrideCursor(Qt::WaitCursor);
    else QApplication::restoreOverrideCursor();
}

}  // namespace dalmoset::backup
