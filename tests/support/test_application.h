// The one Qt application object of a test program.
#pragma once

#include <string>

namespace dalmoset::testing {

// Made on the first call (the name is argv[0] then; later names are ignored) and left to the
// process's end: destroyed among the other statics, a QApplication takes Qt's input devices down
// in the wrong order. App is QCoreApplication, or QApplication for a test that shows windows.
template <class App>
App& TestApplication(const char* name) {
    static std::string argv0 = name;
    static int argc = 1;
    static char* argv[] = {argv0.data(), nullptr};
    static App* app = new App(argc, argv);
    return *app;
}

}  // namespace dalmoset::testing
