// The sign-in window: server credentials (method 1), e-mail and password (method 2, the
// default) or ID card (method 4).
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <optional>

#include "dialog_form.h"
#include "logon.h"

namespace dalmoset {

class LogonForm : public DialogForm {
    Q_OBJECT
public:
    explicit LogonForm(QWidget* parent = nullptr);

    // Heights of the design; the window's height is the sum of those shown.
    static constexpr int kHeaderHeight = 73;
    static constexpr int kUserPanelHeight = 223;
    static constexpr int kServerPanelHeight = 294;
    static constexpr int kRFIDPanelHeight = 139;
    static constexpr int kButtonPanelHeight = 122;
    static constexpr int kLocationPanelHeight = 80;
    static constexpr int kBottomPanelHeight = 51;
    // The method panels share one area as high as the tallest of them, so switching between
    // them neither resizes nor moves the window.
    static constexpr int kMethodAreaHeight = kServerPanelHeight;

    Panel* UserPanel = nullptr;
    QLabel* EmailLabel = nullptr;
    QComboBox* email = nullptr;
    ClickImage* EditButton = nullptr;
    QLabel* PasswordLabel = nullptr;
    QLineEdit* userpassword = nullptr;
    ClickImage* CleanImage = nullptr;
    // Shown on the e-mail panel when no directory server is set up, which that sign-in needs.
    QLabel* DirectoryNote = nullptr;

    Panel* ServerPanel = nullptr;
    QLineEdit* Server = nullptr;
    QLineEdit* Database = nullptr;
    QLineEdit* ServerUser = nullptr;
    QLineEdit* ServerPassword = nullptr;

    Panel* RFIDPanel = nullptr;
    QLineEdit* RFIDkode = nullptr;

    Panel* ButtonPanel = nullptr;
    QPushButton* ConnectButton = nullptr;
    QPushButton* CancelButton = nullptr;
    QCheckBox* SaveLogon = nullptr;

    Panel* LocationPanel = nullptr;
    QLabel* LocationLabel = nullptr;
    QComboBox* LocationCombo = nullptr;
    QCheckBox* UseLocalIP = nullptr;
    QCheckBox* cUseSSH = nullptr;
    QLabel* LogonLabel = nullptr;
    QLabel* RFID = nullptr;

    Panel* BottomPanel = nullptr;
    QLabel* VersionLabel = nullptr;
    QLabel* CopyrightLabel = nullptr;
    QLabel* MakerLabel = nullptr;
    QLabel* pLabel = nullptr;
    ClickImage* LogoImage = nullptr;

    int LogonMethod = 0;
    int FormHeight() const { return formHeight_; }

    void SetFormHeight(int method);
    void LoadIniFileData(const std::string& fileName);
    // The fields as the window holds them.
    LogonData Data() const;
    // Shows these instead of the remembered data when the window opens (a sign-in tried again).
    void Prefill(const LogonData& data) { prefill_ = data; }

    void LogonLabelClick();
    void RFIDClick();
    void userpasswordChange();
    void emailCloseUp();
    void EditButtonClick();
    void CleanImageClick();
    void CancelClick();
    void LogoClick();

    // Escape cancels, as Cancel does.
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    // The close picture and the window manager's close cancel, as Cancel does.
    void closeEvent(QCloseEvent* event) override;
    void FormClose() override;

private:
    void FormShow();
    void ShowData(const LogonData& data);
    std::optional<LogonData> prefill_;
    int formHeight_ = 0;
    bool shown_ = false;
};

// Shows the sign-in window modally; returns the method chosen, 0 when cancelled. Method 0 opens
// on the method used last.
int ShowSignIn(const std::string& headerText, int method);

// Whether the e-mail sign-in has a directory server to ask (settings, or "test" as argument 1).
bool DirectoryServerConfigured();

// The sign-in of a window's first show: the sign-in window, the connection by the chosen method,
// the users row. A sign-in the server refuses shows the server's reason and opens the window
// again; Cancel (or a refusal that the directory ends the program for) gives false, with the
// end of the program requested. True when signed in.
bool SignInWithWindow(const std::string& headerText);

}  // namespace dalmoset
