/*
 * Builds the restore window and connects it to a RestoreSession. The nested View receives the
 * session's display callbacks and posts each one through guiCalls_, so the widgets change on the
 * window's thread. Click handlers copy the controls into the session with PullControls and then
 * call it. Long work goes through StartRun, which disables the controls that could move the
 * connection or the folders, runs the work on run_'s worker, and in RunFinished runs the stored
 * follow-up step on this thread. Showing the window signs in when the company link is down, and
 * closing it stops a run before settings are stored.
 */
#include "sql_restore_form.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QShowEvent>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "common_services.h"
#include "company_connection.h"
#include "directory.h"
#include "error_report.h"
#include "generations.h"
#include "logon_form.h"
#include "platform.h"
#include "program_log.h"
#include "restore_rules.h"
#include "settings_store.h"
#include "signin_state.h"
#include "slot_guard.h"
#include "translation.h"
#include "user_information.h"
#include "work_state.h"

namespace dalmoset::restore {

namespace {

// Marked for translation in the "restore" context only; the constructor translates it at run time
// with Tr.
constexpr const char* kCaption = QT_TRANSLATE_NOOP("restore", "Restore");
// Byte limit handed to ReadableText for a statement's tooltip in the failure list.
constexpr size_t kStatementTipBytes = 2000;

// QString::fromStdString reads the bytes as UTF-8, and toStdString writes UTF-8 back.
QString Q(const std::string& text) { return QString::fromStdString(text); }
std::string S(const QString& text) { return text.toStdString(); }

// A ClickImage made to look like a link, underlined and navy; BuildControls connects its clicked
// signal to a folder chooser.
ClickImage* LinkLabel(const char* name, const QString& text, QWidget* parent) {
    auto* label = new ClickImage(name, parent);
    label->setText(text);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    QFont font = label->font();
    font.setUnderline(true);
    label->setFont(font);
    label->setStyleSheet("color: navy;");
    return label;
}

// The object name is set apart from the caption, so a control keeps its component name whatever
// its translated text.
QPushButton* Button(const char* name, const QString& text, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    return button;
}

// The busy cursor of a file under way; the SQL wait and the hourglass look the same here.
void Busy(bool on) {
    // Qt stacks override cursors: each Busy(true) needs its own Busy(false) to pop the wait cursor
    // again.
    if (on) QApplication::setOverrideCursor(Qt::WaitCursor);
    else QApplication::restoreOverrideCursor();
}

}  // namespace

void ShowFailureList(QWidget* parent, const std::vector<StatementFailure>& failures) {
    QDialog dialog(parent);
    dialog.setObjectName("RestoreFailures");
    // The title counts the failures, e.g. three failures give "Restore: 3 errors".
    dialog.setWindowTitle(Tr("SQLRestoreForm", "Restore: %1 errors").arg(failures.size()).q());
    auto* layout = new QVBoxLayout(&dialog);
    auto* list = new QTreeWidget(&dialog);
    list->setObjectName("FailureList");
    list->setRootIsDecorated(false);
    list->setHeaderLabels({Tr("SQLRestoreForm", "File").q(), Tr("SQLRestoreForm", "Line").q(),
                           Tr("SQLRestoreForm", "Statement").q(), Tr("SQLRestoreForm", "Message from the server").q()});
    for (const StatementFailure& f : failures) {
        auto* item = new QTreeWidgetItem(list);
        // The column shows only the file name; the tooltip holds the full path.
        item->setText(0, Q(ExtractFileName(f.file)));
        item->setToolTip(0, Q(f.file));
        // A line of 0 or less is left blank rather than shown as a number.
        item->setText(1, f.line > 0 ? QString::number(f.line) : QString());
        // A statement can hold megabytes of binary rows: the list and the tip show it readable
        // and the tip only its first part; the server's message is shown whole, wrapped.
        item->setText(2, Q(f.wholeFile ? Tr("SQLRestoreForm", "(the whole file)").str()
                                       : ReadableText(StatementStart(f.statement))));
        item->setToolTip(2, Q(ReadableText(f.statement, kStatementTipBytes)));
        item->setText(3, Q(ReadableText(f.message)));
        item->setToolTip(3, Q(ReadableText(f.message)));
    }
    list->setWordWrap(true);
    list->setUniformRowHeights(false);
    list->setTextElideMode(Qt::ElideNone);
    list->header()->setSectionResizeMode(QHeaderView::Interactive);
    list->header()->setStretchLastSection(true);
    // Only the first three columns are sized to their contents; the last one stretches to fill the
    // rest.
    for (int column = 0; column < 3; ++column) list->resizeColumnToContents(column);
    // The statement column gets no more than a third, so the message has room to wrap in.
    list->setColumnWidth(2, std::min(list->columnWidth(2), 300));
    layout->addWidget(list);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    layout->addWidget(buttons);
    dialog.resize(900, 400);
    // Modal: returns only when OK is pressed, and the items, owned by the stack dialog, go with
    // it.
    dialog.exec();
}

// What the session shows, brought to the widgets on the window's thread (directly when the
// session is driven from there, queued from the worker).
class SQLRestoreForm::View : public RestoreView {
public:
    // The form owns this View through view_, so the reference stays valid for the View's whole
    // life.
    explicit View(SQLRestoreForm& form) : form_(form) {}

