/*
 * Names the windowed application and wraps each event's delivery so that any exception goes to
 * ReportSlotError rather than into Qt.
 */
#include "dalmoset_application.h"

#include <exception>

#include "error_report.h"

namespace dalmoset {

DalmosetApplication::DalmosetApplication(int& argc, char** argv) : QApplication(argc, argv) {
    setApplicationName("dalmoset-backup");
    setOrganizationName("Pelkmar");
}

bool DalmosetApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        ReportSlotError(std::current_exception());
    }
    // Reached only after an exception: the event counts as not handled.
    return false;
}

}  // namespace dalmoset
