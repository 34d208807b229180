/*
 * Builds and runs the print settings window. The constructor lays out the widgets, connects their
 * signals and then fills them from the settings store through LoadSettings; FormClose lets the
 * base class close first and then writes the fields back. Only the landscape tick reaches the
 * print engine at once, while the other choices take effect through the stored settings.
 * IsPlainLanguageCode checks each language code before it names a translation file or a download
 * address. The test print runs DrawTestPage as a print engine job.
 */
#include "print_setup.h"

#include <QFileInfo>
#include <QFontDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPrinterInfo>
#include <QUrl>
#include <QVBoxLayout>

#include "dialogs.h"
#include "http_download.h"
#include "http_download_form.h"
#include "platform.h"
#include "print_engine.h"
#include "program_log.h"
#include "settings_store.h"
#include "translation.h"

namespace dalmoset {

namespace {

// Converters between std::string and QString, which fromStdString and toStdString treat as UTF-8.
QString Q(const std::string& s) { return QString::fromStdString(s); }
std::string S(const QString& s) { return s.toStdString(); }

// Makes a tick box with an object name, parented so that Qt frees it with its parent widget.
QCheckBox* Tick(const QString& name, const QString& caption, QWidget* parent) {
    auto* box = new QCheckBox(caption, parent);
    box->setObjectName(name);
    return box;
}

// A field for a short number, capped at 70 pixels wide.
QLineEdit* NumberEdit(const QString& name, QWidget* parent) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setMaximumWidth(70);
    return edit;
}

QPushButton* Button(const QString& name, const QString& caption, QWidget* parent) {
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(name);
    return b;
}

}  // namespace

// Trims first, so " 15 " gives 15. Text that is not a whole number, such as "12mm", "1.5" or an
// empty field, gives the fallback, so FormClose stores an emptied margin as 25.
int NumberOr(const QString& text, int fallback) {
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    return ok ? value : fallback;
}

// Accepts 1 to 16 characters, each a letter, a digit, '-' or '_'. For example "en-GB" passes,
// while an empty code, a 17-character code or "../x" fails, so a code cannot reach other folders
// through a file name or a URL path.
bool IsPlainLanguageCode(const std::string& language) {
    if (language.empty() || language.size() > 16) return false;
    // The cast to unsigned char keeps std::isalnum defined for bytes above 127.
    for (char c : language)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_')) return false;
    return true;
}

