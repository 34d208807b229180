/*
 * Builds the sign-in dialog entirely in code: a header with a drawn logo, then three method panels
 * (server credentials 1, e-mail and password 2, card code 4) stacked in one area with only one
 * shown, then button, location and footer panels. SetFormHeight picks the visible panel and fixes
 * the window height, and the link labels call it to switch methods. On first show FormShow sets
 * the texts and loads the remembered data, or a prefill over it. FormClose hands the method and
 * Data() to ApplyLogon unless CancelClick has set the method to 0. SignInWithWindow loops: it runs
 * the window, tries the connection with messages held by SignInAttemptDialogs, and reopens the
 * window with what was typed after a refusal.
 */
#include "logon_form.h"

#include <QCloseEvent>
#include <QDate>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QMetaObject>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>
#include <optional>

#include "common_services.h"
#include "company_connection.h"
#include "dalmoset_version.h"
#include "dialogs.h"
#include "directory.h"
#include "platform.h"
#include "settings_store.h"
#include "signin_state.h"
#include "small_dialogs.h"
#include "translation.h"
#include "user_information.h"
#include "work_state.h"

namespace dalmoset {

namespace {

// Opened by LogoClick through ShellOpen.
constexpr const char* kMakerSite = "https://www.pelkmar.no/";

// Draws the header logo at run time on a 120×48 transparent pixmap, so no image resource is
// needed: a filled rounded square with a letter, and a word beside it.
QPixmap LogoPicture() {
    QPixmap pixmap(120, 48);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(0, 128, 128));
    p.setPen(Qt::NoPen);
    // The square and its letter share the rect (2,6,36,36). The word starts at x=44, 6 px right of
    // the square's edge at 38, and its 76 px width reaches the pixmap's 120 px edge.
    p.drawRoundedRect(QRect(2, 6, 36, 36), 8, 8);
    p.setPen(Qt::white);
    QFont f;
    f.setBold(true);
    f.setPixelSize(24);
    p.setFont(f);
    p.drawText(QRect(2, 6, 36, 36), Qt::AlignCenter, "P");
    p.setPen(QColor(0, 128, 128));
    f.setPixelSize(16);
    p.setFont(f);
    p.drawText(QRect(44, 6, 76, 36), Qt::AlignVCenter | Qt::AlignLeft, "Pelkmar");
    return pixmap;
}

// A 24×24 icon for the two image buttons: cross=true draws an X for CleanImage, false draws a
// pencil for EditButton.
QPixmap SmallPicture(bool cross) {
    QPixmap pixmap(24, 24);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0, 96, 96), 2.5));
    if (cross) {
        p.drawLine(6, 6, 18, 18);
        p.drawLine(18, 6, 6, 18);
    } else {  // a pencil
        // The shaft runs from the point at (5,19) up to (18,6); the two short strokes from the
        // same point draw its tip.
        p.drawLine(5, 19, 18, 6);
        p.drawLine(5, 19, 9, 19);
        p.drawLine(5, 19, 5, 15);
    }
    return pixmap;
}

// The parent owns the new edit. Masked fields (both passwords and the card code) echo as Password.
QLineEdit* Field(const char* name, QWidget* parent, bool masked) {
    auto* field = new QLineEdit(parent);
    field->setObjectName(name);
    if (masked) field->setEchoMode(QLineEdit::Password);
    return field;
}

// The text is wrapped in an anchor to "#". QLabel does not open links by default, so a click only
// emits linkActivated, which the constructor connects to the method switch.
QLabel* Link(const char* name, const QString& text, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setText("<a href=\"#\">" + text + "</a>");
    label->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    return label;
}

// Uses the same anchor as Link, so a relabelled link stays clickable.
void SetLinkText(QLabel* label, const QString& text) { label->setText("<a href=\"#\">" + text + "</a>"); }

}  // namespace

