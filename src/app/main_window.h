#pragma once

class QApplication;

namespace dalmoset {

// Creates the windows of the interactive run in their order (the backup window as main window,
// the holder of the menu pictures, the placement selector; the restore window is made for each
// use), wires the windows that open one another, and runs the message loop.
int RunMainWindow(QApplication& app);

// The tools of the window menu: the mail settings, and the network test, which asks for a server
// and port (the company server's to start with) and says how the test went.
void InstallWindowMenuTools();
void NetworkTestFromMenu();

}  // namespace dalmoset
