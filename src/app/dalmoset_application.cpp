#include "dalmoset_application.h"

#include <exception>
#include <string>

#include "dialogs.h"
#include "program_log.h"

namespace dalmoset {

DalmosetApplication::DalmosetApplication(int& argc, char** argv) : QApplication(argc, argv) {
    setApplicationName("dalmoset-backup");
    setOrganizationName("Pelkmar");
}

bool DalmosetApplication::notify(QObject* receiver, QEvent* event) {
    std::string message;
    try {
        return QApplication::notify(receiver, event);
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
