#include "mail_settings.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "common_services.h"
#include "ip_test_form.h"
#include "settings_store.h"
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

fmSetup::fmSetup(bool incomingPages, QWidget* parent) : DialogForm("fmSetup", QSize(560, 470), parent) {
    setWindowTitle("Oppsett epost");
    HeaderLabel->setText("Oppsett epost");
    auto* bodyLayout = new QVBoxLayout(Body);
    bodyLayout->setContentsMargins(8, 4, 8, 8);
    pcSetup = new QTabWidget(Body);
    pcSetup->setObjectName("pcSetup");
    bodyLayout->addWidget(pcSetup);

    // Adresse
    AddressTab = new QWidget;
    AddressTab->setObjectName("TabSheet2");
    auto* adr = new QFormLayout(AddressTab);
    Email = Edit("Email", AddressTab);
    eNavn = Edit("eNavn", AddressTab);
    adr->addRow("&E-postadresse", Email);
    adr->addRow("Visningsnamn", eNavn);

    // Motta
    tsPop3 = new QWidget;
    tsPop3->setObjectName("tsPop3");
    auto* pop = new QFormLayout(tsPop3);
    POPServer = Edit("POPServer", tsPop3);
    Account = Edit("Account", tsPop3);
    Password = Edit("Password", tsPop3);
    Password->setEchoMode(QLineEdit::Password);
    PopPort = Edit("PopPort", tsPop3);
    SSL = Tick("SSL", "SSL", tsPop3);
    PopTestButton = new QPushButton("Test", tsPop3);
    PopTestButton->setObjectName("BitBtn2");
    pop->addRow("Server", POPServer);
    pop->addRow("Brukernamn", Account);
    pop->addRow("Passord", Password);
    pop->addRow("Port", PopPort);
    pop->addRow(SSL);
    pop->addRow(PopTestButton);

    // Sende
    tsSmtp = new QWidget;
    tsSmtp->setObjectName("tsSmtp");
    auto* smtp = new QVBoxLayout(tsSmtp);
    SMTPRadio = new QRadioButton("&Utgående epostserver (SMTP)", tsSmtp);
    SMTPRadio->setObjectName("SMTPRadio");
    EksternSMTP = new QRadioButton("Bruk epostprogram til sending", tsSmtp);
    EksternSMTP->setObjectName("EksternSMTP");
    eMailProgramName = new QComboBox(tsSmtp);
    eMailProgramName->setObjectName("eMailProgramName");
    eMailProgramName->setEditable(true);
    eMailProgramName->addItems({"Lotus Notes", "Microsoft Mail", "Mozilla", "Outlook", "Outlook Express", "SeaMonkey",
                                "Standardprogram for operativsystemet", "Thunderbird"});
    eMailProgramName->setCurrentText("Standardprogram for operativsystemet");
    ServerPanel = new QWidget(tsSmtp);
    ServerPanel->setObjectName("ServerPanel");
    auto* server = new QFormLayout(ServerPanel);
    SMTPServer = Edit("SMTPServer", ServerPanel);
    SMTPport = Edit("SMTPport", ServerPanel);
    SmtpTestButton = new QPushButton("Test", ServerPanel);
    SmtpTestButton->setObjectName("Button1");
    cLogSMTP = Tick("cLogSMTP", "Logg SMTP hendelser", ServerPanel);
    cboAuthType = new QComboBox(ServerPanel);
    cboAuthType->setObjectName("cboAuthType");
    cboAuthType->addItems({"Ingen pålogging", "Enkel pålogging"});
    server->addRow("Server", SMTPServer);
    server->addRow("Port", SMTPport);
    server->addRow(SmtpTestButton);
    server->addRow(cLogSMTP);
    server->addRow("Pålogging", cboAuthType);
    AuthPanel = new QWidget(tsSmtp);
    AuthPanel->setObjectName("AuthPanel");
    auto* auth = new QFormLayout(AuthPanel);
    edtAccount = Edit("edtAccount", AuthPanel);
    edtPassword = Edit("edtPassword", AuthPanel);
    edtPassword->setEchoMode(QLineEdit::Password);
    auth->addRow("&Brukernamn", edtAccount);
    auth->addRow("&Passord", edtPassword);
    smtp->addWidget(SMTPRadio);
    smtp->addWidget(ServerPanel);
    smtp->addWidget(AuthPanel);
    smtp->addWidget(EksternSMTP);
    smtp->addWidget(eMailProgramName);
    smtp->addStretch(1);

    // Instillinger
    tsSetup = new QWidget;
    tsSetup->setObjectName("tsSetup");
    auto* setup = new QVBoxLayout(tsSetup);
    cNye = Tick("cNye", "Se etter nye meldinger ved oppstart", tsSetup);
    cSchedule = Tick("cSchedule", "Se etter nye meldinger hvert", tsSetup);
    eMinutt = Edit("eMinutt", tsSetup);
    eMinutt->setText("120");
    eMinutt->setMaximumWidth(80);
    auto* scheduleRow = new QHBoxLayout;
    scheduleRow->addWidget(cSchedule);
    scheduleRow->addWidget(eMinutt);
    scheduleRow->addWidget(new QLabel("minutt", tsSetup));
    scheduleRow->addStretch(1);
    cListe = Tick("cListe", "Vis meldingsliste ved oppstart", tsSetup);
    cHide = Tick("cHide", "Skjul vindu hvis det ikke er post", tsSetup);
    cBeep = Tick("cBeep", "Spill av en lyd", tsSetup);
    cVismelding = Tick("cVismelding", "Vis meldingstatus", tsSetup);
    VisNyListe = Tick("VisNyListe", "Vis meldingslisten", tsSetup);
    setup->addWidget(cNye);
    setup->addLayout(scheduleRow);
    for (QCheckBox* b : {cListe, cHide, cBeep, cVismelding, VisNyListe}) setup->addWidget(b);
    setup->addStretch(1);

    pcSetup->addTab(AddressTab, "Adresse");
    pcSetup->addTab(tsPop3, "Motta");
    pcSetup->addTab(tsSmtp, "Sende");
    pcSetup->addTab(tsSetup, "Instillinger");
    pcSetup->setTabVisible(pcSetup->indexOf(tsPop3), incomingPages);
    pcSetup->setTabVisible(pcSetup->indexOf(tsSetup), incomingPages);

    connect(SSL, &QCheckBox::clicked, this, [this] { SSLClick(); });
    connect(SMTPRadio, &QRadioButton::toggled, this, [this] { UpdateSendingPage(); });
    connect(EksternSMTP, &QRadioButton::toggled, this, [this] { UpdateSendingPage(); });
    connect(cboAuthType, &QComboBox::currentIndexChanged, this, [this] { UpdateSendingPage(); });
    connect(SmtpTestButton, &QPushButton::clicked, this, [this] { SmtpTestClick(); });
    connect(PopTestButton, &QPushButton::clicked, this, [this] { PopTestClick(); });
    connect(pcSetup, &QTabWidget::currentChanged, this, [this](int index) {
        if (pcSetup->widget(index) == tsSmtp) SendingPageShown();
    });

    LoadSettings();
}

