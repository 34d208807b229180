#include "main_window.h"

#include <QApplication>

#include "db.h"
#include "dialogs.h"
#include "dyn_menu.h"
#include "ip_test_form.h"
#include "mail_settings.h"
#include "menu_panel.h"
#include "script.h"
#include "select_window.h"
#include "signin_state.h"
#include "sql_backup_form.h"
#include "sql_restore_form.h"
#include "system_info.h"
#include "tool_windows.h"
#include "verify_form.h"
#include "work_state.h"

namespace dalmoset {

void NetworkTestFromMenu() {
    std::string initial = Work().ServerHost;
    if (!initial.empty() && initial.find(':') == std::string::npos) initial += ":3306";
    const std::optional<std::string> answer =
        CurrentDialogs().InputText("Network test", "Server and port to reach (host:port):", initial, false);
    if (!answer) return;
    const QString typed = QString::fromStdString(*answer).trimmed();
    if (typed.isEmpty()) return;
    const auto [host, port] = db::SplitHostPort(typed.toStdString(), 3306);
    const std::string where = host + ":" + std::to_string(port);
    // A failure keeps the test's own window open with its red message until OK; success closes
    // it at once, so that is said here.
    if (TestConnection(host, static_cast<int>(port), true) == 0)
        CurrentDialogs().ShowMessage("Network test", "A connection to " + where + " could be made.",
                                     MessageKind::Information);
}

void InstallWindowMenuTools() {
    backup::SQLBackupForm::SetMenuTools({
        {"Mail settings", [](QWidget*) { ShowMailSettings(false); }},
        {"Network test", [](QWidget*) { NetworkTestFromMenu(); }},
    });
}

int RunMainWindow(QApplication& app) {
    // A script error that a window does not handle itself is shown, and the program goes on.
    sqlscript::SetApplicationErrorHandler(
        [](const std::exception& error) { CurrentDialogs().ShowMessage("Error", error.what(), MessageKind::Error); });
    // The restore window is created for each modal use and destroyed after it.
    backup::SQLBackupForm::SetRestoreWindowOpener([](QWidget* parent) { restore::ShowRestoreWindow(parent); });
    backup::SQLBackupForm::SetSystemInformationOpener([](QWidget* parent) { ShowSystemInformation(parent); });
    InstallWindowMenuTools();
    backup::SQLBackupForm::SetVerifyOpener(
        [](QWidget* parent, const std::string& sqlFolder, const std::string& documentFolder) {
            verify::ShowVerifyWindow(parent, sqlFolder, documentFolder);
        });

    InstallEditorMenuPanelAndPrinting();

    backup::SQLBackupForm mainWindow;
    EndProgramWithMainWindow(&mainWindow);
    DynMenuImages();
    CreateSelectWindowForm();

    mainWindow.show();
    // A refused or cancelled sign-in during the first show asks for the end before the loop runs.
    if (TerminationRequested()) return 1;
    return app.exec();
}

}  // namespace dalmoset
