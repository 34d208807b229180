/*
 * Names the application for runs without windows and wraps each event's delivery so that any
 * exception goes to ReportSlotError rather than into Qt.
 */
#include "headless_application.h"

#include <exception>

#include "error_report.h"

namespace dalmoset {

HeadlessApplication::HeadlessApplication(int& argc, char** argv) : QCoreApplication(argc, argv) {
    // These are the same names the windowed application object sets.
    setApplicationName("dalmoset-backup");
    setOrganizationName("Pelkmar");
}

bool HeadlessApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QCoreApplication::notify(receiver, event);
    } catch (...) {
        ReportSlotError(std::current_exception());
    }
    return false;
}

}  // namespace dalmoset
