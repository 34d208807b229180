// The print setup window: what it shows from the settings and what it stores on close, the
// translation-file download from a server the test runs, and the test print.
#include <QTcpServer>
#include <QTcpSocket>

#include "print_setup.h"
#include "test_print_home.h"

namespace dalmoset {
namespace {

using testing::PrintHome;

class PrintSetupTest : public PrintHome {};

TEST_F(PrintSetupTest, ShowsTheSettingsAndStoresThemOnClose) {
    WriteBool("RotatedView", true);
    WriteInteger("Skriver_VisDialog", 1);
    WriteInteger("Skriver_ToppMarg", 12);
    WriteString("Skriver_HeaderFont", "Arial");
    WriteInteger("GrayColorFill", 2);
    WriteInteger("Skriver_Logojustering", 3);
    {
        PrintSetupForm form;
        EXPECT_EQ(form.HeaderLabel->text(), "Utskriftsinstillinger");
        EXPECT_TRUE(form.Orientering->isChecked());
        EXPECT_TRUE(form.VisSkriver->isChecked());
        EXPECT_EQ(form.topp->text(), "12");
        EXPECT_EQ(form.FontHeader->currentText(), "Arial");
        EXPECT_EQ(form.GrayColorBox->currentText(), "Magenta");
        EXPECT_EQ(form.LangExt->text(), "uk");  // empty language shows as "uk"
        EXPECT_EQ(form.LogoJust->text(), "3");
        // No printer chosen: the default printer is ticked.
        EXPECT_EQ(form.Skriver->currentIndex(), -1);
        EXPECT_TRUE(form.StandardSkriver->isChecked());

        form.show();
        form.topp->setText("abc");
        form.bunn->setText("");
        form.venstre->setText("18");
        form.hoyre->setText("1O");  // a letter O, not a zero
        form.Giro->setText("x");
        form.LogoAdjust->setText("to");
        form.Orientering->click();
        EXPECT_FALSE(Prn().Landscape());  // the click turns the engine at once
        form.close();
    }
    EXPECT_EQ(ReadInteger("Skriver_ToppMarg"), 25);
    EXPECT_EQ(ReadInteger("Skriver_BunnMarg"), 25);
    EXPECT_EQ(ReadInteger("Skriver_VenstreMarg"), 18);
    EXPECT_EQ(ReadInteger("Skriver_HoyreMarg"), 25);
    EXPECT_EQ(ReadInteger("Girojustering"), -4);
    EXPECT_EQ(ReadInteger("Skriver_Logojustering"), 0);
    EXPECT_FALSE(ReadBool("RotatedView"));
    EXPECT_EQ(ReadString("TranselateLang"), "uk");
    EXPECT_EQ(ReadInteger("Skriver_Index"), -1);
    EXPECT_EQ(ReadString("DefaultPrinterName"), "");
    EXPECT_EQ(ReadInteger("GrayColorFill"), 2);
    EXPECT_TRUE(Settings().File().ValueExists("STANDARD", "UsePDFpreview"));
}

TEST_F(PrintSetupTest, LogoTickWarnsWhenTheFileIsMissing) {
    PrintSetupForm form;
    form.Logo->click();
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0].text, "Finn ikkje " + PrintEngine::LogoFile());
    form.Logo->click();  // clearing never warns
    WriteAll(work + "/logo.jpg", "not really a picture");
    form.Logo->click();
    EXPECT_EQ(dialogs.messages().size(), 1u);
}

// Serves one file over HTTP for every request, and remembers the paths asked for.
class OneFileServer : public QTcpServer {
public:
    explicit OneFileServer(QByteArray body) : body_(std::move(body)) {
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = nextPendingConnection()) {
                connect(s, &QTcpSocket::readyRead, s, [this, s] {
                    buffer_ += s->readAll();
                    const int end = buffer_.indexOf("\r\n\r\n");
                    if (end < 0) return;
                    const QList<QByteArray> first = buffer_.left(buffer_.indexOf("\r\n")).split(' ');
                    const QByteArray method = first.value(0);
                    paths.push_back(first.value(1).toStdString());
                    buffer_.clear();
                    QByteArray reply = "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body_.size()) +
                                       "\r\nLast-Modified: Mon, 01 Jan 2024 10:00:00 GMT\r\nConnection: close\r\n\r\n";
                    if (method != "HEAD") reply += body_;
                    s->write(reply);
                    s->disconnectFromHost();
                });
            }
        });
    }
    std::vector<std::string> paths;

private:
    QByteArray body_;
    QByteArray buffer_;
};

TEST_F(PrintSetupTest, DownloadAsksFirstAndFetchesTheLanguageFile) {
    OneFileServer server("TESTING=Probing\n");
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    WriteString("DownloadBaseAddress", "http://127.0.0.1:" + std::to_string(server.serverPort()) + "/ftp/64/");
    const std::string local = PrintEngine::TranslationFile("en");

    dialogs.QueueAnswer(false);
    EXPECT_FALSE(DownloadTranslationFile("en"));
    ASSERT_EQ(dialogs.shown().size(), 1u);
    EXPECT_EQ(dialogs.shown()[0].text,
              "Do you want to download the translation file en? If you have updated this file, it will be "
              "overwritten by the one you download now.");
    EXPECT_TRUE(server.paths.empty());
    EXPECT_FALSE(FileExists(local));

    dialogs.QueueAnswer(true);
    EXPECT_TRUE(DownloadTranslationFile("en"));
    EXPECT_EQ(ReadAll(local), "TESTING=Probing\n");
    ASSERT_FALSE(server.paths.empty());
    EXPECT_EQ(server.paths.back(), "/ftp/textfiles/language.en");
}

TEST_F(PrintSetupTest, LanguageCodeThatIsNoPlainCodeIsRefused) {
    for (const char* bad : {"../x", "en/..", "a b", "", "en\\x"}) EXPECT_FALSE(IsPlainLanguageCode(bad)) << bad;
    for (const char* good : {"uk", "en", "nn-NO", "de_2"}) EXPECT_TRUE(IsPlainLanguageCode(good)) << good;
    PrintSetupForm form;
    form.LangExt->setText("../../pelkmar");
    form.Button1->click();
    EXPECT_TRUE(dialogs.shown().size() == 1 && dialogs.shown()[0].call == ScriptedDialogs::Call::Message);
}

TEST_F(PrintSetupTest, TestPrintWithCtrlWritesTestPdf) {
    WriteString("PDF-mappe", root + "/pdf");
    desktop->ctrl = true;
    PrintSetupForm form;
    form.Button2->click();
    const std::string path = root + "/pdf/TEST.PDF";
    EXPECT_EQ(PdfPages(path), 3);
    ASSERT_EQ(desktop->opened.size(), 1u);
    EXPECT_EQ(desktop->opened[0].file, path);
}

}  // namespace
}  // namespace dalmoset
