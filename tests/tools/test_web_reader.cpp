// Web links: routing by "StandardNettleser", the address rules, the settings window, and a page
// served on 127.0.0.1 loading in the program's own web reader.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include <unistd.h>

#include "http_test_server.h"
#include "tools_fixture.h"
#include "web_reader.h"

#if defined(__SANITIZE_ADDRESS__)
// The embedded browser engine frees some of its objects with a sized delete of another size, in
// its own code; the check stays on for every other test program. CI's ASAN_OPTIONS add to this.
extern "C" const char* __asan_default_options() { return "new_delete_type_mismatch=0"; }
#endif

using namespace dalmoset;
using namespace dalmoset::testing;

namespace {

class WebReader : public ToolsHome {
protected:
    void SetUp() override {
        ToolsHome::SetUp();
        // Run as root (as CI does), the tests switch the engine's sandbox off themselves, as an
        // administrator who wants the web reader there would; the program never does.
        if (::geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    }
    void TearDown() override {
        if (WebReaderForm* reader = CurrentWebReader()) delete reader;
        PendingWebAddress().clear();
        ToolsHome::TearDown();
    }

    // Runs the event loop until the condition holds or the time is up.
    static bool WaitFor(const std::function<bool()>& done, int ms) {
        QElapsedTimer timer;
        timer.start();
        while (!done() && timer.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        return done();
    }
};

}  // namespace

TEST_F(WebReader, AddressRules) {
    EXPECT_EQ(WithWebScheme("www.pelkmar.no"), "http://www.pelkmar.no");
    EXPECT_EQ(WithWebScheme("https://x.no/a"), "https://x.no/a");
    EXPECT_EQ(WithWebScheme("localhost:8080"), "http://localhost:8080");
    EXPECT_EQ(FavouriteWebAddresses().size(), 17u);
}

TEST_F(WebReader, LinksOpenOutsideUnlessOwnReaderChosen) {
    WriteBool("StandardNettleser", false);
    OpenWebPage("www.example.org/side");
    OpenWebPage("");
    ASSERT_EQ(hooks->opened.size(), 2u);
    EXPECT_EQ(hooks->opened[0].file, "http://www.example.org/side");
    EXPECT_EQ(hooks->opened[1].file, kMakerWebAddress);
    EXPECT_EQ(CurrentWebReader(), nullptr);  // no window was made

    WriteBool("StandardNettleser", true);
    HttpTestServer server;
    server.files["side.html"] = {
        QByteArray("<html><head><title>Lokal side</title></head>"
                   "<body>Hei</body></html>")};
    const std::string address = server.Base() + "side.html";
    OpenWebPage(address);
    EXPECT_EQ(hooks->opened.size(), 2u);
    WebReaderForm* reader = CurrentWebReader();
    ASSERT_NE(reader, nullptr);
    EXPECT_TRUE(reader->isVisible());
    EXPECT_EQ(reader->AddressEdit->currentText().toStdString(), address);
    EXPECT_TRUE(PendingWebAddress().empty());
    // The page really loads in the headless web view.
    ASSERT_TRUE(WaitFor([&] { return reader->Browser->title() == "Lokal side"; }, 60000))
        << "title now: " << reader->Browser->title().toStdString();
    EXPECT_EQ(server.Count("GET", "/ftp/64/side.html"), 1);
    EXPECT_EQ(reader->Browser->page()->profile()->persistentStoragePath().toStdString(),
              WebReaderForm::DataFolder() + "storage");
    EXPECT_EQ(WebReaderForm::DataFolder(), appdata + "/Pelkmar/tmp/webreader/");

    // An address typed without a scheme gets "http://" when Enter is pressed.
    server.files["to.html"] = {QByteArray("<html><head><title>To</title></head></html>")};
    const std::string bare = server.Base().substr(std::string("http://").size()) + "to.html";
    reader->AddressEdit->setCurrentText(QString::fromStdString(bare));
    reader->AddressEdit->lineEdit()->returnPressed();
    EXPECT_EQ(reader->AddressEdit->currentText().toStdString(), "http://" + bare);
    EXPECT_TRUE(WaitFor([&] { return reader->Browser->title() == "To"; }, 60000));
}

TEST_F(WebReader, AsRootWithTheSandboxOnTheDesktopBrowserTakesOver) {
    struct Case {
        bool root;
        const char* disable;
        const char* flags;
        bool runs;
    } cases[] = {
        {false, "", "", true},
        {true, "", "--disable-gpu", false},
        {true, "0", "", false},
        {true, "1", "", true},
        {true, "", "--disable-gpu --no-sandbox", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WebReaderCanRun(c.root, c.disable, c.flags), c.runs) << c.root << c.disable << c.flags;

    // The program as root, the sandbox as the engine keeps it.
    if (::geteuid() != 0) GTEST_SKIP() << "needs the root user";
    qunsetenv("QTWEBENGINE_DISABLE_SANDBOX");
    WriteBool("StandardNettleser", true);
    OpenWebPage("www.example.org/side");
    EXPECT_EQ(CurrentWebReader(), nullptr);
    ASSERT_EQ(hooks->opened.size(), 1u);
    EXPECT_EQ(hooks->opened[0].file, "http://www.example.org/side");
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_NE(dialogs.messages()[0].text.find("cannot run for the root user"), std::string::npos);
    EXPECT_TRUE(PendingWebAddress().empty());
    // Called directly, with nothing pending: the home page goes outside.
    WriteString("NettleserHjemmeside", "heim.example.org");
    ShowWebReader(false);
    EXPECT_EQ(CurrentWebReader(), nullptr);
    ASSERT_EQ(hooks->opened.size(), 2u);
    EXPECT_EQ(hooks->opened[1].file, "http://heim.example.org");
}

TEST_F(WebReader, FirstUseAsksForHomePage) {
    // Empty home page: the settings window comes first (closed here unchanged), then the question,
    // whose answer is remembered.
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->objectName() == "WebReaderSetupForm" && w->isVisible()) w->close();
        }
    });
    closer.start(20);
    dialogs.QueueInput("127.0.0.1:9/heim");
    ShowWebReader(false);
    closer.stop();
    ASSERT_EQ(dialogs.shown().size(), 1u);
    EXPECT_EQ(dialogs.shown()[0].text, "Open web page");
    EXPECT_EQ(ReadString("NettleserHjemmeside"), "127.0.0.1:9/heim");
    ASSERT_NE(CurrentWebReader(), nullptr);
    EXPECT_EQ(CurrentWebReader()->AddressEdit->currentText().toStdString(), "http://127.0.0.1:9/heim");
    EXPECT_EQ(CurrentWebReader()->windowTitle().toStdString(), "Pelkmar web browser");
}