// The grid has three rows: the printer column beside the margin group, then the look settings
// across both columns, then the command buttons. LoadSettings runs last, after every widget exists
// and the signals are connected.
PrintSetupForm::PrintSetupForm(QWidget* parent) : DialogForm("PrintSetupForm", QSize(760, 600), parent) {
    HeaderLabel->setText(Tr("PrintSetupForm", "Print settings").q());
    auto* grid = new QGridLayout(Body);
    grid->setContentsMargins(10, 4, 10, 10);

    // Printer and its switches.
    auto* printerBox = new QWidget(Body);
    auto* pl = new QFormLayout(printerBox);
    PrinterBox = new QComboBox(printerBox);
    PrinterBox->setObjectName("Skriver");
    // The list is the system's printers as they are when the window opens, and the stored index
    // refers to this order.
    PrinterBox->addItems(QPrinterInfo::availablePrinterNames());
    pl->addRow("Printer:", PrinterBox);
    UseDefaultPrinter = Tick("StandardSkriver", "Use default printer", printerBox);
    Landscape = Tick("Orientering", "Landscape", printerBox);
    DirectPrint = Tick("VisSkriver", "Direct print", printerBox);
    PageNumbers = Tick("BrevSidenummer", "Print page numbers", printerBox);
    PreprintedLetterhead = Tick("FortryktBrev", "Use preprinted letterhead", printerBox);
    RightAlignHeader = Tick("LHJH", "Right-align header", printerBox);
    EnvelopeLengthwise = Tick("konvolutt", "Load envelope lengthwise", printerBox);
    // Created but never added to a layout, so this setting still loads and saves unchanged.
    EnvelopeLengthwise->hide();
    for (QCheckBox* b : {UseDefaultPrinter, Landscape, DirectPrint, PageNumbers}) pl->addRow(b);
    auto* letterRow = new QHBoxLayout;
    letterRow->addWidget(PreprintedLetterhead);
    letterRow->addWidget(new QLabel("(on preprinted letterhead)", printerBox));
    pl->addRow(letterRow);
    pl->addRow(RightAlignHeader);
    grid->addWidget(printerBox, 0, 0);

    // Margins.
    auto* margins = new QGroupBox("Margins [mm]:", Body);
    auto* ml = new QFormLayout(margins);
    TopMarginEdit = NumberEdit("topp", margins);
    BottomMarginEdit = NumberEdit("bunn", margins);
    LeftMarginEdit = NumberEdit("venstre", margins);
    RightMarginEdit = NumberEdit("hoyre", margins);
    LogoMarginEdit = NumberEdit("LogoJust", margins);
    PaymentSlipAdjustEdit = NumberEdit("Giro", margins);
    // Never added to the margin rows, so it stays out of sight but still round-trips its setting.
    PaymentSlipAdjustEdit->hide();
    ml->addRow("Top:", TopMarginEdit);
    ml->addRow("Bottom", BottomMarginEdit);
    ml->addRow("Left:", LeftMarginEdit);
    ml->addRow("Right:", RightMarginEdit);
    ml->addRow("Logo:", LogoMarginEdit);
    grid->addWidget(margins, 0, 1);

    // Fonts, logo, owner line, colours, translation.
    auto* look = new QWidget(Body);
    auto* ll = new QFormLayout(look);
    FontHeader = new QComboBox(look);
    FontHeader->setObjectName("FontHeader");
    FontHeader->setEditable(true);
    FontHeader->addItems(
        {"Arial", "Arial Black", "Comic Sans MS", "Courier", "Courier New", "Times New Roman", "Verdana"});
    // Lets eventFilter turn a double-click in the editable font text into the font dialog.
    FontHeader->lineEdit()->installEventFilter(this);
    HeaderFontButton = Button("Button3", "...", look);
    auto* fontRow = new QHBoxLayout;
    fontRow->addWidget(FontHeader, 1);
    fontRow->addWidget(HeaderFontButton);
    ll->addRow("Font header:", fontRow);
    Logo = Tick("Logo", "Use logo in print", look);
    ll->addRow(Logo);
    LogoAdjust = NumberEdit("LogoAdjust", look);
    auto* adjustRow = new QHBoxLayout;
    adjustRow->addWidget(LogoAdjust);
    adjustRow->addWidget(new QLabel("lines", look));
    adjustRow->addStretch(1);
    ll->addRow("Logo Adjustment:", adjustRow);
    PrintOwner = Tick("PrintOwner", "Print information in footer", look);
    ll->addRow(PrintOwner);
    ll->addRow(new QLabel("Initials, date and time at the bottom of the page", look));
    PrintColorLines = Tick("PrintColorLines", "Write color lines in colors", look);
    ll->addRow(PrintColorLines);
    GrayColorBox = new QComboBox(look);
    GrayColorBox->setObjectName("GrayColorBox");
    GrayColorBox->addItems({"Gray", "Yellow", "Magenta", "Cyan"});
    ll->addRow("Grayscale:", GrayColorBox);
    UseTranslation = Tick("UseLang", "Use translation", look);
    ll->addRow(UseTranslation);
    LanguageEdit = new QLineEdit(look);
    LanguageEdit->setObjectName("LangExt");
    LanguageEdit->setMaximumWidth(70);
    OpenTranslationButton = Button("SpeedButton1", "...", look);
    DownloadTranslationButton = Button("Button1", "Download", look);
    auto* langRow = new QHBoxLayout;
    langRow->addWidget(LanguageEdit);
    langRow->addWidget(OpenTranslationButton);
    langRow->addWidget(DownloadTranslationButton);
    langRow->addStretch(1);
    ll->addRow("Language:", langRow);
    UsesPDF = Tick("UsesPDF", "Preview in PDF-format", look);
    ll->addRow(UsesPDF);
    grid->addWidget(look, 1, 0, 1, 2);

    auto* buttons = new QHBoxLayout;
    TestPrintButton = Button("Button2", "Test Print", Body);
    PrinterSettingsButton = Button("Button4", "Devices and Printers", Body);
    buttons->addWidget(TestPrintButton);
    buttons->addWidget(PrinterSettingsButton);
    buttons->addStretch(1);
    grid->addLayout(buttons, 2, 0, 1, 2);

    connect(UseDefaultPrinter, &QCheckBox::clicked, this, [this] { UseDefaultPrinterClick(); });
    // Keeps the tick in step with the list: picking a printer unticks it, and index -1 (no
    // printer) ticks it.
    connect(PrinterBox, &QComboBox::currentIndexChanged, this,
            [this](int index) { UseDefaultPrinter->setChecked(index < 0); });
    connect(Landscape, &QCheckBox::clicked, this, [this] { LandscapeClick(); });
    connect(Logo, &QCheckBox::clicked, this, [this] { LogoClick(); });
    connect(DownloadTranslationButton, &QPushButton::clicked, this, [this] { DownloadTranslationClick(); });
    connect(TestPrintButton, &QPushButton::clicked, this, [this] { TestPrintClick(); });
    connect(HeaderFontButton, &QPushButton::clicked, this, [this] { HeaderFontClick(); });
    connect(PrinterSettingsButton, &QPushButton::clicked, this, [this] { PrinterSettingsClick(); });
    connect(OpenTranslationButton, &QPushButton::clicked, this, [this] { OpenTranslationClick(); });
    // The two logo adjustment fields show one setting.
    connect(LogoAdjust, &QLineEdit::textEdited, LogoMarginEdit, &QLineEdit::setText);
    // textEdited fires only on the user's typing, not on setText, so these two connections do not
    // echo each other in a loop.
    connect(LogoMarginEdit, &QLineEdit::textEdited, LogoAdjust, &QLineEdit::setText);

    LoadSettings();
}