    void TablesChanged() override {
        // ShowTables reads the session's tables when the posted call runs, not when it was posted.
        Post([f = &form_] { f->ShowTables(); });
    }
    void SelectTable(int index) override {
        Post([f = &form_, index] { f->fileList->setCurrentRow(index); });
    }
    void DatabasesChanged() override {
        // The database names are read from the session inside the posted call, so the box gets the
        // list as it stands when the call reaches this thread.
        Post([f = &form_] {
            f->databaseBox->clear();
            for (const std::string& name : f->session_->databases) f->databaseBox->addItem(Q(name));
        });
    }
    void DatabaseTextChanged(const std::string& database) override {
        // The box is editable, so its edit text can name a database that is not among its items.
        Post([f = &form_, text = Q(database)] { f->databaseBox->setEditText(text); });
    }
    void FoldersChanged(const std::string& sqlFolder, const std::string& documentFolder) override {
        // sqlFolderEdit is set before FillGenerations because FillGenerations reads the history
        // from that edit's text.
        Post([f = &form_, sql = Q(sqlFolder), documents = Q(documentFolder)] {
            f->sqlFolderEdit->setText(sql);
            f->FillGenerations();
            f->documentFolderEdit->setText(documents);
            f->startFolderEdit->setText(Q(f->session_->startFolder));
            f->noBlobsBox->setChecked(f->session_->noBlobs);
        });
    }
    void HeaderChanged(const std::string& text) override {
        Post([f = &form_, header = Q(text)] { f->HeaderLabel->setText(header); });
    }
    void AdministratorChanged(bool isAdministrator) override {
        Post([f = &form_, isAdministrator] { f->adminPanel->setVisible(isAdministrator); });
    }
    void ContinueDocumentsChanged(bool on) override {
        Post([f = &form_, on] { f->continueDocumentsBox->setChecked(on); });
    }
    void ResultChanged(const std::string& text) override {
        Post([f = &form_, result = Q(text)] { f->resultLabel->setText(result); });
    }
    void RestoreRunning(bool running, int barMaximum) override {
        Post([f = &form_, running, barMaximum] {
            // The button stops the files while they run; between the parts of a run it waits.
            f->restoreButton->setEnabled(running || !f->RunUnderWay());
            if (running) {
                f->restoreButton->setText(Tr("SQLRestoreForm", "Cancel SQL-Restore").q());
                // Restore and documents share the one Bar; each start resets its range to the new
                // part's maximum.
                f->Bar->setMaximum(barMaximum);
                f->Bar->setValue(0);
                f->Bar->show();
            } else {
                f->Bar->hide();
                f->restoreButton->setText(Tr("SQLRestoreForm", "Start SQL-Restore").q());
            }
        });
    }
    void StepProgress() override {
        // The files step the bar by one each; documents set an absolute position instead.
        Post([f = &form_] { f->Bar->setValue(f->Bar->value() + 1); });
    }
    void DocumentsRunning(bool running, int barMaximum) override {
        Post([f = &form_, running, barMaximum] {
            f->documentButton->setEnabled(running || !f->RunUnderWay());
            if (running) {
                f->documentButton->setText(Tr("SQLRestoreForm", "Cancel restoring documents").q());
                f->Bar->setMaximum(barMaximum);
                f->Bar->setValue(0);
                f->Bar->show();
            } else {
                f->Bar->hide();
                f->documentButton->setText(Tr("SQLRestoreForm", "Start restoring documents").q());
            }
        });
    }
    void DocumentPosition(int position) override {
        Post([f = &form_, position] { f->Bar->setValue(position); });
    }
    void SetBusy(bool on) override {
        // The cursor change is posted like every other call, so its push and pop reach Qt on this
        // thread, in order.
        Post([on] { Busy(on); });
    }

private:
    template <class F>
    void Post(F&& f) {
        // Every View callback funnels through this one queue.
        form_.guiCalls_.Post(std::forward<F>(f));
    }
    SQLRestoreForm& form_;
};

SQLRestoreForm::SQLRestoreForm(QWidget* parent)
    : DialogSizeableForm("SQLRestoreForm", QSize(722, 443), parent), view_(std::make_unique<View>(*this)) {
    setWindowTitle(Tr("restore", kCaption).q());
    HeaderLabel->setText(Tr("SQLRestoreForm", "Restore").q());
    BuildControls();
    // The run's questions come from the worker thread: they are shown on this one.
    RunContext base = CompanyRunContext();
    // The session gets *guiDialogs_, not base.dialogs, so its questions reach the user through the
    // wrapper.
    guiDialogs_ = std::make_unique<GuiThreadDialogs>(base.dialogs);
    // The program log is no thread's own: the run's lines are written from this thread, in order.
    auto programLog = [this, write = base.programLog](const std::string& line) {
        // When the context has no log writer, run lines are dropped instead of posted.
        if (write) guiCalls_.Post([write, line] { write(line); });
    };
    session_ = std::make_unique<RestoreSession>(
        RunContext{base.connection, base.settings, base.work, *guiDialogs_, programLog}, *view_);
    // Fills the list from the session before the window is first shown.
    ShowTables();
    Bar->setMinimum(0);
    Bar->hide();
    // The default shows the modal failure dialog parented to this window.
    ShowFailures = [this](const std::vector<StatementFailure>& failures) { ShowFailureList(this, failures); };
}

// Stops and joins a run before any member goes, so the worker never touches a destroyed session or
// widget.
SQLRestoreForm::~SQLRestoreForm() { StopAndWait(); }

void SQLRestoreForm::BuildControls() {
    auto* row = new QHBoxLayout(Body);

    auto* left = new QVBoxLayout();
    fileList = new QListWidget(Body);
    fileList->setObjectName("RestoreTables");
    left->addWidget(fileList, 1);
    auto* listButtons = new QHBoxLayout();
    tickAllButton = Button("CheckAlButton", Tr("SQLRestoreForm", "All").q(), Body);
    tickBlobButton = Button("Button2", QStringLiteral("*blob*"), Body);
    invertButton = Button("Button3", Tr("SQLRestoreForm", "Invert").q(), Body);
    listButtons->addWidget(tickAllButton);
    listButtons->addWidget(tickBlobButton);
    listButtons->addWidget(invertButton);
    left->addLayout(listButtons);
    row->addLayout(left, 1);

    auto* right = new QVBoxLayout();
    auto* databaseRow = new QHBoxLayout();
    databaseLabel = new QLabel("Database:", Body);
    databaseLabel->setObjectName("Label1");
    databaseBox = new QComboBox(Body);
    databaseBox->setObjectName("eDatabase");
    // Shows the current database even when the list holds none (non-administrators).
    databaseBox->setEditable(true);
    // The read-only edit, together with NoInsert, lets the user only pick from the list, never
    // type a name.
    databaseBox->lineEdit()->setReadOnly(true);
    databaseBox->setInsertPolicy(QComboBox::NoInsert);
    // Shown until the session reports the database through DatabaseTextChanged.
    databaseBox->setEditText("dalmoset");
    databaseRow->addWidget(databaseLabel);
    databaseRow->addWidget(databaseBox, 1);
    right->addLayout(databaseRow);

    restoreButton = Button("RestoreDatabase", Tr("SQLRestoreForm", "Restore database").q(), Body);
    right->addWidget(restoreButton);
    sqlFolderLink = LinkLabel("RestoreFolderLabel", Tr("SQLRestoreForm", "Folder of backup files:").q(), Body);
    right->addWidget(sqlFolderLink);
    sqlFolderEdit = new QLineEdit(Body);
    sqlFolderEdit->setObjectName("eRestore");
    right->addWidget(sqlFolderEdit);
    generationBox = new QComboBox(Body);
    generationBox->setObjectName("Generation");
    generationBox->setToolTip(
        Tr("SQLRestoreForm", "The last backup in the folder, or an older generation from the history beside it").q());
    right->addWidget(generationBox);
    continueDocumentsBox =
        new QCheckBox(Tr("SQLRestoreForm", "Restore documents when the backup is restored").q(), Body);
    continueDocumentsBox->setObjectName("bContinue");
    right->addWidget(continueDocumentsBox);
    documentFolderLink =
        LinkLabel("Label2", Tr("SQLRestoreForm", "Folder of documents from document_blob*:").q(), Body);
    right->addWidget(documentFolderLink);
    documentFolderEdit = new QLineEdit(Body);
    documentFolderEdit->setObjectName("idRestore");
    right->addWidget(documentFolderEdit);
    documentButton = Button("Button4", Tr("SQLRestoreForm", "Start restoring documents").q(), Body);
    right->addWidget(documentButton);

    adminPanel = new QWidget(Body);
    adminPanel->setObjectName("AdmPanel");
    auto* adm = new QVBoxLayout(adminPanel);
    adm->setContentsMargins(0, 8, 0, 0);
    startFolderLink = LinkLabel("StartFolderLabel", Tr("SQLRestoreForm", "Start folder:").q(), adminPanel);
    startFolderEdit = new QLineEdit(adminPanel);
    startFolderEdit->setObjectName("StartFolder");
    restoreAllButton = Button("RestoreAll", Tr("SQLRestoreForm", "Restore all databases").q(), adminPanel);
    noBlobsBox = new QCheckBox(Tr("SQLRestoreForm", "Leave out the _blob tables").q(), adminPanel);
    noBlobsBox->setObjectName("NoBlobs");
    adm->addWidget(startFolderLink);
    adm->addWidget(startFolderEdit);
    adm->addWidget(restoreAllButton);
    adm->addWidget(noBlobsBox);
    // Stays hidden until the session reports an administrator through AdministratorChanged.
    adminPanel->hide();
    right->addWidget(adminPanel);

    resultLabel = new QLabel(Body);
    resultLabel->setObjectName("ResultLabel");
    resultLabel->setWordWrap(true);
    right->addWidget(resultLabel);
    right->addStretch(1);
    row->addLayout(right, 1);

    // The clicks go through GuardSlot; the list and check box handlers below are connected without
    // it.
    connect(tickAllButton, &QPushButton::clicked, this, GuardSlot([this] { TickAllClicked(); }));
    connect(tickBlobButton, &QPushButton::clicked, this, GuardSlot([this] { TickBlobClicked(); }));
    connect(invertButton, &QPushButton::clicked, this, GuardSlot([this] { InvertClicked(); }));
    connect(documentButton, &QPushButton::clicked, this, GuardSlot([this] { DocumentClicked(); }));
    connect(restoreButton, &QPushButton::clicked, this, GuardSlot([this] { RestoreClicked(); }));
    connect(restoreAllButton, &QPushButton::clicked, this, GuardSlot([this] { RestoreAllClicked(); }));
    connect(databaseBox, &QComboBox::activated, this, GuardSlot([this](int) { DatabaseChosen(); }));
    connect(sqlFolderLink, &ClickImage::clicked, this, GuardSlot([this] { SqlFolderClicked(); }));
    connect(generationBox, &QComboBox::activated, this, GuardSlot([this](int) { GenerationChosen(); }));
    connect(startFolderLink, &ClickImage::clicked, this, GuardSlot([this] { StartFolderClicked(); }));
    connect(documentFolderLink, &ClickImage::clicked, this, GuardSlot([this] { DocumentFolderClicked(); }));
    // Ticks go to the session as they change: a run under way reads them when it gets there.
    connect(fileList, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        // fillingList_ keeps ShowTables' own setCheckState calls from being sent back to the
        // session as user ticks.
        if (!fillingList_) session_->SetTicked(fileList->row(item), item->checkState() == Qt::Checked);
    });
    // Written straight into the session; PullControls writes the same fields again before any
    // work.
    connect(continueDocumentsBox, &QCheckBox::toggled, this, [this](bool on) { session_->continueDocuments = on; });
    connect(noBlobsBox, &QCheckBox::toggled, this, [this](bool on) { session_->noBlobs = on; });
}

