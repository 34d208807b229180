// The tool windows beside the main window: closing the main window ends the program with them,
// and the small windows that answer during a modal window's work stay usable.
#include <unistd.h>

#include <QDialog>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include "editor.h"
#include "http_download_form.h"
#include "http_test_server.h"
#include "ip_test_form.h"
#include "test_signing.h"
#include "tool_windows.h"
#include "tools_fixture.h"
#include "update_source_for_tests.h"
#include "web_reader.h"

using namespace dalmoset;
using namespace dalmoset::testing;

namespace {

class ToolWindows : public ToolsHome {
protected:
    void TearDown() override {
        delete CurrentEditorForm();
        delete CurrentWebReader();
        delete CurrentIPTestForm();
        EditorCurrentFileName() = "nyfil.txt";
        ToolsHome::TearDown();
    }
};

// A click as the window system delivers it: a window blocked by a modal one never gets it.
void SystemClick(QWidget* widget) {
    QWidget* top = widget->window();
    ASSERT_NE(top->windowHandle(), nullptr);
    QTest::mouseClick(top->windowHandle(), Qt::LeftButton, {}, widget->mapTo(top, widget->rect().center()));
}

// Runs the message loop as the program does; -1 when it has not ended after a while.
int RunLoop() {
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(-1); });
    guard.start(30000);
    return QApplication::exec();
}

}  // namespace

TEST_F(ToolWindows, ClosingTheMainWindowEndsTheProgramAndItsToolWindows) {
    if (::geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");  // see the web reader's tests
    QDialog mainWindow;
    EndProgramWithMainWindow(&mainWindow);
    mainWindow.show();
    WriteAll(Path("notat.txt"), "tekst");
    ShowEditor(Path("notat.txt"));
    WriteBool("StandardNettleser", true);
    OpenWebPage("about:blank");
    EXPECT_EQ(TestConnection("127.0.0.1", 9, true), -1);  // its answer stays on screen
    QPointer<EditorForm> editor = CurrentEditorForm();
    QPointer<WebReaderForm> reader = CurrentWebReader();
    QPointer<IPTestForm> test = CurrentIPTestForm();
    ASSERT_TRUE(editor && reader && test);
    ASSERT_TRUE(editor->isVisible() && reader->isVisible() && test->isVisible());

    // An edit makes the close ask about saving; the answer "no" keeps the file as it was.
    editor->MainText->setPlainText("endra tekst");
    dialogs.QueueAnswer(false);  // "Do you want to save the file ...?"
    QTimer::singleShot(0, &mainWindow, &QDialog::close);
    EXPECT_EQ(RunLoop(), 0) << "the program ran on after its main window closed";
    EXPECT_FALSE(editor && editor->isVisible());
    EXPECT_FALSE(test && test->isVisible());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(reader.isNull());
    EXPECT_EQ(ReadAll(Path("notat.txt")), "tekst");
    ASSERT_FALSE(dialogs.shown().empty());
    EXPECT_EQ(dialogs.shown()[0].text, "Do you want to save the file " + Path("notat.txt") + "?");
}

TEST_F(ToolWindows, SmallWindowsAnswerWhileAModalWindowIsOpen) {
    HttpTestServer server(HttpTestServer::Protocol::Https);
    TestUpdateSource().baseAddress = server.Base();
    QByteArray body(200 * 1024, 'x');
    server.files["slow.bin"] = {body, {}, 200, 10};
    server.files["slow.bin.sig"] = {TestSigningKey().Sign(body)};
    WriteAll(Path("slow.bin"), "old");

    QDialog owner;  // stands for the mail settings or the print setup, shown modally
    owner.setWindowModality(Qt::ApplicationModal);
    bool okAnswered = false, downloadAborted = false;
    QTimer::singleShot(0, [&] {
        // The network test's OK button.
        EXPECT_EQ(TestConnection("127.0.0.1", 9, true), -1);
        IPTestForm* test = CurrentIPTestForm();
        ASSERT_NE(test, nullptr);
        SystemClick(test->OkButton);
        okAnswered = !test->isVisible();
        // The progress window's close picture stops a transfer.
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            HttpDownloadForm* form = CurrentDownloadForm();
            if (form && form->Transferring() && form->TransferBar->value() > 0) SystemClick(form->CloseImage);
        });
        poll.start(20);
        downloadAborted = !DownloadFile(Path("slow.bin"), server.Base() + "slow.bin");
        poll.stop();
        owner.accept();
    });
    owner.exec();
    EXPECT_TRUE(okAnswered) << "the OK button was blocked by the modal window";
    EXPECT_TRUE(downloadAborted) << "the progress window was blocked by the modal window";
    EXPECT_EQ(ReadAll(Path("slow.bin")), "old");
}
