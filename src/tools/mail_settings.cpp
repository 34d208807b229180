/*
 * Builds the e-mail settings dialog on the body of a DialogForm, fills it from the settings store
 * and writes every field back when the form closes. The constructor lays out four tab pages and
 * wires the radio buttons, the sign-in choice, the SSL box and the test buttons. It ends with
 * LoadSettings, which reads sections Email, Pop3 and Smtp, fills still-empty fields from the
 * WorkState and applies UpdateSendingPage. Passwords pass through Descramble on reading and
 * Scramble on writing. ShowMailSettings runs the form modally as a stack object.
 */
#include "mail_settings.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "common_services.h"
#include "ip_test_form.h"
#include "settings_store.h"
#include "translation.h"
#include "work_state.h"

namespace dalmoset {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }
std::string S(const QString& s) { return s.toStdString(); }

QCheckBox* Tick(const QString& name, const QString& caption, QWidget* parent) {
    auto* box = new QCheckBox(caption, parent);
    box->setObjectName(name);
    return box;
}

QLineEdit* Edit(const QString& name, QWidget* parent) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    return edit;
}

}  // namespace

std::string DefaultIncomingServer(const std::string& serverHost, const std::string& loginEmail) {
    const bool hostUsable = !serverHost.empty() && serverHost != "localhost";
    if (hostUsable || loginEmail.empty()) return "mail." + serverHost;
    const auto at = loginEmail.find('@');
    return at == std::string::npos ? loginEmail : loginEmail.substr(at + 1);
}