// Rebuilds the list only when its length differs from the session's; otherwise it updates text and
// ticks in place. Example: 12 tables against 12 rows updates in place, while 12 against 10
// rebuilds. After the first step the counts match, so lines[i] is in range.
void SQLRestoreForm::ShowTables() {
    fillingList_ = true;
    const std::vector<RestoreLine> lines = session_->Tables();
    if (fileList->count() != static_cast<int>(lines.size())) {
        fileList->clear();
        for (const RestoreLine& line : lines) {
            auto* item = new QListWidgetItem(Q(EntryDisplayName(line.name)), fileList);
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        }
    }
    for (int i = 0; i < fileList->count(); ++i) {
        QListWidgetItem* item = fileList->item(i);
        item->setText(Q(EntryDisplayName(lines[i].name)));
        item->setCheckState(lines[i].ticked ? Qt::Checked : Qt::Unchecked);
    }
    fillingList_ = false;
}

void SQLRestoreForm::PullControls() {
    // The database is not pulled here; DatabaseChosen passes the box's text to the session
    // separately.
    session_->sqlFolder = S(sqlFolderEdit->text());
    session_->documentFolder = S(documentFolderEdit->text());
    session_->startFolder = S(startFolderEdit->text());
    session_->noBlobs = noBlobsBox->isChecked();
    session_->continueDocuments = continueDocumentsBox->isChecked();
}