// Restores the printer by the stored index first. When the stored name is found in the current
// list, that match wins, so the choice follows the printer even if the list order changed. An
// index outside the list, such as 5 with three printers, leaves no printer selected and ticks "Use
// default printer".
void PrintSetupForm::LoadSettings() {
    const int index = ReadInteger("Skriver_Index");
    PrinterBox->setCurrentIndex(index >= 0 && index < PrinterBox->count() ? index : -1);
    const QString name = Q(ReadString("DefaultPrinterName"));
    if (!name.isEmpty()) {
        const int found = PrinterBox->findText(name);
        if (found >= 0) PrinterBox->setCurrentIndex(found);
    }
    UseDefaultPrinter->setChecked(PrinterBox->currentIndex() < 0);
    Landscape->setChecked(ReadBool("RotatedView"));
    // Stored as 1 when ticked, which by the engine's rule makes PrintToPrinter skip the printer
    // dialog.
    DirectPrint->setChecked(ReadInteger("Skriver_VisDialog") == 1);
    PageNumbers->setChecked(ReadInteger("Skriver_BrevSidenummer") == 1);
    TopMarginEdit->setText(QString::number(ReadInteger("Skriver_ToppMarg")));
    BottomMarginEdit->setText(QString::number(ReadInteger("Skriver_BunnMarg")));
    LeftMarginEdit->setText(QString::number(ReadInteger("Skriver_VenstreMarg")));
    RightMarginEdit->setText(QString::number(ReadInteger("Skriver_HoyreMarg")));
    PaymentSlipAdjustEdit->setText(QString::number(ReadInteger("Girojustering")));
    EnvelopeLengthwise->setChecked(ReadInteger("Skriver_Konvolutt") == 1);
    PreprintedLetterhead->setChecked(ReadInteger("Skriver_FortryktHeader") == 1);
    RightAlignHeader->setChecked(ReadInteger("PrnLHJH") == 1);
    FontHeader->setCurrentText(Q(ReadString("Skriver_HeaderFont")));
    UseTranslation->setChecked(ReadBool("UseTranselate"));
    const QString lang = Q(ReadString("TranselateLang"));
    // An empty stored language shows as "uk", the same default that FormClose and LanguageCode
    // use.
    LanguageEdit->setText(lang.isEmpty() ? QStringLiteral("uk") : lang);
    Logo->setChecked(ReadBool("UseLogo"));
    PrintOwner->setChecked(ReadBool("PrintOwnerInfo"));
    PrintColorLines->setChecked(ReadBool("PrintColorLines"));
    const int gray = ReadInteger("GrayColorFill");
    // A stored gray index outside the four entries falls back to 0, "Gray".
    GrayColorBox->setCurrentIndex(gray >= 0 && gray < GrayColorBox->count() ? gray : 0);
    // One setting fills both logo fields.
    const QString adjust = QString::number(ReadInteger("Skriver_Logojustering"));
    LogoAdjust->setText(adjust);
    LogoMarginEdit->setText(adjust);
    UsesPDF->setChecked(ReadBool("UsePDFpreview"));
}

