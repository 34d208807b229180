/*
 * Decides how web addresses open and runs the program's own browser window and its settings
 * window. OpenWebPage either hands the address to the desktop or stores it as the pending address
 * and calls ShowWebReader. ShowWebReader reuses the single reader kept in theReader, creates one,
 * or falls back to the desktop browser where the sandbox cannot run. The pending address is used
 * by whichever path shows the page: the visible-window branch or FormShow. Without a pending
 * address, FormShow tries, in order, the program argument, the home page setting, an address asked
 * of the user, and the maker's address.
 */
#include "web_reader.h"

#include <QCoreApplication>
#include <QDir>
#include <QFormLayout>
#include <QLabel>
#include <QPointer>
#include <QShowEvent>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include "common_services.h"
#include "dialogs.h"
#include "frame_env.h"
#include "platform.h"
#include "program_log.h"
#include "settings_store.h"
#include "translation.h"

namespace dalmoset {

namespace {

// Turns null by itself once the reader is deleted, so the next ShowWebReader creates a new one.
QPointer<WebReaderForm> theReader;

// The first program argument when it names a web address; the program's own switches and
// modes ("auto", "test", "--debug", ...) never do.
std::string AddressArgument() {
    const QStringList args = QCoreApplication::arguments();
    // Index 0 is the program itself. For example, "--debug", or a plain word with neither "://"
    // nor a dot, gives an empty result.
    if (args.size() < 2) return {};
    const QString first = args[1];
    if (first.startsWith('-') || first == "auto" || first == "test") return {};
    if (!first.contains("://") && !first.contains('.')) return {};
    return first.toStdString();
}

}  // namespace

// A function-local static, created on first use and shared by OpenWebPage, ShowWebReader and
// FormShow. Whichever of them shows the address clears it, so each address is used once.
std::string& PendingWebAddress() {
    static std::string pending;
    return pending;
}

std::string WithWebScheme(const std::string& address) {
    if (address.find("://") != std::string::npos) return address;
    return "http://" + address;
}

const std::vector<std::string>& FavouriteWebAddresses() {
    static const std::vector<std::string> favourites = {
        "http://www.pelkmar.no",      "https://www.google.no",       "https://www.yr.no",          "https://www.nrk.no",
        "https://www.altinn.no",      "https://www.skatteetaten.no", "https://www.brreg.no",       "https://www.nav.no",
        "https://www.regjeringen.no", "https://www.posten.no",       "https://www.norge.no",       "https://www.ssb.no",
        "https://lovdata.no",         "https://www.dnb.no",          "https://mariadb.com/kb/en/", "https://doc.qt.io",
        "https://www.wikipedia.org",
    };
    return favourites;
}

WebReaderForm* CurrentWebReader() { return theReader; }

bool WebReaderCanRun(bool root, const std::string& disableSandbox, const std::string& chromiumFlags) {
    // For root, any non-empty value other than "0" allows it. For example, root with the value "0"
    // and no "--no-sandbox" flag gets false.
    if (!root) return true;
    // Whoever runs the program as root may have switched the sandbox off knowingly; the program
    // itself never does.
    return (!disableSandbox.empty() && disableSandbox != "0") ||
           chromiumFlags.find("--no-sandbox") != std::string::npos;
}

bool WebReaderCanRunHere() {
    return WebReaderCanRun(RunningAsSystemAdministrator(), qgetenv("QTWEBENGINE_DISABLE_SANDBOX").toStdString(),
                           qgetenv("QTWEBENGINE_CHROMIUM_FLAGS").toStdString());
}

namespace {

// Where the web reader cannot run, its page goes to the desktop's browser, and the user is told.
void OpenInDesktopBrowser(const std::string& address) {
    WriteLog("WEB: the web reader cannot run for the root user; " + address + " opens in the desktop's browser");
    CurrentDialogs().ShowMessage(Tr("WebReaderForm", "Web browser"),
                                 "The program's own web reader cannot run for the root user (its sandbox needs "
                                 "an ordinary user). " +
                                     address + " opens in the desktop's web browser instead.",
                                 MessageKind::Information);
    ShellOpen(address, "", "");
}

}  // namespace

void OpenWebPage(const std::string& address) {
    const std::string target = WithWebScheme(address.empty() ? std::string(kMakerWebAddress) : address);
    if (ReadBool("StandardNettleser")) {
        // The address goes through PendingWebAddress because the reader may not exist yet;
        // FormShow picks it up.
        PendingWebAddress() = target;
        ShowWebReader(false);
    } else {
        ShellOpen(target, "", "");
    }
}

void ShowWebReader(bool modal) {
    if (!WebReaderCanRunHere()) {
        // The pending address is taken and cleared so that a later showing does not reopen it.
        // Without one, the home page setting is used, then the maker's address.
        std::string address = PendingWebAddress();
        PendingWebAddress().clear();
        if (address.empty()) address = ReadString("NettleserHjemmeside");
        if (address.empty()) address = kMakerWebAddress;
        OpenInDesktopBrowser(WithWebScheme(address));
        return;
    }
    if (!theReader) theReader = new WebReaderForm();
    if (modal) {
        // Delete-on-close is turned off for the modal run, so the form is deleted here after exec
        // returns, and theReader then becomes null. The local QPointer yields null if the form is
        // already gone, and deleting null does nothing.
        QPointer<WebReaderForm> reader = theReader;
        reader->setAttribute(Qt::WA_DeleteOnClose, false);
        reader->exec();
        delete reader.data();
        return;
    }
    if (theReader->isVisible()) {
        // A second link while the reader is open goes to the same window.
        if (!PendingWebAddress().empty()) {
            theReader->AddressEdit->setCurrentText(QString::fromStdString(PendingWebAddress()));
            theReader->Navigate(PendingWebAddress());
            PendingWebAddress().clear();
        }
        // The reader is raised and activated whether or not an address was pending.
        theReader->raise();
        theReader->activateWindow();
        return;
    }
    theReader->show();
}

void ShowWebReaderSetup() {
    WebReaderSetupForm form;
    form.exec();
}

// ---------------------------------------------------------------- web reader

std::string WebReaderForm::DataFolder() { return GetFolder("tmp") + "webreader" + kPathSeparator; }

WebReaderForm::WebReaderForm(QWidget* parent) : DialogSizeableForm("WebReaderForm", QSize(1200, 800), parent) {
    // The reader deletes itself when closed, which is what turns theReader null.
    setAttribute(Qt::WA_DeleteOnClose);
    HeaderLabel->setText(Tr("WebReaderForm", "Web browser").q());

    const QString folder = QString::fromStdString(DataFolder());
    QDir().mkpath(folder);
    // A named profile with its storage and cache paths under DataFolder, so cookies and cache
    // persist there between runs and stay apart from other profiles.
    profile_ = new QWebEngineProfile(QStringLiteral("Dalmoset"), this);
    profile_->setPersistentStoragePath(folder + "storage");
    profile_->setCachePath(folder + "cache");

    auto* layout = new QVBoxLayout(Body);
    layout->setContentsMargins(4, 4, 4, 4);
    auto* bar = new QHBoxLayout;
    AddressEdit = new QComboBox(Body);
    AddressEdit->setObjectName("Edit1");
    AddressEdit->setEditable(true);
    // Typed addresses are not added to the list, which keeps only the favourites.
    AddressEdit->setInsertPolicy(QComboBox::NoInsert);
    for (const std::string& favourite : FavouriteWebAddresses())
        AddressEdit->addItem(QString::fromStdString(favourite));
    AddressEdit->setCurrentText(kMakerWebAddress);
    GoButton = new QPushButton(QString::fromUtf8("Ø"), Body);
    GoButton->setObjectName("Button1");
    GoButton->setFixedWidth(48);
    bar->addWidget(AddressEdit, 1);
    bar->addWidget(GoButton);
    layout->addLayout(bar);

    Browser = new QWebEngineView(Body);
    Browser->setObjectName("WebBrowser1");
    Browser->setPage(new QWebEnginePage(profile_, Browser));
    layout->addWidget(Browser, 1);

    connect(GoButton, &QPushButton::clicked, this, [this] { GoClick(); });
    connect(AddressEdit->lineEdit(), &QLineEdit::returnPressed, this, [this] { GoClick(); });
    connect(AddressEdit, &QComboBox::activated, this, [this](int) { GoClick(); });
    connect(SetupImage, &ClickImage::clicked, this, [] { ShowWebReaderSetup(); });
}

WebReaderForm::~WebReaderForm() {
    // The page must go before its profile.
    delete Browser;
    Browser = nullptr;
}

void WebReaderForm::Navigate(const std::string& address) {
    Browser->setUrl(QUrl::fromUserInput(QString::fromStdString(address)));
}

void WebReaderForm::GoClick() {
    // Surrounding spaces are dropped and an empty box does nothing. Afterwards the box shows the
    // address with its scheme.
    std::string address = AddressEdit->currentText().trimmed().toStdString();
    if (address.empty()) return;
    address = WithWebScheme(address);
    AddressEdit->setCurrentText(QString::fromStdString(address));
    Navigate(address);
}

void WebReaderForm::showEvent(QShowEvent* event) {
    DialogSizeableForm::showEvent(event);
    if (!event->spontaneous()) FormShow();
}

void WebReaderForm::FormShow() {
    // A pending address wins and ends the method early, skipping the title, the setup prompt and
    // the home page. Here any ':' counts as a scheme, whereas WithWebScheme looks for "://".
    std::string& pending = PendingWebAddress();
    if (!pending.empty()) {
        std::string address = pending;
        pending.clear();
        if (address.find(':') == std::string::npos) address = "http://" + address;
        AddressEdit->setCurrentText(QString::fromStdString(address));
        Navigate(address);
        return;
    }
    const std::string caption = CommandLineOptions().caption;
    setWindowTitle(
        QString::fromStdString(caption.empty() ? Tr("WebReaderForm", "Pelkmar web browser").str() : caption));
    // With no home page stored, the setup window opens modally first, so the user can set one
    // before the lookup below.
    if (ReadString("NettleserHjemmeside").empty()) ShowWebReaderSetup();
    std::string address = AddressArgument();
    if (address.empty()) {
        address = ReadString("NettleserHjemmeside");
        if (address.empty()) {
            // A cancelled or empty answer is stored as an empty home page and the maker's address
            // is used. The next showing without an argument then opens the setup and asks again.
            address = CurrentDialogs().InputText("", Tr("WebReaderForm", "Open web page"), "", false).value_or("");
            WriteString("NettleserHjemmeside", address);
        }
        if (address.empty()) address = kMakerWebAddress;
    }
    address = WithWebScheme(address);
    AddressEdit->setCurrentText(QString::fromStdString(address));
    Navigate(address);
}

void WebReaderForm::FormActivate() {
    DialogSizeableForm::FormActivate();
    // Each activation reloads the page once a URL is set.
    if (!Browser->url().isEmpty()) Browser->reload();
}

// ---------------------------------------------------------------- settings

WebReaderSetupForm::WebReaderSetupForm(QWidget* parent) : DialogForm("WebReaderSetupForm", QSize(720, 430), parent) {
    HeaderLabel->setText(Tr("WebReaderForm", "Web browser setup").q());
    auto* form = new QFormLayout(Body);
    form->setContentsMargins(24, 12, 24, 16);
    UseAsBrowser = new QCheckBox(Tr("WebReaderForm", "Use Dalmoset as the web browser").q(), Body);
    UseAsBrowser->setObjectName("standard");
    auto* explain = new QLabel(
        Tr("WebReaderForm", "Choose this to open web links in Dalmoset without starting your own web browser.").q(),
        Body);
    explain->setWordWrap(true);
    HomePageEdit = new QLineEdit(Body);
    HomePageEdit->setObjectName("homepage");
    DalmosetWebEdit = new QLineEdit(Body);
    DalmosetWebEdit->setObjectName("fpweb");
    ChromeForVideo = new QCheckBox(Tr("WebReaderForm", "Use Google Chrome as the client for video meetings").q(), Body);
    ChromeForVideo->setObjectName("Chrome");
    VideoLinkEdit = new QLineEdit(Body);
    VideoLinkEdit->setObjectName("VideoLink");
    CopyTextEdit = new QLineEdit(Body);
    CopyTextEdit->setObjectName("LinkText");
    form->addRow(UseAsBrowser);
    form->addRow(explain);
    form->addRow(Tr("WebReaderForm", "Home page:").q(), HomePageEdit);
    form->addRow("Dalmoset WEB:", DalmosetWebEdit);
    form->addRow(ChromeForVideo);
    form->addRow(Tr("WebReaderForm", "Video meeting link:").q(), VideoLinkEdit);
    form->addRow(Tr("WebReaderForm", "Text to copy to the clipboard:").q(), CopyTextEdit);
}

void WebReaderSetupForm::showEvent(QShowEvent* event) {
    DialogForm::showEvent(event);
    // Only a showing made by the program loads the stored settings, so edits survive a minimize
    // and restore.
    if (event->spontaneous()) return;
    UseAsBrowser->setChecked(ReadBool("StandardNettleser"));
    HomePageEdit->setText(QString::fromStdString(ReadString("NettleserHjemmeside")));
    DalmosetWebEdit->setText(QString::fromStdString(ReadString("DalmosetWEB")));
    ChromeForVideo->setChecked(ReadBool("ChromeForVideo"));
    VideoLinkEdit->setText(QString::fromStdString(ReadString("VideoMeeting")));
    CopyTextEdit->setText(QString::fromStdString(ReadString("VideoCopyText")));
}

void WebReaderSetupForm::FormClose() {
    DialogForm::FormClose();
    WriteBool("StandardNettleser", UseAsBrowser->isChecked());
    WriteString("NettleserHjemmeside", HomePageEdit->text().trimmed().toStdString());
    WriteString("DalmosetWEB", DalmosetWebEdit->text().trimmed().toStdString());
    WriteBool("ChromeForVideo", ChromeForVideo->isChecked());
    WriteString("VideoMeeting", VideoLinkEdit->text().trimmed().toStdString());
    // Unlike the other text fields, the copy text is stored untrimmed and keeps its spaces.
    WriteString("VideoCopyText", CopyTextEdit->text().toStdString());
}

}  // namespace dalmoset
