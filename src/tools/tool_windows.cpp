/*
 * Closes the tool windows and ends the program when the main window finishes. It also moves a
 * small window under the active modal window so that Qt does not block it.
 */
#include "tool_windows.h"

#include <QApplication>
#include <QDialog>
#include <QPointer>

#include "directory.h"
#include "editor.h"
#include "http_download_form.h"
#include "ip_test_form.h"
#include "program_log.h"
#include "web_reader.h"

namespace dalmoset {

void CloseToolWindows() {
    // The web reader is closed whenever one exists; the others only when visible.
    if (EditorForm* editor = CurrentEditorForm(); editor && editor->isVisible()) editor->close();
    if (WebReaderForm* reader = CurrentWebReader()) reader->close();
    if (IPTestForm* test = CurrentIPTestForm(); test && test->isVisible()) test->close();
    if (HttpDownloadForm* download = CurrentDownloadForm(); download && download->isVisible()) download->close();
    FreeConnectionWindow();
}

void EndProgramWithMainWindow(QDialog* mainWindow) {
    QObject::connect(mainWindow, &QDialog::finished, mainWindow, [] {
        WriteLog("The main window is closed: the program ends");
        CloseToolWindows();
        QCoreApplication::quit();
    });
}

void KeepUsableOverModalWindow(QWidget* window) {
    QWidget* modal = QApplication::activeModalWidget();
    // With no modal window open, a window without a parent is left as it is.
    if (modal == window || window->parentWidget() == modal) return;
    // A top-level window of its own either way; only its owner changes.
    const Qt::WindowFlags flags = window->windowFlags();
    // setParent hides the window, which is why this must run before it is shown.
    window->setParent(modal, flags | Qt::Window);
}

}  // namespace dalmoset