void SQLRestoreForm::showEvent(QShowEvent* event) {
    DialogSizeableForm::showEvent(event);
    // Spontaneous shows come from the window system, e.g. restoring from minimized, so they do not
    // repeat the sign-in.
    if (!event->spontaneous()) FormShow();
}

void SQLRestoreForm::FormShow() {
    WorkState& w = Work();
    if (!CompanyLink().Connected()) {
        // A result of 1 tries ConnectCompany directly. Any other result, or a failed connect,
        // falls back to LookUpDirectory with the login email, password and card code held in the
        // work state.
        int method = ShowSignIn(Tr("SQLRestoreForm", "Dalmoset Administrator Sign-in"), 0);
        bool connected = method == 1 && ConnectCompany();
        if (!connected) connected = LookUpDirectory(w.LoginEmail, w.LoginPassword, w.LoginCardCode) && ConnectCompany();
        if (!connected) {
            RequestTermination();
            // The reject is deferred to the event loop, so the dialog closes after its show has
            // finished.
            QTimer::singleShot(0, this, [this] { reject(); });
            return;
        }
        RetrieveUser();
    }
    // Runs both when the link was already up and after a fresh sign-in.
    session_->AfterSignIn();
}

void SQLRestoreForm::DatabaseChosen() {
    if (RunUnderWay()) return;
    PullControls();
    // With an editable box, currentText is the edit text.
    session_->DatabaseChange(S(databaseBox->currentText()));
}

