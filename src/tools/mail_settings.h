// The settings window of the user's e-mail account as the suite uses it: sender address and
// name, the outgoing server or an outside mail program, and for programs that receive mail the
// incoming server and the mail check schedule. Closing it always saves.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>

#include "dialog_form.h"

namespace dalmoset {

class fmSetup : public DialogForm {
    Q_OBJECT
public:
    explicit fmSetup(bool incomingPages, QWidget* parent = nullptr);

    QTabWidget* pcSetup = nullptr;
    QWidget* AddressTab = nullptr;  // "Adresse"
    QWidget* tsPop3 = nullptr;      // "Motta"
    QWidget* tsSmtp = nullptr;      // "Sende"
    QWidget* tsSetup = nullptr;     // "Instillinger"

    // Adresse
    QLineEdit* Email = nullptr;
    QLineEdit* eNavn = nullptr;
    // Motta
    QLineEdit* POPServer = nullptr;
    QLineEdit* Account = nullptr;
    QLineEdit* Password = nullptr;
    QLineEdit* PopPort = nullptr;
    QCheckBox* SSL = nullptr;
    QPushButton* PopTestButton = nullptr;
    // Instillinger
    QCheckBox* cNye = nullptr;
    QCheckBox* cSchedule = nullptr;
    QLineEdit* eMinutt = nullptr;
    QCheckBox* cListe = nullptr;
    QCheckBox* cHide = nullptr;
    QCheckBox* cBeep = nullptr;
    QCheckBox* cVismelding = nullptr;
    QCheckBox* VisNyListe = nullptr;
    // Sende
    QRadioButton* SMTPRadio = nullptr;
    QRadioButton* EksternSMTP = nullptr;
    QComboBox* eMailProgramName = nullptr;
    QWidget* ServerPanel = nullptr;
    QLineEdit* SMTPServer = nullptr;
    QLineEdit* SMTPport = nullptr;
    QPushButton* SmtpTestButton = nullptr;
    QCheckBox* cLogSMTP = nullptr;
    QComboBox* cboAuthType = nullptr;
    QWidget* AuthPanel = nullptr;
    QLineEdit* edtAccount = nullptr;
    QLineEdit* edtPassword = nullptr;

    // The page rules of the sending page (which panels show for the radio and the sign-in kind).
    void UpdateSendingPage();
    void SSLClick();
    void SmtpTestClick();
    void PopTestClick();

protected:
    void FormClose() override;

private:
    void LoadSettings();
    void SendingPageShown();
};

// The default incoming server: "mail." + the company server's host, unless that host is empty
// or "localhost" while an e-mail address is known; then the domain of the address.
std::string DefaultIncomingServer(const std::string& serverHost, const std::string& loginEmail);

// Creates the window, with or without the incoming-mail pages, shows it modally and frees it.
void ShowMailSettings(bool incomingPages);

}  // namespace dalmoset
