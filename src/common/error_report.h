// What happens to an error that nothing below caught, once it reaches the top of an event (the
// application's notify) or of a window's slot: Qt must never see it.
#pragma once

#include <exception>

namespace dalmoset {

// Logs and shows the error through the current dialogs; an "end at once" (ProgramEnd) ends the
// process with its code, as asked.
void ReportSlotError(std::exception_ptr error);

}  // namespace dalmoset
