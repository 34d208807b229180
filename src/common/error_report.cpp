#include "error_report.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "dialogs.h"
#include "program_end.h"
#include "program_log.h"

namespace dalmoset {

void ReportSlotError(std::exception_ptr error) {
    std::string message;
    try {
        std::rethrow_exception(error);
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
}

}  // namespace dalmoset