void fmSetup::LoadSettings() {
    const WorkState& work = Work();
    {
        Email->setText(Q(ReadString("Email", "PersonalEmail")));
        eNavn->setText(Q(ReadString("Email", "EmailName")));
    }
    {
        POPServer->setText(Q(ReadString("Pop3", "ServerName")));
        Account->setText(Q(ReadString("Pop3", "ServerUser")));
        Password->setText(Q(Descramble(ReadString("Pop3", "ServerPassword"))));
        PopPort->setText(Q(ReadString("Pop3", "Email_Port")));
        SSL->setChecked(ReadBool("Pop3", "Email_SSL"));
        cNye->setChecked(ReadBool("Pop3", "StartupCheck"));
        cSchedule->setChecked(ReadBool("Pop3", "Scheduler"));
        const QString minutes = Q(ReadString("Pop3", "ScheduleMinutes"));
        if (!minutes.isEmpty()) eMinutt->setText(minutes);
        cListe->setChecked(ReadBool("Pop3", "ShowList"));
        cHide->setChecked(ReadBool("Pop3", "HideWindow"));
        cBeep->setChecked(ReadBool("Pop3", "BeepOnMail"));
        cVismelding->setChecked(ReadBool("Pop3", "ShowOnNew"));
        VisNyListe->setChecked(ReadBool("Pop3", "ShowListOnNew"));
    }
    {
        (ReadBool("Smtp", "ExternalProgram") ? EksternSMTP : SMTPRadio)->setChecked(true);
        const QString program = Q(ReadString("Smtp", "MailProgram"));
        if (!program.isEmpty()) eMailProgramName->setCurrentText(program);
        SMTPServer->setText(Q(ReadString("Smtp", "ServerName")));
        SMTPport->setText(Q(ReadString("Smtp", "SMTP_Port")));
        const int auth = ReadInteger("Smtp", "SMTPAuthenticationType");
        cboAuthType->setCurrentIndex(auth >= 0 && auth < cboAuthType->count() ? auth : 0);
        edtAccount->setText(Q(ReadString("Smtp", "ServerUser")));
        // Older files hold this password as typed; Descramble leaves such a value as it is.
        edtPassword->setText(Q(Descramble(ReadString("Smtp", "ServerPassword"))));
        cLogSMTP->setChecked(ReadBool("Smtp", "LogSMTP"));
    }

    // Empty fields get their defaults.
    if (POPServer->text().isEmpty()) POPServer->setText(Q(DefaultIncomingServer(work.ServerHost, work.LoginEmail)));
    if (Email->text().isEmpty()) Email->setText(Q(work.LoginEmail));
    if (eNavn->text().isEmpty()) eNavn->setText(Q(work.UserRealName));
    if (Account->text().isEmpty()) Account->setText(Q(work.UserName));
    if (PopPort->text().isEmpty()) PopPort->setText("110");
    if (SMTPport->text().isEmpty()) SMTPport->setText("25");
    UpdateSendingPage();
}

