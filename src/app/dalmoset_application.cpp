#include "dalmoset_application.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "dialogs.h"
#include "program_log.h"
#include "signin_state.h"

namespace dalmoset {

DalmosetApplication::DalmosetApplication(int& argc, char** argv) : QApplication(argc, argv) {
    setApplicationName("dalmoset-backup");
    setOrganizationName("Pelkmar");
}

bool DalmosetApplication::notify(QObject* receiver, QEvent* event) {
    std::string message;
    try {
        return QApplication::notify(receiver, event);
    } catch (const ProgramEnd& end) {
        // The window's "end at once" (a refused connection the user chose to give up on).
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
