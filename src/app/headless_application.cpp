#include "headless_application.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "dialogs.h"
#include "program_log.h"
#include "signin_state.h"

namespace dalmoset {

HeadlessApplication::HeadlessApplication(int& argc, char** argv) : QCoreApplication(argc, argv) {
    setApplicationName("dalmoset-backup");
    setOrganizationName("Pelkmar");
}

bool HeadlessApplication::notify(QObject* receiver, QEvent* event) {
    std::string message;
    try {
        return QCoreApplication::notify(receiver, event);
    } catch (const ProgramEnd& end) {
        std::fflush(nullptr);
        std::exit(end.code);
    } catch (const std::exception& e) {
        message = e.what();
    } catch (...) {
        message = "Unknown error";
    }
    WriteLog("FEIL: " + message);
    CurrentDialogs().ShowMessage("Error", message, MessageKind::Error);
    return false;
}

}  // namespace dalmoset
