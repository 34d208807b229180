// A stand-in for the program entry's unattended branch, so the unattended backup can be run as
// a process of its own: start-up stages, the run, shut-down stages, the run's exit code.
#include <QCoreApplication>
#include <string>
#include <vector>

#include "common_services.h"
#include "company_connection.h"
#include "program_log.h"
#include "settings_store.h"
#include "unattended_backup.h"
#include "unattended_dialogs.h"
#include "user_information.h"
#include "work_state.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::vector<std::string> args(argv, argv + argc);
    dalmoset::ResetWorkState();
    dalmoset::CommonStartup();
    dalmoset::SettingsStartup(args);
    dalmoset::PrepareCompanyConnection();
    dalmoset::UnattendedDialogs dialogs;
    int code = dalmoset::backup::RunUnattendedBackup(&dialogs);
    dalmoset::UpdateUserAtEnd();
    dalmoset::ReleaseCompanyConnection();
    dalmoset::SettingsShutdown();
    dalmoset::ShowLogProblem(dalmoset::LogShutdown());
    return code;
}