// Every panel is built here. SetFormHeight later chooses which method panel shows and replaces the
// 1019 px design height with its computed height.
LogonForm::LogonForm(QWidget* parent) : DialogForm("LogonForm", QSize(601, 1019), parent) {
    setObjectName("LogonForm");
    HeaderLabel->setText(Tr("LogonForm", "Sign in").q());
    HeaderLabel->setStyleSheet("color: teal; font-weight: bold;");
    {
        QFont f = HeaderLabel->font();
        f.setPixelSize(25);
        HeaderLabel->setFont(f);
    }
    LogoImage = new ClickImage("Image1", Headerpanel);
    LogoImage->setPixmap(LogoPicture());
    headerLayout_->addWidget(LogoImage);
    connect(LogoImage, &ClickImage::clicked, this, &LogonForm::LogoClick);

    // Zero margins and spacing make the window height exactly the sum of the fixed panel heights,
    // which SetFormHeight relies on.
    auto* body = new QVBoxLayout(Body);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);

    // Method 2.
    UserPanel = new Panel("UserPanel", Body);
    UserPanel->setFixedHeight(kUserPanelHeight);
    {
        auto* g = new QGridLayout(UserPanel);
        g->setContentsMargins(40, 24, 40, 12);
        EmailLabel = new QLabel(UserPanel);
        EmailLabel->setObjectName("Label1");
        email = new QComboBox(UserPanel);
        email->setObjectName("email");
        // Editable with NoInsert: any address can be typed, but Enter does not add it to the list.
        // The list is filled only from stored history, by LoadIniFileData and EditButtonClick.
        email->setEditable(true);
        email->setInsertPolicy(QComboBox::NoInsert);
        EditButton = new ClickImage("EditButton", UserPanel);
        EditButton->setPixmap(SmallPicture(false));
        EditButton->setToolTip(Tr("LogonForm", "Edit remembered sign-ins").q());
        PasswordLabel = new QLabel(UserPanel);
        PasswordLabel->setObjectName("PasswordLabel");
        userpassword = Field("userpassword", UserPanel, true);
        CleanImage = new ClickImage("CleanImage", UserPanel);
        CleanImage->setPixmap(SmallPicture(true));
        CleanImage->setToolTip(Tr("LogonForm", "Remove sign-in").q());
        g->addWidget(EmailLabel, 0, 0, 1, 2);
        g->addWidget(email, 1, 0);
        g->addWidget(EditButton, 1, 1);
        g->addWidget(PasswordLabel, 2, 0, 1, 2);
        g->addWidget(userpassword, 3, 0);
        g->addWidget(CleanImage, 3, 1);
        // Row 4 spans both columns. The note starts hidden, and FormShow shows it only when
        // DirectoryServerConfigured() is false.
        DirectoryNote = new QLabel(UserPanel);
        DirectoryNote->setObjectName("DirectoryNote");
        DirectoryNote->setWordWrap(true);
        DirectoryNote->setStyleSheet("color: rgb(160, 0, 0);");
        DirectoryNote->setText(
            "No directory server is set up here (Directory_Hostname in pelkmar.ini), so an e-mail "
            "sign-in cannot be checked. Use \"Logon to server\" to sign in with the database "
            "server's own user name and password.");
        DirectoryNote->hide();
        g->addWidget(DirectoryNote, 4, 0, 1, 2);
    }
    body->addWidget(UserPanel);

    // Method 1.
    ServerPanel = new Panel("ServerPanel", Body);
    ServerPanel->setFixedHeight(kServerPanelHeight);
    {
        auto* g = new QGridLayout(ServerPanel);
        g->setContentsMargins(40, 24, 40, 12);
        Server = Field("Server", ServerPanel, false);
        Database = Field("Database", ServerPanel, false);
        ServerUser = Field("ServerUser", ServerPanel, false);
        ServerPassword = Field("ServerPassword", ServerPanel, true);
        // Each label takes one row and its field the next, so the four pairs fill rows 0–7 of a
        // single column.
        int row = 0;
        for (auto [label, field] :
             {std::pair{Tr("LogonForm", "Server:"), Server}, std::pair{Tr("LogonForm", "Database:"), Database},
              std::pair{Tr("LogonForm", "User name:"), ServerUser},
              std::pair{Tr("LogonForm", "Password:"), ServerPassword}}) {
            g->addWidget(new QLabel(label.q(), ServerPanel), row++, 0);
            g->addWidget(field, row++, 0);
        }
    }
    body->addWidget(ServerPanel);

    // Method 4.
    RFIDPanel = new Panel("RFIDPanel", Body);
    RFIDPanel->setFixedHeight(kRFIDPanelHeight);
    {
        auto* g = new QVBoxLayout(RFIDPanel);
        g->setContentsMargins(40, 24, 40, 12);
        g->addWidget(new QLabel(Tr("LogonForm", "Card code:").q(), RFIDPanel));
        // The card code is masked like a password.
        RFIDkode = Field("RFIDkode", RFIDPanel, true);
        g->addWidget(RFIDkode);
    }
    body->addWidget(RFIDPanel);
    // The stretch takes up whatever the visible method panel leaves of the shared area. For
    // example, the 139 px card panel in the 294 px area leaves 155 px here, so the panels below
    // keep their place.
    body->addStretch(1);

    ButtonPanel = new Panel("Panel2", Body);
    ButtonPanel->setFixedHeight(kButtonPanelHeight);
    {
        auto* g = new QGridLayout(ButtonPanel);
        g->setContentsMargins(40, 12, 40, 12);
        ConnectButton = new QPushButton(ButtonPanel);
        ConnectButton->setObjectName("ConnectButton");
        // As the default button, it makes Enter in any field accept the dialog.
        ConnectButton->setDefault(true);
        CancelButton = new QPushButton(ButtonPanel);
        CancelButton->setObjectName("BitBtn1");
        SaveLogon = new QCheckBox(ButtonPanel);
        SaveLogon->setObjectName("SaveLogon");
        // Its row is kept while it is hidden: the buttons must not move under the pointer when
        // it appears at the first key typed.
        QSizePolicy keepRow = SaveLogon->sizePolicy();
        keepRow.setRetainSizeWhenHidden(true);
        SaveLogon->setSizePolicy(keepRow);
        g->addWidget(ConnectButton, 0, 0);
        g->addWidget(CancelButton, 0, 1);
        g->addWidget(SaveLogon, 1, 0, 1, 2);
    }
    body->addWidget(ButtonPanel);

    LocationPanel = new Panel("Panel1", Body);
    LocationPanel->setFixedHeight(kLocationPanelHeight);
    {
        auto* g = new QGridLayout(LocationPanel);
        g->setContentsMargins(40, 6, 40, 6);
        LocationLabel = new QLabel(LocationPanel);
        LocationLabel->setObjectName("LocationLabel");
        LocationCombo = new QComboBox(LocationPanel);
        LocationCombo->setObjectName("LocationCombo");
        LocationCombo->setEditable(true);
        // A fixed list of location choices. The box is editable, so other text can be typed, and
        // Data() returns whatever text is current. LoadIniFileData then replaces this starting
        // choice with the stored location.
        LocationCombo->addItems({"Ukjent plassering", "På jobb", "Ute på reise", "Heimekontor", "På byggeplassen"});
        LocationCombo->setCurrentIndex(0);
        UseLocalIP = new QCheckBox(LocationPanel);
        UseLocalIP->setObjectName("UseLocalIP");
        UseLocalIP->setToolTip(Tr("LogonForm", "Hold down the Ctrl key to connect without the internet").q());
        cUseSSH = new QCheckBox("SSH", LocationPanel);
        cUseSSH->setObjectName("cUseSSH");
        // Never shown; FormShow sets it to false and Data() still reports it.
        cUseSSH->hide();
        LogonLabel = Link("LogonLabel", Tr("LogonForm", "Logon to server").q(), LocationPanel);
        // Both links sit right-aligned in row 1. SetFormHeight hides the card link while the card
        // panel is shown.
        RFID = Link("RFID", "ID", LocationPanel);
        g->addWidget(LocationLabel, 0, 0);
        g->addWidget(LocationCombo, 0, 1, 1, 2);
        g->addWidget(UseLocalIP, 1, 0);
        g->addWidget(cUseSSH, 1, 1);
        g->addWidget(LogonLabel, 1, 2, Qt::AlignRight);
        g->addWidget(RFID, 1, 3, Qt::AlignRight);
    }
    body->addWidget(LocationPanel);

    BottomPanel = new Panel("BottomPanel", Body);
    BottomPanel->setFixedHeight(kBottomPanelHeight);
    {
        auto* g = new QHBoxLayout(BottomPanel);
        g->setContentsMargins(12, 4, 12, 4);
        MakerLabel = new QLabel("Pelkmar", BottomPanel);
        MakerLabel->setObjectName("Label3");
        CopyrightLabel = new QLabel(BottomPanel);
        CopyrightLabel->setObjectName("CopyrightLabel");
        pLabel = new QLabel(BottomPanel);
        pLabel->setObjectName("pLabel");
        VersionLabel = new QLabel(BottomPanel);
        VersionLabel->setObjectName("VersjonLabel");
        VersionLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        g->addWidget(MakerLabel);
        g->addWidget(CopyrightLabel);
        g->addWidget(pLabel);
        g->addStretch(1);
        g->addWidget(VersionLabel);
    }
    body->addWidget(BottomPanel);

    // Accepting checks no fields. LogonMethod stays as SetFormHeight left it, and FormClose uses
    // that value.
    connect(ConnectButton, &QPushButton::clicked, this, [this] { done(QDialog::Accepted); });
    // Cancel, Escape (through reject) and the close box all end in CancelClick.
    connect(CancelButton, &QPushButton::clicked, this, &LogonForm::CancelClick);
    connect(LogonLabel, &QLabel::linkActivated, this, [this] { LogonLabelClick(); });
    connect(RFID, &QLabel::linkActivated, this, [this] { RFIDClick(); });
    connect(EditButton, &ClickImage::clicked, this, &LogonForm::EditButtonClick);
    connect(CleanImage, &ClickImage::clicked, this, &LogonForm::CleanImageClick);
    // textEdited fires only on the user's typing, not on setText, so loading the remembered fields
    // does not reveal the remember box.
    for (QLineEdit* field : {userpassword, Server, Database, ServerUser, ServerPassword, RFIDkode})
        connect(field, &QLineEdit::textEdited, this, [this] { userpasswordChange(); });
    connect(email, &QComboBox::editTextChanged, this, [this] { userpasswordChange(); });
    // Picking an entry from either list moves focus to the password, with its text selected for
    // overtyping.
    connect(email, &QComboBox::activated, this, [this] { emailCloseUp(); });
    connect(LocationCombo, &QComboBox::activated, this, [this] { emailCloseUp(); });
}

