// The program's own small web browser and its settings window, and the one way the program opens
// web links: in that browser or in the desktop's, as the user chose.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <string>
#include <vector>

#include "dialog_form.h"
#include "dialog_sizeable_form.h"

class QWebEngineView;
class QWebEngineProfile;

namespace dalmoset {

inline constexpr const char* kMakerWebAddress = "http://www.pelkmar.no";

// Opens a web address (empty: the maker's home page); one without "://" gets "http://". With
// "StandardNettleser" the program's web reader shows it, otherwise the desktop's browser.
void OpenWebPage(const std::string& address);
// Shows the web reader (created when none exists). Modal: shown until closed, then gone. Where
// it cannot run (see WebReaderCanRun), the page opens in the desktop's browser instead.
void ShowWebReader(bool modal);
// The settings window, modal.
void ShowWebReaderSetup();

// The browser engine keeps its sandbox on, and the sandbox cannot run for root: there the web
// reader runs only when whoever started the program switched the sandbox off themselves
// (QTWEBENGINE_DISABLE_SANDBOX, or "--no-sandbox" in QTWEBENGINE_CHROMIUM_FLAGS). Otherwise the
// page opens in the desktop's browser, and the user is told why.
bool WebReaderCanRun(bool root, const std::string& disableSandbox, const std::string& chromiumFlags);
bool WebReaderCanRunHere();

// The address the next showing of the web reader goes to (set by OpenWebPage).
std::string& PendingWebAddress();
// "http://" in front of an address that has no "://".
std::string WithWebScheme(const std::string& address);
// The favourites of the address box.
const std::vector<std::string>& FavouriteWebAddresses();

class WebReaderForm : public DialogSizeableForm {
    Q_OBJECT
public:
    explicit WebReaderForm(QWidget* parent = nullptr);
    ~WebReaderForm() override;

    QComboBox* AddressEdit = nullptr;
    QPushButton* GoButton = nullptr;
    QWebEngineView* Browser = nullptr;

    // Navigates to the address box's text, with "http://" put in front when it has no "://".
    void GoClick();
    void Navigate(const std::string& address);

    // Where the view keeps its cookies and cache: under the "tmp" folder.
    static std::string DataFolder();

protected:
    void showEvent(QShowEvent* event) override;
    void FormActivate() override;

private:
    void FormShow();
    QWebEngineProfile* profile_ = nullptr;
};

class WebReaderSetupForm : public DialogForm {
    Q_OBJECT
public:
    explicit WebReaderSetupForm(QWidget* parent = nullptr);

    QCheckBox* UseAsBrowser = nullptr;
    QLineEdit* HomePageEdit = nullptr;
    QLineEdit* DalmosetWebEdit = nullptr;
    QCheckBox* ChromeForVideo = nullptr;
    QLineEdit* VideoLinkEdit = nullptr;
    QLineEdit* CopyTextEdit = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void FormClose() override;
};

// The web reader while one exists.
WebReaderForm* CurrentWebReader();

}  // namespace dalmoset
