// Showing the program log: saved first, so that the view holds every line of this run.
#pragma once

#include <string>

namespace dalmoset {

// Saves the program log, records it among the recent files of section "log", and opens it in a
// "loggviser" program of the working folder when there is one, else in the program's editor.
// With logging off and nothing in the file, says so and which setting turns it on instead.
void ShowLog();

// The external viewer looked for: the working folder + "loggviser".
std::string LogViewerPath();
// A program's parameter text that reaches it as the one argument `text`, blanks and quotes
// included.
std::string AsOneArgument(const std::string& text);

}  // namespace dalmoset