// The method is first mapped by EffectiveLogonMethod. For any result other than 1, 2 or 4, all
// three panels end hidden, the link text and height stay as they were, and the result is still
// stored.
void LogonForm::SetFormHeight(int method) {
    method = EffectiveLogonMethod(method);
    // Hide before show: with two panels shown at once, even for a moment, the layout raises the
    // window's minimum height and the window grows by a whole panel.
    for (auto [panel, own] : {std::pair{ServerPanel, 1}, std::pair{UserPanel, 2}, std::pair{RFIDPanel, 4}})
        if (method != own) panel->hide();
    // After the others are hidden, the chosen panel alone is shown.
    ServerPanel->setVisible(method == 1);
    UserPanel->setVisible(method == 2);
    RFIDPanel->setVisible(method == 4);
    // The link offers the other main method: "User login" on the server and card panels, "Logon to
    // server" on the e-mail panel. The card link is hidden on the card panel itself.
    switch (method) {
    case 1:
        SetLinkText(LogonLabel, Tr("LogonForm", "User login").q());
        RFID->setVisible(true);
        break;
    case 2:
        SetLinkText(LogonLabel, Tr("LogonForm", "Logon to server").q());
        RFID->setVisible(true);
        break;
    case 4:
        SetLinkText(LogonLabel, Tr("LogonForm", "User login").q());
        RFID->setVisible(false);
        break;
    default:
        break;
    }
    if (method == 1 || method == 2 || method == 4) {
        // One height for every method: a window that grew and shrank with its panel moved its
        // buttons under the mouse and could push its bottom off the screen.
        formHeight_ =
            kLocationPanelHeight + kButtonPanelHeight + kBottomPanelHeight + kHeaderHeight + kMethodAreaHeight;
        resize(width(), formHeight_);
    }
    // Stored last, so LogonLabelClick and FormClose see the method actually shown.
    LogonMethod = method;
}