// Unreadable numbers fall back to fixed values: the margins to 25, the hidden payment-slip
// adjustment to -4 and the logo adjustment to 0.
void PrintSetupForm::FormClose() {
    DialogForm::FormClose();
    WriteInteger("Skriver_Index", PrinterBox->currentIndex());
    // The name is empty when no printer is chosen, so the next LoadSettings finds no name match
    // and keeps the stored index of -1.
    WriteString("DefaultPrinterName", PrinterBox->currentIndex() >= 0 ? S(PrinterBox->currentText()) : std::string());
    WriteBool("RotatedView", Landscape->isChecked());
    WriteInteger("Skriver_VisDialog", DirectPrint->isChecked() ? 1 : 0);
    WriteInteger("Skriver_BrevSidenummer", PageNumbers->isChecked() ? 1 : 0);
    WriteInteger("Skriver_ToppMarg", NumberOr(TopMarginEdit->text(), 25));
    WriteInteger("Skriver_BunnMarg", NumberOr(BottomMarginEdit->text(), 25));
    WriteInteger("Skriver_VenstreMarg", NumberOr(LeftMarginEdit->text(), 25));
    WriteInteger("Skriver_HoyreMarg", NumberOr(RightMarginEdit->text(), 25));
    WriteInteger("Girojustering", NumberOr(PaymentSlipAdjustEdit->text(), -4));
    WriteInteger("Skriver_Konvolutt", EnvelopeLengthwise->isChecked() ? 1 : 0);
    WriteInteger("Skriver_FortryktHeader", PreprintedLetterhead->isChecked() ? 1 : 0);
    WriteInteger("PrnLHJH", RightAlignHeader->isChecked() ? 1 : 0);
    WriteString("Skriver_HeaderFont", S(FontHeader->currentText()));
    WriteBool("UseTranselate", UseTranslation->isChecked());
    WriteString("TranselateLang",
                S(LanguageEdit->text().trimmed().isEmpty() ? QStringLiteral("uk") : LanguageEdit->text().trimmed()));
    WriteBool("UseLogo", Logo->isChecked());
    WriteBool("PrintOwnerInfo", PrintOwner->isChecked());
    WriteBool("PrintColorLines", PrintColorLines->isChecked());
    WriteInteger("GrayColorFill", GrayColorBox->currentIndex());
    // Only LogoAdjust is saved, because LogoMarginEdit mirrors it.
    WriteInteger("Skriver_Logojustering", NumberOr(LogoAdjust->text(), 0));
    WriteBool("UsePDFpreview", UsesPDF->isChecked());
    // The PDF preview opens in the desktop's own PDF viewer, so there is no reader program to
    // bring up to date here.
}

// Swallows the double-click by returning true, so the line edit does not also act on it. Every
// other event goes to the base class.
bool PrintSetupForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == FontHeader->lineEdit() && event->type() == QEvent::MouseButtonDblClick) {
        HeaderFontClick();
        return true;
    }
    return DialogForm::eventFilter(watched, event);
}

// Ticking clears the printer choice, and the clear's currentIndexChanged(-1) also ticks the box.
// The last line derives the tick from the selection, so unticking while no printer is picked
// springs back to ticked; the user has to pick a printer instead.
void PrintSetupForm::UseDefaultPrinterClick() {
    if (UseDefaultPrinter->isChecked()) PrinterBox->setCurrentIndex(-1);
    UseDefaultPrinter->setChecked(PrinterBox->currentIndex() < 0);
}

