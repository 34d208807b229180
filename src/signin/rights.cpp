/*
 * Three small text helpers for sign-in rights and times: mapping a table to the rights entry that
 * governs it, testing whether a "name=letters;" list grants a letter, and normalising a typed
 * time. They share no state.
 */
#include "rights.h"

#include <cctype>

namespace dalmoset {

std::string RightsTableFor(const std::string& table) {
    // Tables not listed here govern themselves. Any name containing document_blob maps to
    // document.
    if (table == "comments") return "calendar";
    if (table == "costcenters") return "accounts";
    if (table == "cases") return "document";
    if (table == "calc") return "offer";
    if (table.find("document_blob") != std::string::npos) return "document";
    if (table == "team") return "contact";
    if (table == "netservice") return "asset";
    if (table == "pipelines" || table == "components" || table == "materials" || table == "buttweld" ||
        table == "socketweld")
        return "subproject";
    return table;
}

// Example: rights "offer=rw;calendar=r;", entry "calendar", letter "w". The entry is found at 9
// and the ";" at 19, giving item "calendar=r" with letters "r", so the result is false. The letter
// is matched as a substring, so it may be longer than one character.
bool RightsListGrants(const std::string& rights, const std::string& entry, const std::string& letter) {
    if (rights.empty() || entry.empty() || letter.empty()) return false;
    const size_t at = rights.find(entry);
    if (at == std::string::npos) return false;
    const size_t end = rights.find(';', at + entry.size());
    if (end == std::string::npos) return false;
    const std::string item = rights.substr(at, end - at);
    const size_t eq = item.find('=');
    if (eq == std::string::npos) return false;
    return item.substr(eq + 1).find(letter) != std::string::npos;
}

// Example with ":" as separator: "9.30" drops the ".", leaving "930", digits only, with 3 digits →
// "09:30". "9:30" keeps its separator and is returned unpadded as "9:30".
std::string NormaliseTime(const std::string& text, const std::string& separator) {
    if (text.empty()) return "00" + separator + "00";
    std::string kept;
    bool digitsOnly = true;
    for (size_t i = 0; i < text.size();) {
        if (std::isdigit(static_cast<unsigned char>(text[i]))) {
            kept += text[i++];
        } else if (!separator.empty() && text.compare(i, separator.size(), separator) == 0) {
            kept += separator;
            digitsOnly = false;
            i += separator.size();
        } else {
            ++i;
        }
    }
    if (!digitsOnly) return kept;
    switch (kept.size()) {
    case 1:
        return "0" + kept + separator + "00";
    case 2:
        return kept + separator + "00";
    case 3:
        return "0" + kept.substr(0, 1) + separator + kept.substr(1);
    case 4:
        return kept.substr(0, 2) + separator + kept.substr(2);
    default:
        return kept;
    }
}

}  // namespace dalmoset