// From server (1) or card (4) it switches to e-mail (2). From e-mail, or any other value such as
// 0, it switches to server (1).
void LogonForm::LogonLabelClick() { SetFormHeight(LogonMethod == 1 || LogonMethod == 4 ? 2 : 1); }

// The direct hide and show calls set the panels first. SetFormHeight(4) then repeats them, sets
// the height and stores the method, before the card field takes focus.
void LogonForm::RFIDClick() {
    LogonMethod = 4;
    ServerPanel->hide();
    UserPanel->hide();
    RFID->hide();
    RFIDPanel->show();
    SetFormHeight(4);
    SetLinkText(LogonLabel, Tr("LogonForm", "User login").q());
    LogonLabel->show();
    RFIDkode->setFocus();
}

// Fills the e-mail history and the location from the stored sign-in data, then the fields through
// ShowData. FormShow passes an empty file name, leaving the choice of file to LoadLogonData.
void LogonForm::LoadIniFileData(const std::string& fileName) {
    const LogonData d = LoadLogonData(fileName);
    // Cleared first, so a second load does not duplicate the history.
    email->clear();
    for (const std::string& item : d.emailHistory) email->addItem(QString::fromStdString(item));
    LocationCombo->setCurrentText(QString::fromStdString(d.location));
    ShowData(d);
}