// Changes the running engine's orientation at once, while "RotatedView" is stored only on close.
void PrintSetupForm::LandscapeClick() { Prn().SetLandscape(Landscape->isChecked()); }

// Warns only when the box is being ticked and the logo file is missing; unticking never warns.
void PrintSetupForm::LogoClick() {
    const std::string logo = PrintEngine::LogoFile();
    if (Logo->isChecked() && !FileExists(logo))
        CurrentDialogs().ShowMessage("Logo", Tr("print", "Cannot find %1").arg(logo), MessageKind::Warning);
}

// Shows the error message itself, so callers only need to test for an empty result.
std::string PrintSetupForm::LanguageCode() const {
    const std::string code =
        S(LanguageEdit->text().trimmed().isEmpty() ? QStringLiteral("uk") : LanguageEdit->text().trimmed());
    if (IsPlainLanguageCode(code)) return code;
    CurrentDialogs().ShowMessage("Language", "The language code may hold only letters, digits, '-' and '_'.",
                                 MessageKind::Error);
    return std::string();
}

bool DownloadTranslationFile(const std::string& language) {
    // Checked again because this function is public and can be called with any string.
    if (!IsPlainLanguageCode(language)) return false;
    const bool yes = CurrentDialogs().AskYesNo(
        "Download",
        "Do you want to download the translation file " + language +
            "? If you have updated this file, it will be overwritten by the one you download now.",
        false);
    if (!yes) return false;
    // setPath replaces any path the base address had, so a code such as "de" is fetched from
    // "/ftp/textfiles/language.de" on the download server.
    QUrl address(Q(DownloadBaseAddress()));
    address.setPath("/ftp/textfiles/language." + Q(language));
    const std::string local = PrintEngine::TranslationFile(language);
    const bool ok = DownloadFile(local, S(address.toString()));
    // Both outcomes go to the program log with the local file path.
    WriteLog(
        (ok ? Tr("print", "PRINT: Downloaded %1") : Tr("print", "ERROR: PRINT: Could not download %1")).arg(local));
    return ok;
}

void PrintSetupForm::DownloadTranslationClick() {
    const std::string code = LanguageCode();
    if (!code.empty()) DownloadTranslationFile(code);
}

// Offers a download when the file is missing, then opens the file only if it exists afterwards, so
// a declined or failed download opens nothing.
void PrintSetupForm::OpenTranslationClick() {
    const std::string code = LanguageCode();
    if (code.empty()) return;
    const std::string local = PrintEngine::TranslationFile(code);
    if (!FileExists(local)) DownloadTranslationFile(code);
    if (FileExists(local)) ShellOpen(local, std::string(), ExtractFilePath(local));
}

// Per RunPrintJob, holding Ctrl sends the test job to a PDF file instead of the printer.
void PrintSetupForm::TestPrintClick() { RunPrintJob("TEST", DrawTestPage); }

// The dialog lists only scalable fonts and starts on the family in the field. Only the chosen
// family is kept; the size and style picked in the dialog are dropped.
void PrintSetupForm::HeaderFontClick() {
    bool ok = false;
    QFont start(FontHeader->currentText());
    const QFont chosen = QFontDialog::getFont(&ok, start, this, "Font", QFontDialog::ScalableFonts);
    if (ok) FontHeader->setCurrentText(chosen.family());
}

void PrintSetupForm::PrinterSettingsClick() { OpenPrinterSettings(); }

