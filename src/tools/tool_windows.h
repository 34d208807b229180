// The tool windows that live beside the main window (editor, web reader, network test, download
// progress, connection window), and the end of the program when the main window closes.
#pragma once

class QDialog;
class QWidget;

namespace dalmoset {

// Closes every tool window that is open, each through its own close handling (the editor asks
// whether to save).
void CloseToolWindows();

// When the main window closes (its close box or its "EXIT" line), the tool windows close and the
// message loop ends, so that the program goes through its shut-down stages instead of running on
// with nothing but a tool window.
void EndProgramWithMainWindow(QDialog* mainWindow);

// A small window that must stay usable while a modal window is open (a download's progress, the
// network test's answer) becomes that modal window's own: Qt blocks every window but the modal
// one and its children. Call before showing it.
void KeepUsableOverModalWindow(QWidget* window);

}  // namespace dalmoset