void LogonForm::ShowData(const LogonData& d) {
    Server->setText(QString::fromStdString(d.server));
    Database->setText(QString::fromStdString(d.database));
    ServerUser->setText(QString::fromStdString(d.serverUser));
    ServerPassword->setText(QString::fromStdString(d.serverPassword));
    email->setCurrentText(QString::fromStdString(d.email));
    userpassword->setText(QString::fromStdString(d.userPassword));
    RFIDkode->setText(QString::fromStdString(d.cardCode));
    // The remember box takes the data's value only when a prefill is held; otherwise it keeps its
    // unchecked start.
    if (prefill_) SaveLogon->setChecked(d.saveLogon);
}

// Reads every field, whichever panel is shown, so the caller also gets the hidden methods'
// contents.
LogonData LogonForm::Data() const {
    LogonData d;
    d.server = Server->text().toStdString();
    d.database = Database->text().toStdString();
    d.serverUser = ServerUser->text().toStdString();
    d.serverPassword = ServerPassword->text().toStdString();
    // For the editable combo this is whatever text is in the box, typed or chosen.
    d.email = email->currentText().toStdString();
    d.userPassword = userpassword->text().toStdString();
    d.cardCode = RFIDkode->text().toStdString();
    d.location = LocationCombo->currentText().toStdString();
    d.useLocalIP = UseLocalIP->isChecked();
    d.useSSH = cUseSSH->isChecked();
    d.saveLogon = SaveLogon->isChecked();
    return d;
}

void LogonForm::showEvent(QShowEvent* event) {
    DialogForm::showEvent(event);
    // shown_ limits FormShow to the first show, so a hide and reshow does not reload data over
    // what the user typed.
    if (!shown_) {
        shown_ = true;
        FormShow();
    }
}

void LogonForm::FormShow() {
    ConnectButton->setText(Tr("LogonForm", "Sign in").q());
    CancelButton->setText(Tr("LogonForm", "Cancel").q());
    EmailLabel->setText(Tr("LogonForm", "Email address:").q());
    PasswordLabel->setText(Tr("LogonForm", "Password:").q());
    SaveLogon->setText(Tr("LogonForm", "Remember password").q());
    // Built by joining string literals, so both version macros must expand to string literals.
    VersionLabel->setText(QStringLiteral("Version " DALMOSET_VERSION "  " DALMOSET_VERSION_DATE));
    LocationLabel->setText(Tr("LogonForm", "Location:").q());
    UseLocalIP->setText(Tr("LogonForm", "Use local IP").q());
    pLabel->setText("64 bits");
    CopyrightLabel->setText(QString::fromStdString("© Pelkmar AS " + CurrentYear()));

    UseLocalIP->setChecked(ReadBool("LogonToLocalIP"));
    cUseSSH->setChecked(false);
    // Stored data loads first and the prefill then overwrites the fields, so a retried sign-in
    // shows what was typed, not what was remembered.
    LoadIniFileData(std::string());
    if (prefill_) ShowData(*prefill_);
    // Relies on SetFormHeight having run before exec, as RunSignInWindow does.
    if (LogonMethod == 4) RFIDkode->setFocus();
    // Shown once the user types; a window that comes back with what was typed shows it at once.
    SaveLogon->setVisible(prefill_.has_value());
    const bool noDirectory = !DirectoryServerConfigured();
    DirectoryNote->setVisible(noDirectory);
    // Without a directory, the e-mail panel grows from 223 to the 294 px method area, leaving 71
    // px for the note's row.
    UserPanel->setFixedHeight(noDirectory ? kMethodAreaHeight : kUserPanelHeight);
    // The location is asked for only by the suite's main program.
    LocationCombo->hide();
    // Though hidden, the combo still holds the stored location, and Data() returns it.
    LocationLabel->hide();

    // Queued, so done() runs once the dialog's event loop is running, after the show has finished.
    if (AutoLogonRequested())
        QMetaObject::invokeMethod(
            this, [this] { done(QDialog::Accepted); }, Qt::QueuedConnection);
}