MailSettingsForm::MailSettingsForm(bool incomingPages, QWidget* parent)
    : DialogForm("fmSetup", QSize(560, 470), parent) {
    setWindowTitle(Tr("MailSettingsForm", "E-mail setup").q());
    HeaderLabel->setText(Tr("MailSettingsForm", "E-mail setup").q());
    auto* bodyLayout = new QVBoxLayout(Body);
    bodyLayout->setContentsMargins(8, 4, 8, 8);
    Pages = new QTabWidget(Body);
    Pages->setObjectName("pcSetup");
    bodyLayout->addWidget(Pages);

    // Adresse
    AddressTab = new QWidget;
    AddressTab->setObjectName("TabSheet2");
    auto* adr = new QFormLayout(AddressTab);
    Email = Edit("Email", AddressTab);
    DisplayNameEdit = Edit("eNavn", AddressTab);
    adr->addRow(Tr("MailSettingsForm", "&E-mail address").q(), Email);
    adr->addRow(Tr("MailSettingsForm", "Display name").q(), DisplayNameEdit);

    // Motta
    IncomingTab = new QWidget;
    IncomingTab->setObjectName("tsPop3");
    auto* pop = new QFormLayout(IncomingTab);
    POPServer = Edit("POPServer", IncomingTab);
    Account = Edit("Account", IncomingTab);
    Password = Edit("Password", IncomingTab);
    Password->setEchoMode(QLineEdit::Password);
    PopPort = Edit("PopPort", IncomingTab);
    SSL = Tick("SSL", "SSL", IncomingTab);
    PopTestButton = new QPushButton("Test", IncomingTab);
    PopTestButton->setObjectName("BitBtn2");
    pop->addRow("Server", POPServer);
    pop->addRow(Tr("MailSettingsForm", "User name").q(), Account);
    pop->addRow(Tr("MailSettingsForm", "Password").q(), Password);
    pop->addRow("Port", PopPort);
    pop->addRow(SSL);
    pop->addRow(PopTestButton);

    // Sende
    SendingTab = new QWidget;
    SendingTab->setObjectName("tsSmtp");
    auto* smtp = new QVBoxLayout(SendingTab);
    SMTPRadio = new QRadioButton(Tr("MailSettingsForm", "&Outgoing mail server (SMTP)").q(), SendingTab);
    SMTPRadio->setObjectName("SMTPRadio");
    MailProgramRadio = new QRadioButton(Tr("MailSettingsForm", "Use a mail program for sending").q(), SendingTab);
    MailProgramRadio->setObjectName("EksternSMTP");
    MailProgramBox = new QComboBox(SendingTab);
    MailProgramBox->setObjectName("eMailProgramName");
    // Editable, so a program that is not in the list can be typed; FormClose stores the current
    // text whatever it is.
    MailProgramBox->setEditable(true);
    MailProgramBox->addItems({"Lotus Notes", "Microsoft Mail", "Mozilla", "Outlook", "Outlook Express", "SeaMonkey",
                              "Standardprogram for operativsystemet", "Thunderbird"});
    // The default stands only when no MailProgram is stored, because LoadSettings sets the stored
    // name over it.
    MailProgramBox->setCurrentText("Standardprogram for operativsystemet");
    ServerPanel = new QWidget(SendingTab);
    ServerPanel->setObjectName("ServerPanel");
    auto* server = new QFormLayout(ServerPanel);
    SMTPServer = Edit("SMTPServer", ServerPanel);
    SmtpPortEdit = Edit("SMTPport", ServerPanel);
    SmtpTestButton = new QPushButton("Test", ServerPanel);
    SmtpTestButton->setObjectName("Button1");
    LogSmtp = Tick("cLogSMTP", Tr("MailSettingsForm", "Log SMTP events").q(), ServerPanel);
    AuthenticationBox = new QComboBox(ServerPanel);
    AuthenticationBox->setObjectName("cboAuthType");
    // Index 0 means no sign-in and 1 means simple sign-in. The index itself is stored as
    // SMTPAuthenticationType, and UpdateSendingPage shows the user and password fields for any
    // index above 0.
    AuthenticationBox->addItems(
        {Tr("MailSettingsForm", "No sign-in").q(), Tr("MailSettingsForm", "Simple sign-in").q()});
    server->addRow("Server", SMTPServer);
    server->addRow("Port", SmtpPortEdit);
    server->addRow(SmtpTestButton);
    server->addRow(LogSmtp);
    server->addRow(Tr("MailSettingsForm", "Sign-in").q(), AuthenticationBox);
    AuthPanel = new QWidget(SendingTab);
    AuthPanel->setObjectName("AuthPanel");
    auto* auth = new QFormLayout(AuthPanel);
    SmtpUserEdit = Edit("edtAccount", AuthPanel);
    SmtpPasswordEdit = Edit("edtPassword", AuthPanel);
    SmtpPasswordEdit->setEchoMode(QLineEdit::Password);
    auth->addRow(Tr("MailSettingsForm", "&User name").q(), SmtpUserEdit);
    auth->addRow(Tr("MailSettingsForm", "&Password").q(), SmtpPasswordEdit);
    smtp->addWidget(SMTPRadio);
    smtp->addWidget(ServerPanel);
    smtp->addWidget(AuthPanel);
    smtp->addWidget(MailProgramRadio);
    smtp->addWidget(MailProgramBox);
    smtp->addStretch(1);

    // Instillinger
    OptionsTab = new QWidget;
    OptionsTab->setObjectName("tsSetup");
    auto* setup = new QVBoxLayout(OptionsTab);
    CheckAtStart = Tick("cNye", Tr("MailSettingsForm", "Look for new messages at start-up").q(), OptionsTab);
    CheckEvery = Tick("cSchedule", Tr("MailSettingsForm", "Look for new messages every").q(), OptionsTab);
    MinutesEdit = Edit("eMinutt", OptionsTab);
    // Stays when ScheduleMinutes is stored empty.
    MinutesEdit->setText("120");
    MinutesEdit->setMaximumWidth(80);
    auto* scheduleRow = new QHBoxLayout;
    scheduleRow->addWidget(CheckEvery);
    scheduleRow->addWidget(MinutesEdit);
    scheduleRow->addWidget(new QLabel(Tr("MailSettingsForm", "minutes").q(), OptionsTab));
    scheduleRow->addStretch(1);
    ListAtStart = Tick("cListe", Tr("MailSettingsForm", "Show the message list at start-up").q(), OptionsTab);
    HideWithoutMail = Tick("cHide", Tr("MailSettingsForm", "Hide the window when there is no mail").q(), OptionsTab);
    PlaySound = Tick("cBeep", Tr("MailSettingsForm", "Play a sound").q(), OptionsTab);
    ShowMessageStatus = Tick("cVismelding", Tr("MailSettingsForm", "Show the message status").q(), OptionsTab);
    ShowMessageList = Tick("VisNyListe", Tr("MailSettingsForm", "Show the message list").q(), OptionsTab);
    setup->addWidget(CheckAtStart);
    setup->addLayout(scheduleRow);
    for (QCheckBox* b : {ListAtStart, HideWithoutMail, PlaySound, ShowMessageStatus, ShowMessageList})
        setup->addWidget(b);
    setup->addStretch(1);

    // addTab gives the pages, which were created without a parent, to Pages, which then owns them.
    Pages->addTab(AddressTab, Tr("MailSettingsForm", "Address").q());
    Pages->addTab(IncomingTab, Tr("MailSettingsForm", "Receive").q());
    Pages->addTab(SendingTab, Tr("MailSettingsForm", "Send").q());
    Pages->addTab(OptionsTab, Tr("MailSettingsForm", "Settings").q());
    // Only the tabs are hidden and their widgets still exist, so LoadSettings still fills them and
    // FormClose writes section Pop3 back as it was loaded.
    Pages->setTabVisible(Pages->indexOf(IncomingTab), incomingPages);
    Pages->setTabVisible(Pages->indexOf(OptionsTab), incomingPages);

    // clicked fires only on a user click, not on setChecked, so loading a stored SSL flag leaves
    // the stored port alone; a click replaces the port with 995 or 110.
    connect(SSL, &QCheckBox::clicked, this, [this] { SSLClick(); });
    // A switch between the two radios toggles both, so UpdateSendingPage runs twice. It only sets
    // visibility from the current state, so the repeat does no harm.
    connect(SMTPRadio, &QRadioButton::toggled, this, [this] { UpdateSendingPage(); });
    connect(MailProgramRadio, &QRadioButton::toggled, this, [this] { UpdateSendingPage(); });
    connect(AuthenticationBox, &QComboBox::currentIndexChanged, this, [this] { UpdateSendingPage(); });
    connect(SmtpTestButton, &QPushButton::clicked, this, [this] { SmtpTestClick(); });
    connect(PopTestButton, &QPushButton::clicked, this, [this] { PopTestClick(); });
    // Each change to the sending tab calls SendingPageShown; it acts only while the outgoing
    // server is still empty.
    connect(Pages, &QTabWidget::currentChanged, this, [this](int index) {
        if (Pages->widget(index) == SendingTab) SendingPageShown();
    });

    // Must come after every widget and connection exists, because its setChecked and
    // setCurrentIndex calls emit the signals connected above.
    LoadSettings();
}