void SQLRestoreForm::RestoreClicked() {
    if (RunUnderWay()) {
        // A stop request only; the run ends after the file under way.
        session_->StopRestore();
        return;
    }
    PullControls();
    // A restore replaces whole tables: the user says yes to it first, naming the database.
    if (!session_->ConfirmReplace()) return;
    // The failure list and the document import run on this thread after the worker ends. The check
    // box is read only then, so a change made during the run still counts.
    StartRun([this] { session_->RestoreTicked(); },
             [this] {
                 if (!session_->LastFailures().empty() && ShowFailures) ShowFailures(session_->LastFailures());
                 if (continueDocumentsBox->isChecked()) StartDocuments();
             });
}

void SQLRestoreForm::RestoreAllClicked() {
    if (RunUnderWay()) return;
    PullControls();
    // Without a database list there is nothing to go round.
    if (session_->databases.empty()) return;
    // One question for the whole round, naming every database it replaces tables in.
    if (!session_->ConfirmAllDatabases()) return;
    StartRun([this] { session_->RestoreAllDatabases(); },
             [this] {
                 // A round over all databases shows its list once, at its end.
                 if (!session_->LastFailures().empty() && ShowFailures) ShowFailures(session_->LastFailures());
             });
}

void SQLRestoreForm::DocumentClicked() {
    if (RunUnderWay()) session_->StopDocuments();
    else StartDocuments();
}