void LogonForm::FormClose() {
    DialogForm::FormClose();
    // A cancelled window has LogonMethod 0 and applies nothing.
    if (LogonMethod <= 0) return;
    ApplyLogon(LogonMethod, Data());
}

// Only shows the box, never hides it, so it stays visible once any field is edited.
void LogonForm::userpasswordChange() { SaveLogon->show(); }

void LogonForm::emailCloseUp() {
    userpassword->setFocus();
    userpassword->selectAll();
}

// Switches to the named settings file and lets the user edit the stored e-mail list. It then
// reloads the combo from that list and restores the text that was in the box, even if that entry
// was removed.
void LogonForm::EditButtonClick() {
    SwitchIniFile("PELKMAR.INI");
    EditStoredLines("PersonalEmailList");
    std::vector<std::string> list;
    LoadHistoryList("PersonalEmailList", list);
    const QString current = email->currentText();
    email->clear();
    for (const std::string& item : list) email->addItem(QString::fromStdString(item));
    email->setCurrentText(current);
}

void LogonForm::CleanImageClick() {
    // No is the default answer. After a yes, the remembered logins are cleared and the whole
    // sign-in is cancelled, which also requests the program's end.
    if (!CurrentDialogs().AskYesNo(kSignInCaption, "Do you want to delete all login information?", false)) return;
    ClearRememberedLogins();
    CancelClick();
}

// The method is zeroed before done(), so FormClose and the caller of exec see a cancel. The window
// closes as Rejected before the queued quit is requested.
void LogonForm::CancelClick() {
    LogonMethod = 0;
    SetAborting(true);
    done(QDialog::Rejected);
    RequestTermination();
}

void LogonForm::LogoClick() { ShellOpen(kMakerSite, "", ""); }

void LogonForm::reject() { CancelClick(); }

void LogonForm::closeEvent(QCloseEvent* event) {
    // Hidden already when a button ended the window; otherwise this is the user closing it.
    if (isVisible()) CancelClick();
    // Accepted in both cases, so the window always closes.
    event->accept();
}

bool DirectoryServerConfigured() {
    // "test" as argument 1 counts as configured.
    if (SignInArgument(1) == "test") return true;
    const DirectoryDefaults defaults = ReadDirectoryDefaults();
    // Any one non-empty value is enough. For example, an override server alone, with empty
    // defaults, gives true.
    return !defaults.hostname.empty() || !defaults.address.empty() || !ReadDirectoryOverrides().server.empty();
}

namespace {

// The window once, shown modally; typed, when given, gets what the user entered.
int RunSignInWindow(const std::string& headerText, int method, const LogonData* prefill, LogonData* typed) {
    // A fresh form for each pass, so shown_ and the fields start anew and only the prefill carries
    // over.
    LogonForm form;
    // Set before exec, so FormShow, which runs at the first show, sees it.
    if (prefill) form.Prefill(*prefill);
    form.SetFormHeight(method);
    // The frame placed the window for its tall design height; once the method panel has set the
    // real height, a window whose header (the drag handle) lies off the work area is centred.
    if (QScreen* screen = form.screen()) {
        const QRect area = screen->availableGeometry();
        // QRect's bottom() is top + height − 1, hence the +1. For example, with a work area from 0
        // to 1039, a form at y=500 that is 620 px high ends at 1120 > 1040 and is centred.
        if (form.y() < area.top() || form.y() + form.height() > area.bottom() + 1) form.CenterWindow();
    }
    form.HeaderLabel->setText(QString::fromStdString(headerText));
    form.exec();
    // Read after exec returns, from the still-living form, whether the window was accepted or
    // cancelled.
    if (typed) *typed = form.Data();
    return form.LogonMethod;
}

}  // namespace

