// What happens to an error that nothing below caught, once it reaches the top of an event (the
// application's notify) or of a window's slot: Qt must never see it.
#pragma once

#include <exception>
#include <optional>

namespace dalmoset {

// Logs and shows the error through the current dialogs. An "end at once" (ProgramEnd) tells the
// event loops to end and is kept for main, which ends the process with its code: nothing below
// main ends the process itself.
void ReportSlotError(std::exception_ptr error);

// The code of an "end at once" that reached the top of an event, once one has.
std::optional<int> ProgramEndRequested();

}  // namespace dalmoset
