#pragma once

class QApplication;

namespace dalmoset {

// Creates the windows of the interactive run in their order (the backup window as main window,
// the holder of the menu pictures, the placement selector; the restore window is made for each
// use), wires the windows that open one another, and runs the message loop.
int RunMainWindow(QApplication& app);

}  // namespace dalmoset
