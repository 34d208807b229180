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

class MailSettingsForm : public DialogForm {
    Q_OBJECT
public:
    explicit MailSettingsForm(bool incomingPages, QWidget* parent = nullptr);

    QTabWidget* Pages = nullptr;
    QWidget* AddressTab = nullptr;   // "Adresse"
    QWidget* IncomingTab = nullptr;  // "Motta"
    QWidget* SendingTab = nullptr;   // "Sende"
    QWidget* OptionsTab = nullptr;   // "Instillinger"

    // Adresse
    QLineEdit* Email = nullptr;
    QLineEdit* DisplayNameEdit = nullptr;
    // Motta
    QLineEdit* POPServer = nullptr;
    QLineEdit* Account = nullptr;
    QLineEdit* Password = nullptr;
    QLineEdit* PopPort = nullptr;
    QCheckBox* SSL = nullptr;
    QPushButton* PopTestButton = nullptr;
    // Instillinger
    QCheckBox* CheckAtStart = nullptr;
    QCheckBox* CheckEvery = nullptr;
    QLineEdit* MinutesEdit = nullptr;
    QCheckBox* ListAtStart = nullptr;
    QCheckBox* HideWithoutMail = nullptr;
    QCheckBox* PlaySound = nullptr;
    QCheckBox* ShowMessageStatus = nullptr;
    QCheckBox* ShowMessageList = nullptr;
    // Sende
    QRadioButton* SMTPRadio = nullptr;
    QRadioButton* MailProgramRadio = nullptr;
    QComboBox* MailProgramBox = nullptr;
    QWidget* ServerPanel = nullptr;
    QLineEdit* SMTPServer = nullptr;
    QLineEdit* SmtpPortEdit = nullptr;
    QPushButton* SmtpTestButton = nullptr;
    QCheckBox* LogSmtp = nullptr;
    QComboBox* AuthenticationBox = nullptr;
    QWidget* AuthPanel = nullptr;
    QLineEdit* SmtpUserEdit = nullptr;
    QLineEdit* SmtpPasswordEdit = nullptr;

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
