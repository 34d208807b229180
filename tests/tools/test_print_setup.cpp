// The print setup window: what it shows from the settings and what it stores on close, the
// translation-file download from a server the test runs, and the test print.
#include "http_test_server.h"
#include "print_setup.h"
#include "scripted_dialogs.h"
#include "test_print_home.h"
#include "test_signing.h"
#include "update_source_for_tests.h"

namespace dalmoset {
namespace {

using testing::PrintHome;

class PrintSetupTest : public PrintHome {};

// The form reads every shown value from the settings when it is built, so the writes come first.
// The closing half shows that margin text which is not a whole number ("abc", the empty text,
// "1O") is stored as 25, while "18" is kept as typed.
TEST_F(PrintSetupTest, ShowsTheSettingsAndStoresThemOnClose) {
    WriteBool("RotatedView", true);
    WriteInteger("Skriver_VisDialog", 1);
    WriteInteger("Skriver_ToppMarg", 12);
    WriteString("Skriver_HeaderFont", "Arial");
    // The stored 2 shows as "Magenta" in the box and is written back unchanged as 2 on close.
    WriteInteger("GrayColorFill", 2);
    WriteInteger("Skriver_Logojustering", 3);
    {
        PrintSetupForm form;
        EXPECT_EQ(form.HeaderLabel->text(), "Print settings");
        EXPECT_TRUE(form.Landscape->isChecked());
        EXPECT_TRUE(form.DirectPrint->isChecked());
        EXPECT_EQ(form.TopMarginEdit->text(), "12");
        EXPECT_EQ(form.FontHeader->currentText(), "Arial");
        EXPECT_EQ(form.GrayColorBox->currentText(), "Magenta");
        EXPECT_EQ(form.LanguageEdit->text(), "uk");  // empty language shows as "uk"
        EXPECT_EQ(form.LogoMarginEdit->text(), "3");
        // No printer chosen: the default printer is ticked.
        EXPECT_EQ(form.PrinterBox->currentIndex(), -1);
        EXPECT_TRUE(form.UseDefaultPrinter->isChecked());

        form.show();
        form.TopMarginEdit->setText("abc");
        form.BottomMarginEdit->setText("");
        form.LeftMarginEdit->setText("18");
        form.RightMarginEdit->setText("1O");  // a letter O, not a zero
        form.PaymentSlipAdjustEdit->setText("x");
        // "to" is not a number, so the 3 read at start is replaced by 0 on close.
        form.LogoAdjust->setText("to");
        form.Landscape->click();
        EXPECT_FALSE(Prn().Landscape());  // the click turns the engine at once
        // The values are stored on close; the block then ends the form before the settings are
        // read back.
        form.close();
    }
    EXPECT_EQ(ReadInteger("Skriver_ToppMarg"), 25);
    EXPECT_EQ(ReadInteger("Skriver_BunnMarg"), 25);
    EXPECT_EQ(ReadInteger("Skriver_VenstreMarg"), 18);
    EXPECT_EQ(ReadInteger("Skriver_HoyreMarg"), 25);
    // The payment slip text "x" comes back as -4, not as the 25 the margins fall back to.
    EXPECT_EQ(ReadInteger("Girojustering"), -4);
    EXPECT_EQ(ReadInteger("Skriver_Logojustering"), 0);
    EXPECT_FALSE(ReadBool("RotatedView"));
    // The empty language shown as "uk" is also stored as "uk".
    EXPECT_EQ(ReadString("TranselateLang"), "uk");
    // With the default printer ticked, the index is stored as -1 and the printer name as empty.
    EXPECT_EQ(ReadInteger("Skriver_Index"), -1);
    EXPECT_EQ(ReadString("DefaultPrinterName"), "");
    EXPECT_EQ(ReadInteger("GrayColorFill"), 2);
    // Closing writes UsePDFpreview under STANDARD even though this test never set it.
    EXPECT_TRUE(Settings().ValueExists("STANDARD", "UsePDFpreview"));
}

// A tick on a missing logo file gives one message. Clearing the tick is silent, and once the file
// exists a new tick is silent too, so the count stays at one.
TEST_F(PrintSetupTest, LogoTickWarnsWhenTheFileIsMissing) {
    PrintSetupForm form;
    form.Logo->click();
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0].text, "Cannot find " + PrintEngine::LogoFile());
    form.Logo->click();  // clearing never warns
    WriteAll(work + "/logo.jpg", "not really a picture");
    form.Logo->click();
    EXPECT_EQ(dialogs.messages().size(), 1u);
}

TEST_F(PrintSetupTest, DownloadAsksFirstAndFetchesTheLanguageFile) {
    testing::HttpTestServer server(testing::HttpTestServer::Protocol::Https);
    testing::TestUpdateSource().baseAddress = server.Base();
    const QByteArray body("TESTING=Probing\n");
    server.files["/ftp/textfiles/language.en"] = {body};
    // The signature is made with the test key, the key TestUpdateSource holds as the trusted
    // public key.
    server.files["/ftp/textfiles/language.en.sig"] = {testing::TestSigningKey().Sign(body)};
    const std::string local = PrintEngine::TranslationFile("en");

    // A "no" to the question stops before any request, so the server sees nothing and no local
    // file is made.
    dialogs.QueueAnswer(false);
    EXPECT_FALSE(DownloadTranslationFile("en"));
    ASSERT_EQ(dialogs.shown().size(), 1u);
    EXPECT_EQ(dialogs.shown()[0].text,
              "Do you want to download the translation file en? If you have updated this file, it will be "
              "overwritten by the one you download now.");
    EXPECT_TRUE(server.requests.empty());
    EXPECT_FALSE(FileExists(local));

    // A "yes" fetches the file once and writes exactly the served bytes.
    dialogs.QueueAnswer(true);
    EXPECT_TRUE(DownloadTranslationFile("en"));
    EXPECT_EQ(ReadAll(local), "TESTING=Probing\n");
    EXPECT_EQ(server.Count("GET", "/ftp/textfiles/language.en"), 1);
}

TEST_F(PrintSetupTest, LanguageCodeThatIsNoPlainCodeIsRefused) {
    // Path separators of either kind, a space and the empty text are refused; a hyphen and an
    // underscore are allowed.
    for (const char* bad : {"../x", "en/..", "a b", "", "en\\x"}) EXPECT_FALSE(IsPlainLanguageCode(bad)) << bad;
    for (const char* good : {"uk", "en", "nn-NO", "de_2"}) EXPECT_TRUE(IsPlainLanguageCode(good)) << good;
    PrintSetupForm form;
    form.LanguageEdit->setText("../../pelkmar");
    form.DownloadTranslationButton->click();
    // A refused code gives a single plain message instead of the download question.
    EXPECT_TRUE(dialogs.shown().size() == 1 && dialogs.shown()[0].call == ScriptedDialogs::Call::Message);
}

// With Ctrl held at the click, a three-page TEST.PDF is written under the PDF-mappe folder and
// handed to the desktop to open.
TEST_F(PrintSetupTest, TestPrintWithCtrlWritesTestPdf) {
    WriteString("PDF-mappe", root + "/pdf");
    desktop->ctrl = true;
    PrintSetupForm form;
    form.TestPrintButton->click();
    const std::string path = root + "/pdf/TEST.PDF";
    EXPECT_EQ(PdfPages(path), 3);
    ASSERT_EQ(desktop->opened.size(), 1u);
    EXPECT_EQ(desktop->opened[0].file, path);
}

}  // namespace
}  // namespace dalmoset