void fmSetup::UpdateSendingPage() {
    const bool server = SMTPRadio->isChecked();
    ServerPanel->setVisible(server);
    eMailProgramName->setVisible(EksternSMTP->isChecked());
    AuthPanel->setVisible(server && cboAuthType->currentIndex() > 0);
}

void fmSetup::SendingPageShown() {
    if (SMTPServer->text().isEmpty()) SMTPServer->setText(POPServer->text());
}

void fmSetup::SSLClick() { PopPort->setText(SSL->isChecked() ? "995" : "110"); }

void fmSetup::SmtpTestClick() {
    const int result = TestConnection(S(SMTPServer->text()), SMTPport->text().toInt(), true);
    SmtpTestButton->setStyleSheet(result == 0 ? "color: green;" : "color: red;");
}

void fmSetup::PopTestClick() { TestConnection(S(POPServer->text()), PopPort->text().toInt(), true); }

void fmSetup::FormClose() {
    DialogForm::FormClose();
    {
        WriteString("Email", "PersonalEmail", S(Email->text()));
        WriteString("Email", "EmailName", S(eNavn->text()));
    }
    {
        WriteString("Pop3", "ServerName", S(POPServer->text()));
        WriteString("Pop3", "ServerUser", S(Account->text()));
        WriteString("Pop3", "ServerPassword", Scramble(S(Password->text())));
        WriteString("Pop3", "Email_Port", S(PopPort->text()));
        WriteBool("Pop3", "Email_SSL", SSL->isChecked());
        WriteBool("Pop3", "StartupCheck", cNye->isChecked());
        WriteBool("Pop3", "Scheduler", cSchedule->isChecked());
        WriteString("Pop3", "ScheduleMinutes", S(eMinutt->text()));
        WriteBool("Pop3", "ShowList", cListe->isChecked());
        WriteBool("Pop3", "HideWindow", cHide->isChecked());
        WriteBool("Pop3", "BeepOnMail", cBeep->isChecked());
        WriteBool("Pop3", "ShowOnNew", cVismelding->isChecked());
        WriteBool("Pop3", "ShowListOnNew", VisNyListe->isChecked());
    }
    {
        WriteBool("Smtp", "ExternalProgram", EksternSMTP->isChecked());
        WriteString("Smtp", "MailProgram", S(eMailProgramName->currentText()));
        WriteString("Smtp", "ServerName", S(SMTPServer->text()));
        WriteString("Smtp", "SMTP_Port", S(SMTPport->text()));
        WriteInteger("Smtp", "SMTPAuthenticationType", cboAuthType->currentIndex());
        WriteString("Smtp", "ServerUser", S(edtAccount->text()));
        // Never kept in the clear: stored in the same scrambled form as the incoming password.
        WriteString("Smtp", "ServerPassword", Scramble(S(edtPassword->text())));
        WriteBool("Smtp", "LogSMTP", cLogSMTP->isChecked());
    }
}

void ShowMailSettings(bool incomingPages) {
    fmSetup form(incomingPages);
    form.exec();
}

}  // namespace dalmoset