// width is the printable width between the margins in mm. For example, 680 px at 96/25.4 px per mm
// gives 179.9, which truncates to 179.
void DrawTestPage() {
    PrintEngine& p = Prn();
    const int width = (p.RightPx() - p.LeftPx()) / p.Scale();
    // Title box.
    p.MarginFrame();
    // Line takes a start point and a run (dx, dy), so these four lines make a box that is width mm
    // wide and 14 mm high.
    p.SetLineWidth(2);
    p.Line(0, 0, width, 0);
    p.Line(0, 14, width, 0);
    p.Line(0, 0, 0, 14);
    p.Line(width, 0, 0, 14);
    p.SetFont("Verdana", 18);
    p.SetBold(true);
    p.TextAt(4, 3, "Test utskrift");
    p.SetBold(false);
    p.SetLineWidth(1);
    p.SetFont("Verdana", 10);
    p.NewLine(1);
    // From here on, y values count from 20 mm, below the title box.
    p.SetOriginY(20);
    // Lines, an arc and two ellipses.
    p.Line(0, 0, 60, 0);
    p.Line(0, 2, 60, 10);
    p.Arc(70, 0, 100, 30, 100, 15, 70, 15);
    p.Ellipse(105, 0, 135, 20);
    p.Ellipse(140, 0, 160, 30);
    // Filled boxes in the six patterns.
    const FillStyle styles[] = {FillStyle::Solid,     FillStyle::Horizontal, FillStyle::Vertical, FillStyle::FDiagonal,
                                FillStyle::BDiagonal, FillStyle::Cross,      FillStyle::DiagCross};
    // Seven boxes, 18 mm wide at a 22 mm pitch, span 0 to 150 mm between y 34 and 46; Clear is not
    // among them.
    int bx = 0;
    for (FillStyle s : styles) {
        p.FilledBox(bx, 34, bx + 18, 46, s);
        bx += 22;
    }
    p.SetOriginY(72);
    p.TextLeft(0, "TESTING");
    p.TextRight(0, "Test 123");
    p.NewLine(1);
    p.TextLeft(0, "Ny linje under");
    p.NewLine(1);
    p.TextLeft(20, "Skal være på");
    p.NewLine(1);
    p.TextLeft(20, "Samme vertikale linje");
    p.NewLine(1);
    p.TextLeft(0, "Testing 1234");
    p.NewLine(1.5);
    // A ruler of digits in a fixed-pitch font.
    p.SetFont("Courier New", 8);
    QString ruler;
    // i % 10 yields 1…9, 0 repeated, so every tenth digit is 0 and printed columns can be counted.
    for (int i = 1; i <= 92; ++i) ruler += QChar('0' + i % 10);
    p.TextLeft(0, ruler);
    p.NewLine(1.5);
    p.SetFont("Arial", 22);
    p.TextLeft(0, "Arial 22: ÆØÅ æøå");
    p.NewLine(1);
    p.SetFont("Times New Roman", 16);
    p.TextLeft(0, "Times New Roman 16: ÆØÅ æøå");
    p.NewLine(1.5);
    // Turned texts around one point.
    p.SetFont("Verdana", 7);
    const int cy = 45;
    // Draws 36 texts, one every 10 degrees from 10 to 360, all turning around the point (45, 45).
    // The angle is multiplied by 10 because the engine takes tenths of degrees.
    for (int angle = 10; angle <= 360; angle += 10)
        p.TextRotated(angle * 10, 45, cy, "Rotert tekst, " + QString::number(angle) + " grader");
    // Colour bars.
    const QColor bars[] = {Qt::red, Qt::green, Qt::blue, Qt::cyan, Qt::magenta, Qt::yellow, Qt::gray, Qt::black};
    int cx = 100;
    for (const QColor& c : bars) {
        // Painted straight through the painter in pixels, using mm from the current origin times
        // the engine's scale. With no running painter a bar is skipped, but cx still advances. The
        // result is eight bars, each 8 mm wide and 60 mm tall, at a 9 mm pitch from x 100.
        if (QPainter* painter = p.Painter()) {
            const int x0 = int(p.Scale() * (p.X() + cx));
            const int y0 = int(p.Scale() * (p.Y() + 10));
            painter->fillRect(QRect(x0, y0, int(p.Scale() * 8), int(p.Scale() * 60)), c);
        }
        cx += 9;
    }
    // Two pages with the page header and a grid.
    for (int page = 0; page < 2; ++page) {
        p.NewPage();
        p.PageHeader("Test utskrift", true);
        p.Grid(10, 10, page == 0 ? QColor(Qt::gray) : QColor(Qt::blue));
    }
}

// The form lives on the stack, so it is freed when exec returns.
void ShowPrintSetup() {
    PrintSetupForm form;
    form.exec();
}

}  // namespace dalmoset