void SQLRestoreForm::StartDocuments() {
    PullControls();
    // No follow-up step after documents.
    StartRun([this] { session_->ImportDocuments(); }, {});
}

void SQLRestoreForm::StartRun(std::function<void()> work, std::function<void()> done) {
    // Stored before the run starts, so RunFinished finds it however soon the worker ends.
    afterRun_ = std::move(done);
    // The sign-in helpers a database switch calls ask the current dialogs: on this thread too.
    runDialogs_ = std::make_unique<ScopedDialogs>(*guiDialogs_);
    SetRunning(true);
    // Header rule: RunFinished comes back on this thread, where done may touch widgets.
    run_.Start(std::move(work), [this](std::exception_ptr error) { RunFinished(error); });
}

void SQLRestoreForm::RunFinished(std::exception_ptr error) {
    // The run's dialog scope is dropped first, before controls are re-enabled or done runs.
    runDialogs_.reset();
    SetRunning(false);
    // Moved out and cleared before done runs. A done that calls StartRun, as the restore's does
    // for documents, can then store its own afterRun_ without it being wiped here.
    std::function<void()> done = std::move(afterRun_);
    afterRun_ = nullptr;
    // A failed run skips its follow-up step: no failure list and no document import.
    if (error) {
        ReportSlotError(error);
        return;
    }
    // closing_ is set by StopAndWait, so a window that is going away runs no follow-up step.
    if (closing_ || !done) return;
    try {
        done();
    } catch (...) {
        // Errors from the follow-up step are reported here instead of passing back to the run's
        // caller.
        ReportSlotError(std::current_exception());
    }
}

