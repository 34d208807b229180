// The sign-in window: server credentials (method 1), e-mail and password (method 2, the
// default) or ID card (method 4).
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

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
    static constexpr int kPanel2Height = 122;
    static constexpr int kPanel1Height = 80;
    static constexpr int kBottomPanelHeight = 51;

    Panel* UserPanel = nullptr;
    QLabel* Label1 = nullptr;
    QComboBox* email = nullptr;
    ClickImage* EditButton = nullptr;
    QLabel* PasswordLabel = nullptr;
    QLineEdit* userpassword = nullptr;
    ClickImage* CleanImage = nullptr;

    Panel* ServerPanel = nullptr;
    QLineEdit* Server = nullptr;
    QLineEdit* Database = nullptr;
    QLineEdit* ServerUser = nullptr;
    QLineEdit* ServerPassword = nullptr;

    Panel* RFIDPanel = nullptr;
    QLineEdit* RFIDkode = nullptr;

    Panel* Panel2 = nullptr;
    QPushButton* ConnectButton = nullptr;
    QPushButton* BitBtn1 = nullptr;
    QCheckBox* SaveLogon = nullptr;

    Panel* Panel1 = nullptr;
    QLabel* LocationLabel = nullptr;
    QComboBox* LocationCombo = nullptr;
    QCheckBox* UseLocalIP = nullptr;
    QCheckBox* cUseSSH = nullptr;
    QLabel* LogonLabel = nullptr;
    QLabel* RFID = nullptr;

    Panel* BottomPanel = nullptr;
    QLabel* VersjonLabel = nullptr;
    QLabel* CopyrightLabel = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* pLabel = nullptr;
    ClickImage* Image1 = nullptr;

    int LogonMethod = 0;
    int FormHeight() const { return formHeight_; }

    void SetFormHeight(int method);
    void LoadIniFileData(const std::string& fileName);
    // The fields as the window holds them.
    LogonData Data() const;

    void LogonLabelClick();
    void RFIDClick();
    void userpasswordChange();
    void emailCloseUp();
    void EditButtonClick();
    void CleanImageClick();
    void BitBtn1Click();
    void Image1Click();

protected:
    void showEvent(QShowEvent* event) override;
    void FormClose() override;

private:
    void FormShow();
    int formHeight_ = 0;
    bool shown_ = false;
};

// Shows the sign-in window modally; returns the method chosen, 0 when cancelled. Method 0 opens
// on the method used last.
int ShowSignIn(const std::string& headerText, int method);

}  // namespace dalmoset
