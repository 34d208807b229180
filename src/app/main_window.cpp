#include "main_window.h"

#include <QApplication>

#include "dialogs.h"
#include "dyn_menu.h"
#include "menu_panel.h"
#include "script.h"
#include "select_window.h"
#include "signin_state.h"
#include "sql_backup_form.h"
#include "sql_restore_form.h"
#include "system_info.h"
#include "verify_form.h"

namespace dalmoset {

int RunMainWindow(QApplication& app) {
    // A script error that a window does not handle itself is shown, and the program goes on.
    sqlscript::SetApplicationErrorHandler([](const std::exception& error) {
        CurrentDialogs().ShowMessage("Error", error.what(), MessageKind::Error);
    });
    // The restore window is created for each modal use and destroyed after it.
    backup::SQLBackupForm::SetRestoreWindowOpener([](QWidget* parent) { restore::ShowRestoreWindow(parent); });
    backup::SQLBackupForm::SetSystemInformationOpener(
        [](QWidget* parent) { ShowSystemInformation(parent); });
    backup::SQLBackupForm::SetVerifyOpener(
        [](QWidget* parent, const std::string& sqlFolder, const std::string& documentFolder) {
            verify::ShowVerifyWindow(parent, sqlFolder, documentFolder);
        });

    InstallEditorMenuPanelAndPrinting();

    backup::SQLBackupForm mainWindow;
    DynMenuImages();
    CreateSelectWindowForm();

    mainWindow.show();
    // A refused or cancelled sign-in during the first show asks for the end before the loop runs.
    if (TerminationRequested()) return 1;
    return app.exec();
}

}  // namespace dalmoset