void SQLRestoreForm::SetRunning(bool running) {
    // What would move the connection or the folders under the run waits for its end. The two run
    // buttons come back as stop buttons while their part of the run goes on.
    for (QWidget* control : std::initializer_list<QWidget*>{
             databaseBox, restoreAllButton, restoreButton, documentButton, sqlFolderEdit, generationBox,
             documentFolderEdit, startFolderEdit, sqlFolderLink, documentFolderLink, startFolderLink})
        control->setEnabled(!running);
}

void SQLRestoreForm::StopAndWait() {
    // With no run active, closing_ stays false.
    if (!run_.Active()) return;
    closing_ = true;
    // The stop call asks the session to stop restore and documents alike.
    run_.StopAndWait([this] { session_->StopAll(); });
}

// The session changes its ticks and reports back through TablesChanged, which refreshes the list.
void SQLRestoreForm::TickAllClicked() { session_->CheckAll(); }
void SQLRestoreForm::TickBlobClicked() { session_->TickBlobTables(); }
void SQLRestoreForm::InvertClicked() { session_->InvertTicks(); }

void SQLRestoreForm::SqlFolderClicked() {
    // Pulls first, so the chooser starts from the folder text now in the edit.
    PullControls();
    session_->ChooseSqlFolder();
}

void SQLRestoreForm::FillGenerations() {
    generationBox->clear();
    // The first entry's data is an empty string, which GenerationChosen copies into
    // session_->generation.
    generationBox->addItem(Tr("SQLRestoreForm", "Last backup (the backup folder)").q(), QString());
    // The history folder comes from the edit's text, not from the session.
    const std::vector<GenerationInfo> list = ListGenerations(HistoryFolder(S(sqlFolderEdit->text())));
    // Newest first; a damaged one is not offered.
    for (auto it = list.rbegin(); it != list.rend(); ++it)
        if (!it->damaged) generationBox->addItem(Q(it->name + (it->verified ? "  (verified)" : "")), Q(it->name));
    // Each refill goes back to the backup folder itself.
    generationBox->setCurrentIndex(0);
}

void SQLRestoreForm::GenerationChosen() {
    PullControls();
    session_->generation = S(generationBox->currentData().toString());
    // The session rereads the folder for the chosen generation.
    session_->ReadSqlFolder(false, Tr("log", "ERROR: "));
}

void SQLRestoreForm::StartFolderClicked() {
    PullControls();
    session_->ChooseStartFolder();
}

void SQLRestoreForm::DocumentFolderClicked() {
    PullControls();
    session_->ChooseDocumentFolder();
}

void SQLRestoreForm::FormClose() {
    // The run is stopped before the settings are stored, so the worker is no longer using the
    // session.
    StopAndWait();
    DialogSizeableForm::FormClose();
    PullControls();
    session_->StoreSettings();
}

int ShowRestoreWindow(QWidget* parent) {
    // The backup window works on the same connection: whatever database an administrator
    // switches to here, the connection goes back to the one it was on when this window opened.
    db::Connection& c = CompanyConnection();
    // Empty when not connected at opening, which skips the switch back below.
    const std::string before = c.connected() ? c.params().database : std::string();
    auto* form = new SQLRestoreForm(parent);
    // Modal; the form is deleted right after, so each call builds a fresh window.
    int result = form->exec();
    delete form;
    // No switch back while the program is aborting.
    if (!before.empty() && !Aborting()) {
        std::string now;
        try {
            // A failed query leaves now empty; when the opening database was not empty, the two
            // differ and a reconnect follows.
            now = c.connected() ? c.currentDatabase() : std::string();
        } catch (const std::exception&) {}
        if (now != before) {
            // Reconnects to the database the connection was on when the window opened.
            DisconnectCompany();
            ConnectCompanyTo(before);
        }
    }
    return result;
}

}  // namespace dalmoset::restore
