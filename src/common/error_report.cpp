/*
 * Turns an exception that reached the top of an event into a log line and an error message box. A
 * ProgramEnd is handled differently: its code is stored once in an atomic and handed to
 * QCoreApplication::exit, and main later reads that stored code through ProgramEndRequested.
 */
#include "error_report.h"

#include <QCoreApplication>
#include <atomic>
#include <string>

#include "dialogs.h"
#include "program_end.h"
#include "program_log.h"
#include "translation.h"

namespace dalmoset {

namespace {
// -1 means no end was requested yet; a negative ProgramEnd code is stored as 1, so -1 alone means
// none.
std::atomic<int> g_endCode{-1};
}

std::optional<int> ProgramEndRequested() {
    const int code = g_endCode.load();
    if (code < 0) return std::nullopt;
    return code;
}

void ReportSlotError(std::exception_ptr error) {
    std::string message;
    try {
        std::rethrow_exception(error);
    } catch (const ProgramEnd& end) {
        // The first request holds; every event loop is told to end, so main gets the code.
        int none = -1;
        g_endCode.compare_exchange_strong(none, end.code < 0 ? 1 : end.code);
        WriteLog(Tr("log", "The program ends (%1)").arg(end.code));
        QCoreApplication::exit(end.code);
        return;
    } catch (const std::exception& e) {
        message = e.what();
    } catch (...) {
        message = Tr("log", "Unknown error");
    }
    WriteLog(Tr("log", "ERROR: %1").arg(message));
    CurrentDialogs().ShowMessage(Tr("log", "Error"), message, MessageKind::Error);
}

}  // namespace dalmoset