void MailSettingsForm::LoadSettings() {
    const WorkState& work = Work();
    {
        Email->setText(Q(ReadString("Email", "PersonalEmail")));
        DisplayNameEdit->setText(Q(ReadString("Email", "EmailName")));
    }
    {
        POPServer->setText(Q(ReadString("Pop3", "ServerName")));
        Account->setText(Q(ReadString("Pop3", "ServerUser")));
        // The stored password is scrambled; Descramble turns it back into the text shown in the
        // masked field.
        Password->setText(Q(Descramble(ReadString("Pop3", "ServerPassword"))));
        PopPort->setText(Q(ReadString("Pop3", "Email_Port")));
        SSL->setChecked(ReadBool("Pop3", "Email_SSL"));
        CheckAtStart->setChecked(ReadBool("Pop3", "StartupCheck"));
        CheckEvery->setChecked(ReadBool("Pop3", "Scheduler"));
        const QString minutes = Q(ReadString("Pop3", "ScheduleMinutes"));
        if (!minutes.isEmpty()) MinutesEdit->setText(minutes);
        ListAtStart->setChecked(ReadBool("Pop3", "ShowList"));
        HideWithoutMail->setChecked(ReadBool("Pop3", "HideWindow"));
        PlaySound->setChecked(ReadBool("Pop3", "BeepOnMail"));
        ShowMessageStatus->setChecked(ReadBool("Pop3", "ShowOnNew"));
        ShowMessageList->setChecked(ReadBool("Pop3", "ShowListOnNew"));
    }
    {
        (ReadBool("Smtp", "ExternalProgram") ? MailProgramRadio : SMTPRadio)->setChecked(true);
        const QString program = Q(ReadString("Smtp", "MailProgram"));
        if (!program.isEmpty()) MailProgramBox->setCurrentText(program);
        SMTPServer->setText(Q(ReadString("Smtp", "ServerName")));
        SmtpPortEdit->setText(Q(ReadString("Smtp", "SMTP_Port")));
        const int auth = ReadInteger("Smtp", "SMTPAuthenticationType");
        // A stored index outside the box falls back to 0, no sign-in: a stored 5 or -1 both give
        // index 0.
        AuthenticationBox->setCurrentIndex(auth >= 0 && auth < AuthenticationBox->count() ? auth : 0);
        SmtpUserEdit->setText(Q(ReadString("Smtp", "ServerUser")));
        // Older files hold this password as typed; Descramble leaves such a value as it is.
        SmtpPasswordEdit->setText(Q(Descramble(ReadString("Smtp", "ServerPassword"))));
        LogSmtp->setChecked(ReadBool("Smtp", "LogSMTP"));
    }

    // Empty fields get their defaults.
    if (POPServer->text().isEmpty()) POPServer->setText(Q(DefaultIncomingServer(work.ServerHost, work.LoginEmail)));
    // Defaults fill only the fields still empty after reading, so a stored value wins.
    if (Email->text().isEmpty()) Email->setText(Q(work.LoginEmail));
    if (DisplayNameEdit->text().isEmpty()) DisplayNameEdit->setText(Q(work.UserRealName));
    if (Account->text().isEmpty()) Account->setText(Q(work.UserName));
    // 110 and 25 are the standard POP3 and SMTP ports; SSLClick switches the POP port to 995, the
    // POP3-over-SSL port.
    if (PopPort->text().isEmpty()) PopPort->setText("110");
    if (SmtpPortEdit->text().isEmpty()) SmtpPortEdit->setText("25");
    // Applies the panel rules to the loaded values once more, since setCurrentIndex emits nothing
    // when the index does not change.
    UpdateSendingPage();
}

