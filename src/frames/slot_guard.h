// Qt must never see an exception, and a slot called from a signal runs inside Qt's own code
// (the button's click handling), outside the application's notify. Every slot of a window that
// does work is connected through GuardSlot: an error is logged and shown through the dialogs,
// and the window goes on.
#pragma once

#include <exception>
#include <type_traits>
#include <utility>

#include "error_report.h"

namespace dalmoset {

// The slot, called with the signal's arguments when it takes them, else with none.
template <class Slot>
auto GuardSlot(Slot slot) {
    return [slot = std::move(slot)](auto&&... args) mutable {
        try {
            if constexpr (std::is_invocable_v<Slot&, decltype(args)...>) slot(std::forward<decltype(args)>(args)...);
            else slot();
        } catch (...) {
            ReportSlotError(std::current_exception());
        }
    };
}

}  // namespace dalmoset
