// The table rights list of a user ("name=letters;" entries) and the working-day end time.
#pragma once

#include <string>

namespace dalmoset {

// The rights entry that governs a table: some tables borrow the rights of another.
std::string RightsTableFor(const std::string& table);

// Whether the rights list grants the letter on the entry. The first occurrence of the entry name
// counts, also inside a longer name; an entry without its closing ";" grants nothing.
bool RightsListGrants(const std::string& rights, const std::string& entry, const std::string& letter);

// "930", "9.30", "0930" -> "09:30" (with ":" as separator); "" -> "00:00"; "16" -> "16:00".
// Characters other than digits and the separator are dropped first; what does not fit one of
// the digit patterns is returned as it stands.
std::string NormaliseTime(const std::string& text, const std::string& separator);

}  // namespace dalmoset