// Used without prefill and without copying the typed data.
int ShowSignIn(const std::string& headerText, int method) {
    return RunSignInWindow(headerText, method, nullptr, nullptr);
}

namespace {

// What the sign-in's connection steps say while the window's sign-in tries them. A question
// whether to end the program is answered "no": the window comes back instead, and its Cancel
// ends the program. Messages are held until it is known whether the server's own reason says
// it better.
class SignInAttemptDialogs : public Dialogs {
public:
    // Holds a reference to the real dialogs, so those must outlive this object; here both live
    // within one loop pass.
    explicit SignInAttemptDialogs(Dialogs& shown) : shown_(shown) {}
    void ShowMessage(const std::string& caption, const std::string& text, MessageKind kind) override {
        // Stored in arrival order, not shown, until ShowHeld.
        held_.push_back({caption, text, kind});
    }
    // Every yes-or-no question gets no without being shown.
    bool AskYesNo(const std::string&, const std::string&, bool) override { return false; }
    std::optional<std::string> InputText(const std::string& caption, const std::string& prompt,
                                         const std::string& initial, bool secret) override {
        // Text input and folder choice need the user's answer, so they pass straight to the real
        // dialogs.
        return shown_.InputText(caption, prompt, initial, secret);
    }
    std::string ChooseFolder(const std::string& title, const std::string& startFolder) override {
        return shown_.ChooseFolder(title, startFolder);
    }
    // Shows the held messages in arrival order, then empties the list, so a second call shows
    // nothing.
    void ShowHeld() {
        for (const Held& m : held_) shown_.ShowMessage(m.caption, m.text, m.kind);
        held_.clear();
    }

private:
    struct Held {
        std::string caption, text;
        MessageKind kind;
    };
    Dialogs& shown_;
    std::vector<Held> held_;
};

}  // namespace

bool SignInWithWindow(const std::string& headerText) {
    // After a refusal the window comes back with what was typed, to be corrected.
    std::optional<LogonData> typed;
    // Each pass is one window and one connection attempt. The loop ends by break on success or by
    // returning false.
    for (;;) {
        LogonData entered;
        const int method = RunSignInWindow(headerText, 0, typed ? &*typed : nullptr, &entered);
        // Kept whatever the outcome, as the next window's prefill.
        typed = entered;
        // Method 0 means the window was cancelled.
        if (method == 0 || TerminationRequested()) return false;

        Dialogs& shown = CurrentDialogs();
        SignInAttemptDialogs attempt(shown);
        bool connected = false;
        bool companyTried = false;
        {
            // The connection steps run inside this block with attempt handed to ScopedDialogs. The
            // messages attempt holds are shown, or replaced, only after the block ends.
            ScopedDialogs scoped(attempt);
            // Method 1 connects straight away. Any other method first looks the user up in the
            // directory with the work state's e-mail, password and card code, and connects only if
            // that look-up succeeds.
            if (method == 1) {
                companyTried = true;
                connected = ConnectCompany();
            } else {
                const WorkState& w = Work();
                if (LookUpDirectory(w.LoginEmail, w.LoginPassword, w.LoginCardCode)) {
                    companyTried = true;
                    connected = ConnectCompany();
                }
            }
        }
        if (connected) break;
        // A refusal after which the directory ends the program (a wrong password there).
        if (TerminationRequested() || Aborting()) {
            attempt.ShowHeld();
            return false;
        }
        // A server reason is sought only when a company connection was tried; a failed directory
        // look-up leaves it empty.
        const std::string reason = companyTried ? LastCompanyConnectError() : std::string();
        if (reason.empty()) {
            attempt.ShowHeld();
        } else {
            const WorkState& w = Work();
            shown.ShowMessage(kSignInCaption,
                              "The sign-in as " + w.ServerUser + " on " + w.ServerHost + ", database " +
                                  w.ServerDatabase + ", failed:\n\n" + reason +
                                  "\n\nCheck the server, the database, the user name and the password, and try again.",
                              MessageKind::Error);
        }
    }
    // Runs only after a successful connection. The result is false if termination was requested
    // along the way.
    RetrieveUser();
    return !TerminationRequested();
}

}  // namespace dalmoset