// With neither radio checked, all three parts are hidden; the sign-in fields show only when the
// server is chosen and the sign-in kind is above 0.
void MailSettingsForm::UpdateSendingPage() {
    const bool server = SMTPRadio->isChecked();
    ServerPanel->setVisible(server);
    MailProgramBox->setVisible(MailProgramRadio->isChecked());
    AuthPanel->setVisible(server && AuthenticationBox->currentIndex() > 0);
}

void MailSettingsForm::SendingPageShown() {
    // Suggests the incoming server as the outgoing one, but leaves a name already there.
    if (SMTPServer->text().isEmpty()) SMTPServer->setText(POPServer->text());
}

// Replaces whatever port was typed, a custom one included, with the standard port of the new
// setting.
void MailSettingsForm::SSLClick() { PopPort->setText(SSL->isChecked() ? "995" : "110"); }

void MailSettingsForm::SmtpTestClick() {
    // A port that is not a number reads as 0, which CanConnect rejects without trying, so the
    // button turns red.
    const int result = TestConnection(S(SMTPServer->text()), SmtpPortEdit->text().toInt(), true);
    SmtpTestButton->setStyleSheet(result == 0 ? "color: green;" : "color: red;");
}

// The result is dropped: a failure shows only in the test window.
void MailSettingsForm::PopTestClick() { TestConnection(S(POPServer->text()), PopPort->text().toInt(), true); }

void MailSettingsForm::FormClose() {
    // Every field is written, including those on hidden tabs.
    DialogForm::FormClose();
    {
        WriteString("Email", "PersonalEmail", S(Email->text()));
        WriteString("Email", "EmailName", S(DisplayNameEdit->text()));
    }
    {
        WriteString("Pop3", "ServerName", S(POPServer->text()));
        WriteString("Pop3", "ServerUser", S(Account->text()));
        // The counterpart of Descramble in LoadSettings, so the next load shows the same text.
        WriteString("Pop3", "ServerPassword", Scramble(S(Password->text())));
        WriteString("Pop3", "Email_Port", S(PopPort->text()));
        WriteBool("Pop3", "Email_SSL", SSL->isChecked());
        WriteBool("Pop3", "StartupCheck", CheckAtStart->isChecked());
        WriteBool("Pop3", "Scheduler", CheckEvery->isChecked());
        WriteString("Pop3", "ScheduleMinutes", S(MinutesEdit->text()));
        WriteBool("Pop3", "ShowList", ListAtStart->isChecked());
        WriteBool("Pop3", "HideWindow", HideWithoutMail->isChecked());
        WriteBool("Pop3", "BeepOnMail", PlaySound->isChecked());
        WriteBool("Pop3", "ShowOnNew", ShowMessageStatus->isChecked());
        WriteBool("Pop3", "ShowListOnNew", ShowMessageList->isChecked());
    }
    {
        WriteBool("Smtp", "ExternalProgram", MailProgramRadio->isChecked());
        WriteString("Smtp", "MailProgram", S(MailProgramBox->currentText()));
        WriteString("Smtp", "ServerName", S(SMTPServer->text()));
        WriteString("Smtp", "SMTP_Port", S(SmtpPortEdit->text()));
        // The index is stored, not the caption, so translated captions read back the same.
        WriteInteger("Smtp", "SMTPAuthenticationType", AuthenticationBox->currentIndex());
        WriteString("Smtp", "ServerUser", S(SmtpUserEdit->text()));
        // Never kept in the clear: stored in the same scrambled form as the incoming password.
        WriteString("Smtp", "ServerPassword", Scramble(S(SmtpPasswordEdit->text())));
        WriteBool("Smtp", "LogSMTP", LogSmtp->isChecked());
    }
}

void ShowMailSettings(bool incomingPages) {
    // exec blocks until the window closes, and the form is destroyed when this returns.
    MailSettingsForm form(incomingPages);
    form.exec();
}

}  // namespace dalmoset