TEST_F(WebReader, SettingsWindowShowsAndWritesAllKeys) {
    WriteBool("StandardNettleser", true);
    WriteString("NettleserHjemmeside", "http://heim.no");
    WriteString("DalmosetWEB", "http://web.no");
    WriteBool("ChromeForVideo", false);
    WriteString("VideoMeeting", "http://mote.no");
    WriteString("VideoCopyText", "Tekst");
    bool checked = false;
    QTimer::singleShot(0, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* form = qobject_cast<WebReaderSetupForm*>(w);
            if (!form || !form->isVisible()) continue;
            checked = form->UseAsBrowser->isChecked() && form->HomePageEdit->text() == "http://heim.no" &&
                      form->DalmosetWebEdit->text() == "http://web.no" && !form->ChromeForVideo->isChecked() &&
                      form->VideoLinkEdit->text() == "http://mote.no" && form->CopyTextEdit->text() == "Tekst";
            form->UseAsBrowser->setChecked(false);
            form->ChromeForVideo->setChecked(true);
            form->HomePageEdit->setText("http://ny.no");
            form->close();
        }
    });
    ShowWebReaderSetup();
    EXPECT_TRUE(checked);
    EXPECT_FALSE(ReadBool("StandardNettleser"));
    EXPECT_TRUE(ReadBool("ChromeForVideo"));
    EXPECT_EQ(ReadString("NettleserHjemmeside"), "http://ny.no");
    EXPECT_EQ(ReadString("DalmosetWEB"), "http://web.no");
    EXPECT_EQ(ReadString("VideoCopyText"), "Tekst");
}
