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

#include "common_services.h"
#include "company_connection.h"
#include "directory.h"
#include "logon_form.h"
#include "platform.h"
#include "slot_guard.h"
#include "program_log.h"
#include "restore_rules.h"
#include "settings_store.h"
#include "signin_state.h"
#include "user_information.h"
#include "work_state.h"

namespace dalmoset::restore {

bool RestoreStopped = true;
bool DocumentImportStopped = true;
bool IsAdministrator = false;

namespace {

constexpr const char* kCaption = "Gjenopprett";

QString Q(const std::string& text) { return QString::fromStdString(text); }
std::string S(const QString& text) { return text.toStdString(); }

// The list widget as the run sees it.
class ListWidgetEntries : public RestoreList {
public:
    explicit ListWidgetEntries(QListWidget* list) : list_(list) {}
    int Count() const override { return list_->count(); }
    std::string Text(int index) const override { return S(list_->item(index)->text()); }
    bool Ticked(int index) const override { return list_->item(index)->checkState() == Qt::Checked; }
    void Select(int index) override { list_->setCurrentRow(index); }

private:
    QListWidget* list_;
};

void AddEntry(QListWidget* list, const std::string& text) {
    auto* item = new QListWidgetItem(Q(text), list);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Unchecked);
}

ClickImage* LinkLabel(const char* name, const char* text, QWidget* parent) {
    auto* label = new ClickImage(name, parent);
    label->setText(text);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    QFont font = label->font();
    font.setUnderline(true);
    label->setFont(font);
    label->setStyleSheet("color: navy;");
    return label;
}

QPushButton* Button(const char* name, const char* text, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    return button;
}

// The busy cursor of a file under way; the SQL wait and the hourglass look the same here.
void Busy(bool on) {
    if (on)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

std::string CurrentDatabaseName() {
    db::Connection& c = CompanyConnection();
    if (c.connected()) {
        try {
            return c.currentDatabase();
        } catch (const std::exception&) {
        }
    }
    return Work().ServerDatabase;
}

std::string ServerHostName() {
    db::Connection& c = CompanyConnection();
    return c.connected() ? c.host() : Work().ServerHost;
}

// One window with every failure of a run: file, line, the start of the statement, the server's
// message. One look instead of a message box per statement.
void ShowFailureList(QWidget* parent, const std::vector<StatementFailure>& failures) {
    QDialog dialog(parent);
    dialog.setObjectName("RestoreFailures");
    dialog.setWindowTitle(QString("Gjenopprett: %1 feil").arg(failures.size()));
    auto* layout = new QVBoxLayout(&dialog);
    auto* list = new QTreeWidget(&dialog);
    list->setObjectName("FailureList");
    list->setRootIsDecorated(false);
    list->setHeaderLabels({"Fil", "Linje", "Setning", "Melding frå tenaren"});
    for (const StatementFailure& f : failures) {
        auto* item = new QTreeWidgetItem(list);
        item->setText(0, Q(ExtractFileName(f.file)));
        item->setToolTip(0, Q(f.file));
        item->setText(1, f.line > 0 ? QString::number(f.line) : QString());
        item->setText(2, Q(f.wholeFile ? std::string("(heile fila)") : StatementStart(f.statement)));
        item->setToolTip(2, Q(f.statement));
        item->setText(3, Q(f.message));
        item->setToolTip(3, Q(f.message));
    }
    list->header()->setSectionResizeMode(QHeaderView::Interactive);
    for (int column = 0; column < 3; ++column) list->resizeColumnToContents(column);
    layout->addWidget(list);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    layout->addWidget(buttons);
    dialog.resize(900, 400);
    dialog.exec();
}

}  // namespace

SQLRestoreForm::SQLRestoreForm(QWidget* parent) : DialogSizeableForm("SQLRestoreForm", QSize(722, 443), parent) {
    setWindowTitle(kCaption);
    HeaderLabel->setText("Gjenopprett - Restore");
    BuildControls();
    for (const std::string& table : BuiltInTables()) AddEntry(RestoreTables, table);
    Bar->setMinimum(0);
    Bar->hide();
    ProcessPendingEvents = [] { QCoreApplication::processEvents(QEventLoop::AllEvents); };
    ShowFailures = [this](const std::vector<StatementFailure>& failures) { ShowFailureList(this, failures); };
}

void SQLRestoreForm::BuildControls() {
    auto* row = new QHBoxLayout(Body);

    auto* left = new QVBoxLayout();
    RestoreTables = new QListWidget(Body);
    RestoreTables->setObjectName("RestoreTables");
    left->addWidget(RestoreTables, 1);
    auto* listButtons = new QHBoxLayout();
    CheckAlButton = Button("CheckAlButton", "Alle", Body);
    Button2 = Button("Button2", "*blob*", Body);
    Button3 = Button("Button3", "Invers", Body);
    listButtons->addWidget(CheckAlButton);
    listButtons->addWidget(Button2);
    listButtons->addWidget(Button3);
    left->addLayout(listButtons);
    row->addLayout(left, 1);

    auto* right = new QVBoxLayout();
    auto* databaseRow = new QHBoxLayout();
    Label1 = new QLabel("Database:", Body);
    Label1->setObjectName("Label1");
    eDatabase = new QComboBox(Body);
    eDatabase->setObjectName("eDatabase");
    // Shows the current database even when the list holds none (non-administrators).
    eDatabase->setEditable(true);
    eDatabase->lineEdit()->setReadOnly(true);
    eDatabase->setInsertPolicy(QComboBox::NoInsert);
    eDatabase->setEditText("dalmoset");
    databaseRow->addWidget(Label1);
    databaseRow->addWidget(eDatabase, 1);
    right->addLayout(databaseRow);

    RestoreDatabase = Button("RestoreDatabase", "Hent inn database", Body);
    right->addWidget(RestoreDatabase);
    RestoreFolderLabel = LinkLabel("RestoreFolderLabel", "Mappe med backup-filter:", Body);
    right->addWidget(RestoreFolderLabel);
    eRestore = new QLineEdit(Body);
    eRestore->setObjectName("eRestore");
    right->addWidget(eRestore);
    bContinue = new QCheckBox("Hent dokument etter backup er er ferdig", Body);
    bContinue->setObjectName("bContinue");
    right->addWidget(bContinue);
    Label2 = LinkLabel("Label2", "Mappe med dokument frå document_blob*:", Body);
    right->addWidget(Label2);
    idRestore = new QLineEdit(Body);
    idRestore->setObjectName("idRestore");
    right->addWidget(idRestore);
    Button4 = Button("Button4", "Start innhenting av dokument", Body);
    right->addWidget(Button4);

    AdmPanel = new QWidget(Body);
    AdmPanel->setObjectName("AdmPanel");
    auto* adm = new QVBoxLayout(AdmPanel);
    adm->setContentsMargins(0, 8, 0, 0);
    StartFolderLabel = LinkLabel("StartFolderLabel", "Startmappe:", AdmPanel);
    StartFolder = new QLineEdit(AdmPanel);
    StartFolder->setObjectName("StartFolder");
    RestoreAll = Button("RestoreAll", "Hent inn alle databasane", AdmPanel);
    NoBlobs = new QCheckBox("Ikkje ta inn _blob-tabellar", AdmPanel);
    NoBlobs->setObjectName("NoBlobs");
    adm->addWidget(StartFolderLabel);
    adm->addWidget(StartFolder);
    adm->addWidget(RestoreAll);
    adm->addWidget(NoBlobs);
    AdmPanel->hide();
    right->addWidget(AdmPanel);

    ResultLabel = new QLabel(Body);
    ResultLabel->setObjectName("ResultLabel");
    ResultLabel->setWordWrap(true);
    right->addWidget(ResultLabel);
    right->addStretch(1);
    row->addLayout(right, 1);

    connect(CheckAlButton, &QPushButton::clicked, this, GuardSlot([this] { CheckAlButtonClick(); }));
    connect(Button2, &QPushButton::clicked, this, GuardSlot([this] { Button2Click(); }));
    connect(Button3, &QPushButton::clicked, this, GuardSlot([this] { Button3Click(); }));
    connect(Button4, &QPushButton::clicked, this, GuardSlot([this] { Button4Click(); }));
    connect(RestoreDatabase, &QPushButton::clicked, this, GuardSlot([this] { RestoreDatabaseClick(); }));
    connect(RestoreAll, &QPushButton::clicked, this, GuardSlot([this] { RestoreAllClick(); }));
    connect(eDatabase, &QComboBox::activated, this, GuardSlot([this](int) { eDatabaseCloseUp(); }));
    connect(RestoreFolderLabel, &ClickImage::clicked, this, GuardSlot([this] { RestoreFolderLabelClick(); }));
    connect(StartFolderLabel, &ClickImage::clicked, this, GuardSlot([this] { StartFolderLabelClick(); }));
    connect(Label2, &ClickImage::clicked, this, GuardSlot([this] { Label2Click(); }));
}

void SQLRestoreForm::showEvent(QShowEvent* event) {
    DialogSizeableForm::showEvent(event);
    if (!event->spontaneous()) FormShow();
}

void SQLRestoreForm::FormShow() {
    WorkState& w = Work();
    if (w.ConnectionState != 1) {
        int method = ShowSignIn("Dalmoset Administrator Pålogging", 0);
        bool connected = method == 1 && ConnectCompany();
        if (!connected)
            connected = LookUpDirectory(w.LoginEmail, w.LoginPassword, w.LoginCardCode) && ConnectCompany();
        if (!connected) {
            signInFailed_ = true;
            RequestTermination();
            QTimer::singleShot(0, this, [this] { reject(); });
            return;
        }
        RetrieveUser();
    }

    if (IsRestoreAdministrator(w.LoginEmail, ServerHostName(), ConfiguredAdministrators())) {
        IsAdministrator = true;
        AdmPanel->show();
        RefreshDatabases();
    }

    eRestore->setText(Q(ReadString(kSqlFolderKey)));
    StartFolder->setText(Q(ReadString(kStartFolderKey)));
    idRestore->setText(Q(ReadString(kDocumentFolderKey)));
    NoBlobs->setChecked(ReadBool(kNoBlobsKey));

    LoadDatabase();

    if (IsAdministrator && eDatabase->count() > 0) {
        eDatabase->setCurrentIndex(0);
        eDatabaseCloseUp();
    }
}

void SQLRestoreForm::LoadDatabase() {
    WorkState& w = Work();
    w.HasDocumentBlob = w.HasTable("document_blob");
    w.HasDocumentBlob1 = w.HasTable("document_blob_1");

    bContinue->setChecked(ReadBool(kContinueBlobKey));
    eDatabase->setEditText(Q(CurrentDatabaseName()));

    if (!eRestore->text().isEmpty()) {
        RestoreTables->clear();
        Busy(true);
        bool foldsNames = false;
        try {
            if (CompanyConnection().connected()) foldsNames = ServerFoldsTableNames(CompanyConnection());
        } catch (const std::exception& e) {
            WriteLog(std::string("FEIL: ") + e.what());
        }
        const SqlFolderListing listing = ListSqlFolder(S(eRestore->text()), foldsNames);
        for (const std::string& table : listing.tables) AddEntry(RestoreTables, table);
        Busy(false);
        // What the list leaves out is said where the user looks.
        QStringList skipped;
        for (const std::string& line : listing.skipped) {
            WriteLog("ADVARSEL: " + line);
            skipped << Q(line);
        }
        ResultLabel->setText(skipped.join("\n"));
    }

    HeaderLabel->setText(Q("Dalmoset SQLRestore 11.46  @" + ServerHostName()));
    CheckAdministrator();
}

void SQLRestoreForm::RefreshDatabases() {
    eDatabase->clear();
    std::vector<std::string> names;
    try {
        names = FilterDatabaseList(CompanyConnection().databases());
    } catch (const std::exception& e) {
        WriteLog(std::string("FEIL: ") + e.what());
    }
    for (const std::string& name : names) eDatabase->addItem(Q(name));
}

void SQLRestoreForm::eDatabaseCloseUp() {
    if (!IsAdministrator) {
        AdmPanel->hide();
        return;
    }
    Work().ServerDatabase = S(eDatabase->currentText());
    DisconnectCompany();
    ConnectCompany();

    std::string base = DatabaseFolder(S(StartFolder->text()), CurrentDatabaseName());
    if (!FolderExists(base))
        CurrentDialogs().ShowMessage(kCaption, "Mappa med backup-filer " + base + " fins ikkje.",
                                     MessageKind::Information);
    eRestore->setText(Q(SqlFolderOf(base)));
    idRestore->setText(Q(BlobFolderOf(base)));

    if (ReadBool(kAutoCreateFoldersKey)) {
        int sum = 0;
        if (!FolderExists(base)) sum += MakeFolder(base);
        if (!FolderExists(S(eRestore->text()))) sum += MakeFolder(S(eRestore->text()));
        if (!FolderExists(S(idRestore->text()))) sum += MakeFolder(S(idRestore->text()));
        if (sum > 0)
            CurrentDialogs().ShowMessage(
                kCaption,
                "Finn ikkje mappa " + base +
                    " eller undermapper. Det er ein feil i oppretting av mapper, kan det vere ein feil?",
                MessageKind::Information);
    }

    LoadDatabase();
    const bool noBlobs = NoBlobs->isChecked();
    SetTicks([&](int i, bool) { return !(noBlobs && IsBlobTable(S(RestoreTables->item(i)->text()))); });
}

bool SQLRestoreForm::ConfirmReplace() {
    int ticked = 0;
    for (int i = 0; i < RestoreTables->count(); ++i)
        if (RestoreTables->item(i)->checkState() == Qt::Checked) ++ticked;
    if (ticked == 0) return true;  // nothing will be replaced
    const std::string text = "Replace " + std::to_string(ticked) + (ticked == 1 ? " table" : " tables") +
                             " in database " + CurrentDatabaseName() + "?";
    return CurrentDialogs().AskYesNo(kCaption, text, false);
}

void SQLRestoreForm::RestoreDatabaseClick() {
    if (RestoreStopped) {
        // A restore replaces whole tables: the user says yes to it first, naming the database.
        if (!automatic_ && !confirmedForAll_ && !ConfirmReplace()) return;
        RestoreSQL();
        if (bContinue->isChecked()) Button4Click();
    } else {
        // A stop request only; the click that started the run goes on to the documents.
        RestoreStopped = true;
    }
}

void SQLRestoreForm::RestoreSQL() {
    RestoreRun::Hooks hooks;
    hooks.connection = &CompanyConnection();
    hooks.log = [](const std::string& line) { WriteLog(line); };
    hooks.processOneEvent = [this] {
        if (ProcessPendingEvents) ProcessPendingEvents();
    };
    hooks.busy = Busy;
    hooks.started = [this](int maximum) {
        RestoreDatabase->setText("Avbryt SQL-Restore");
        Bar->setMaximum(maximum);
        Bar->setValue(0);
        Bar->show();
        ResultLabel->clear();
    };
    hooks.stepped = [this] { Bar->setValue(Bar->value() + 1); };
    hooks.finished = [this] {
        Bar->hide();
        RestoreDatabase->setText("Start SQL-Restore");
    };
    hooks.chooseFolder = [this] {
        RestoreFolderLabelClick();
        return S(eRestore->text());
    };
    lastFailures_.clear();
    hooks.statementFailed = [this](const StatementFailure& failure) { lastFailures_.push_back(failure); };
    ListWidgetEntries entries(RestoreTables);
    RestoreRun::Options options;
    options.raisePacketLimit = RaisePacketLimitSetting();
    lastCounts_ = RestoreRun(hooks, RestoreStopped, options).Run(S(eRestore->text()), entries);
    ResultLabel->setText(Q(DescribeCounts(lastCounts_)));
    // A round over all databases shows its list once, at its end.
    if (!lastFailures_.empty() && !automatic_ && !confirmedForAll_ && ShowFailures) ShowFailures(lastFailures_);
}

void SQLRestoreForm::RestoreAllClick() {
    if (eDatabase->count() == 0) return;
    // One question for the whole round, naming every database it replaces tables in.
    std::string names;
    for (int i = 0; i < eDatabase->count(); ++i) names += (i ? ", " : "") + S(eDatabase->itemText(i));
    if (!automatic_ &&
        !CurrentDialogs().AskYesNo(kCaption,
                                   "Replace the tables of " + std::to_string(eDatabase->count()) +
                                       (eDatabase->count() == 1 ? " database (" : " databases (") + names + ")?",
                                   false))
        return;
    confirmedForAll_ = true;
    std::vector<StatementFailure> all;
    for (int i = 0; i < eDatabase->count(); ++i) {
        eDatabase->setCurrentIndex(i);
        eDatabaseCloseUp();
        RestoreDatabaseClick();
        all.insert(all.end(), lastFailures_.begin(), lastFailures_.end());
        // A file that cannot be opened, or a server that is gone, ends the whole round.
        if (lastCounts_.connectionLost || lastCounts_.fileNotOpened) break;
    }
    confirmedForAll_ = false;
    lastFailures_ = std::move(all);
    if (!lastFailures_.empty() && !automatic_ && ShowFailures) ShowFailures(lastFailures_);
}

void SQLRestoreForm::Button4Click() {
    if (DocumentImportStopped)
        RestoreDocuments();
    else
        DocumentImportStopped = true;
}

void SQLRestoreForm::RestoreDocuments() {
    DocumentImport::Hooks hooks;
    hooks.log = [](const std::string& line) { WriteLog(line); };
    hooks.processOneEvent = [this] {
        if (ProcessPendingEvents) ProcessPendingEvents();
    };
    hooks.started = [this](int maximum) {
        Button4->setText("Avbryt innhenting av dokument");
        Bar->setMaximum(std::max(maximum, 1));
        Bar->setValue(0);
        Bar->show();
    };
    hooks.position = [this](int position) { Bar->setValue(position); };
    hooks.finished = [this] { Bar->hide(); };
    const WorkState& w = Work();
    lastImport_ = DocumentImport(hooks, DocumentImportStopped)
                      .Run(S(idRestore->text()), w.HasDocumentBlob, w.HasDocumentBlob1);
    Button4->setText("Start innhenting av dokument");
    QString text = ResultLabel->text();
    if (!text.isEmpty()) text += "\n";
    ResultLabel->setText(text + Q(DescribeImportCounts(lastImport_)));
}

void SQLRestoreForm::SetTicks(const std::function<bool(int, bool)>& rule) {
    for (int i = 0; i < RestoreTables->count(); ++i) {
        QListWidgetItem* item = RestoreTables->item(i);
        item->setCheckState(rule(i, item->checkState() == Qt::Checked) ? Qt::Checked : Qt::Unchecked);
    }
}

void SQLRestoreForm::CheckAlButtonClick() {
    const bool untick = RestoreTables->count() > 0 && RestoreTables->item(0)->checkState() == Qt::Checked;
    SetTicks([&](int, bool) { return !untick; });
}

void SQLRestoreForm::Button2Click() {
    SetTicks([&](int i, bool) { return IsBlobTable(S(RestoreTables->item(i)->text())); });
}

void SQLRestoreForm::Button3Click() {
    SetTicks([](int, bool ticked) { return !ticked; });
}

void SQLRestoreForm::PickFolder(const char* settingsKey, QLineEdit* target) {
    std::string chosen = ChooseFolder(ReadString(settingsKey));
    if (chosen.empty()) return;
    target->setText(Q(chosen));
    WriteString(settingsKey, chosen);
}

void SQLRestoreForm::RestoreFolderLabelClick() { PickFolder(kRestoreFolderKey, eRestore); }
void SQLRestoreForm::StartFolderLabelClick() { PickFolder(kRestoreStartFolderKey, StartFolder); }
void SQLRestoreForm::Label2Click() { PickFolder(kDocumentFolderKey, idRestore); }

void SQLRestoreForm::FormActivate() {
    DialogSizeableForm::FormActivate();
    // Automatic mode: once, even when a message box of the run activates the window again.
    if (autoRunDone_ || signInFailed_ || SignInArgument(1) != "auto") return;
    autoRunDone_ = true;
    automatic_ = true;
    RestoreSQL();
    RestoreDocuments();
    RequestTermination();
    QTimer::singleShot(0, this, [this] { accept(); });
}

void SQLRestoreForm::FormClose() {
    DialogSizeableForm::FormClose();
    std::vector<bool> ticks;
    for (int i = 0; i < RestoreTables->count(); ++i)
        ticks.push_back(RestoreTables->item(i)->checkState() == Qt::Checked);
    WriteString(kTableMarksKey, TableMarks(ticks));
    WriteBool(kContinueBlobKey, bContinue->isChecked());
    if (IsAdministrator) {
        WriteString(kStartFolderKey, S(StartFolder->text()));
        WriteBool(kNoBlobsKey, NoBlobs->isChecked());
    }
}

int ShowRestoreWindow(QWidget* parent) {
    // The backup window works on the same connection: whatever database an administrator
    // switches to here, the connection goes back to the one it was on when this window opened.
    db::Connection& c = CompanyConnection();
    const std::string before = c.connected() ? c.params().database : std::string();
    auto* form = new SQLRestoreForm(parent);
    int result = form->exec();
    delete form;
    if (!before.empty() && !Aborting()) {
        std::string now;
        try {
            now = c.connected() ? c.currentDatabase() : std::string();
        } catch (const std::exception&) {
        }
        if (now != before) {
            Work().ServerDatabase = before;
            DisconnectCompany();
            ConnectCompany();
        }
    }
    return result;
}

}  // namespace dalmoset::restore
