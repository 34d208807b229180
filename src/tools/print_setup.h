// The window of the printing settings: printer, orientation, margins, header fonts, logo, owner
// line, translation, and a test page.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <string>

#include "dialog_form.h"

namespace dalmoset {

class PrintSetupForm : public DialogForm {
    Q_OBJECT
public:
    explicit PrintSetupForm(QWidget* parent = nullptr);

    QComboBox* PrinterBox = nullptr;
    QCheckBox* UseDefaultPrinter = nullptr;
    QCheckBox* Landscape = nullptr;
    QCheckBox* DirectPrint = nullptr;
    QCheckBox* PageNumbers = nullptr;
    QLineEdit* TopMarginEdit = nullptr;
    QLineEdit* BottomMarginEdit = nullptr;
    QLineEdit* LeftMarginEdit = nullptr;
    QLineEdit* RightMarginEdit = nullptr;
    QLineEdit* LogoMarginEdit = nullptr;
    QLineEdit* PaymentSlipAdjustEdit = nullptr;
    QCheckBox* EnvelopeLengthwise = nullptr;
    QCheckBox* PreprintedLetterhead = nullptr;
    QCheckBox* RightAlignHeader = nullptr;
    QComboBox* FontHeader = nullptr;
    QPushButton* HeaderFontButton = nullptr;
    QCheckBox* UseTranslation = nullptr;
    QLineEdit* LanguageEdit = nullptr;
    QPushButton* OpenTranslationButton = nullptr;
    QCheckBox* Logo = nullptr;
    QCheckBox* PrintOwner = nullptr;
    QCheckBox* PrintColorLines = nullptr;
    QComboBox* GrayColorBox = nullptr;
    QLineEdit* LogoAdjust = nullptr;
    QCheckBox* UsesPDF = nullptr;
    QPushButton* TestPrintButton = nullptr;
    QPushButton* DownloadTranslationButton = nullptr;
    QPushButton* PrinterSettingsButton = nullptr;  // the desktop's "Devices and Printers"

    void UseDefaultPrinterClick();
    void LandscapeClick();
    void LogoClick();
    void DownloadTranslationClick();
    void TestPrintClick();
    void HeaderFontClick();
    void PrinterSettingsClick();
    void OpenTranslationClick();

protected:
    void FormClose() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void LoadSettings();
    // The language code as typed ("uk" when empty), or empty when it is not a plain code.
    std::string LanguageCode() const;
};

// A number typed into a field, or the fallback when the text is not one.
int NumberOr(const QString& text, int fallback);

// Offers and, on yes, fetches the translation file of the language code from the download
// server. Returns whether the file was fetched.
bool DownloadTranslationFile(const std::string& language);
// True for a language code that may become part of a file name and an address.
bool IsPlainLanguageCode(const std::string& language);

// The test page: a first page of shapes and texts, then two pages with the page header and a grid.
void DrawTestPage();

// Creates the window, shows it modally and frees it.
void ShowPrintSetup();

}  // namespace dalmoset
