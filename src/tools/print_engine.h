// The page-printing engine: one print job at a time, drawn in millimetres by a routine the caller
// installs, sent either to a printer or to a PDF file that is then opened in the PDF viewer.
// Every page of the suite carries the same header with the owner's company details.
#pragma once

#include <QColor>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "dalmoset_version.h"

class QPainter;
class QPagedPaintDevice;
class QPdfWriter;
class QPrinter;

namespace dalmoset {

inline constexpr const char* kPrintCreator = "Dalmoset " DALMOSET_VERSION_NUMBER "/64";
inline constexpr const char* kPrintSideText = "Pelkmar - Dalmoset " DALMOSET_VERSION_NUMBER;
inline constexpr const char* kDefaultJobName = "utskrift";
inline constexpr int kTranslationErrorLimit = 6;

// Fill patterns of FilledBox, in the order the suite stores them.
enum class FillStyle { Solid, Clear, Horizontal, Vertical, FDiagonal, BDiagonal, Cross, DiagCross };

class PrintEngine {
public:
    PrintEngine();
    ~PrintEngine();
    PrintEngine(const PrintEngine&) = delete;
    PrintEngine& operator=(const PrintEngine&) = delete;

    // ---- the job ----
    QString JobName = kDefaultJobName;
    std::function<void()> DrawRoutine;

    // Runs the job on a printer: the printer dialog unless "Skriver_VisDialog" is 1.
    // Returns false when nothing was printed (dialog cancelled, no printer).
    bool PrintToPrinter();
    // Runs the job into ReadPath("PDF-mappe") + job name + ".PDF" and opens that file.
    // Returns the file's path, empty when it could not be written.
    std::string PrintToPDF();

    // ---- state a drawing routine may read ----
    bool Paged() const { return paged_; }
    bool PdfTarget() const { return pdfTarget_; }
    bool Landscape() const { return landscape_; }
    void SetLandscape(bool on) { landscape_ = on; }
    int PageWidth() const { return pageWidth_; }    // mm
    int PageHeight() const { return pageHeight_; }  // mm
    double Scale() const { return scale_; }         // target pixels per mm
    int LeftPx() const { return left_; }
    int TopPx() const { return top_; }
    int RightPx() const { return right_; }
    int BottomPx() const { return bottom_; }
    int X() const { return x_; }
    int Y() const { return y_; }
    int LineHeight() const { return lineHeight_; }
    int PageNumber() const { return pageNumber_; }
    int PageCount() const { return pageCount_; }
    void SetPageCount(int count) { pageCount_ = count; }
    int WidestText() const { return widest_; }
    int TranslationErrors() const { return translationErrors_; }

    // ---- drawing primitives (mm, relative to the origin X, Y) ----
    void SetOriginX(int mm);
    void SetOriginY(int mm);
    void NewLine(double lines);
    void TextAt(int x, int y, const QString& text);
    void TextLeft(int x, const QString& text);
    void TextRight(int x, const QString& text);
    void TextRotated(int tenthsOfDegrees, int x, int y, const QString& text);
    // mode 0: pieces trimmed, a piece starting with "--" ends the block; mode 1: pieces as they are.
    void TextBlock(int x, int width, int mode, const QString& text);
    void SetFont(const QString& name, double size);
    void SetFontSize(double size);
    void SetBold(bool on);
    void SetColor(const QColor& colour);
    void SetLineWidth(int n);
    void Line(int x, int y, int dx, int dy);
    void Ellipse(int x1, int y1, int x2, int y2);
    // The arc of the ellipse in the box (x1, y1, x2, y2), counter-clockwise from the ray through
    // (x3, y3) to the ray through (x4, y4).
    void Arc(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4);
    void FilledBox(int x1, int y1, int x2, int y2, FillStyle style);
    void MarginFrame();
    void Grid(int xStep, int yStep, const QColor& colour);
    void NewPage();
    bool PastBottom(double lines) const;
    void PageHeader(const QString& title, bool foot);
    // Draws a picture stretched into the box (mm relative to the origin).
    void Picture(const QString& file, int x, int y, int width, int height);

    // The text as the translation file gives it (unchanged when translation is off).
    QString Translate(const QString& text);
    // "logo.jpg" of the working folder, else of the suite's "etc" folder.
    static std::string LogoFile();
    // The translation file of a language code.
    static std::string TranslationFile(const std::string& language);
    // The owner line of the page header (untranslated).
    QString OwnerLine() const;

    // For tests: the painter of the running job.
    QPainter* Painter() const { return painter_; }
    // Back to the state of a new program (tests).
    void Reset();

private:
    void GeometrySetUp(QPagedPaintDevice& device);
    void EndJob();
    int Px(double mm) const { return int(scale_ * mm); }
    void UpdateLineHeight();
    int TextWidthPx(const QString& text) const;
    void DrawTextPx(int px, int py, const QString& text);

    bool paged_ = false;
    bool pdfTarget_ = false;
    bool landscape_ = false;
    int pageWidth_ = 210;
    int pageHeight_ = 297;
    double scale_ = 96.0 / 25.4;
    int left_ = 0, top_ = 0, right_ = 0, bottom_ = 0;
    int marginLeft_ = 0, marginTop_ = 0;
    int x_ = 0, y_ = 0;
    int lineHeight_ = 5;
    int pageNumber_ = 1;
    int pageCount_ = 0;
    int widest_ = 0;
    bool translate_ = false;
    // The translation file's pairs (key in upper case, translation), read once per job.
    bool translationsLoaded_ = false;
    std::vector<std::pair<QString, QString>> translations_;
    std::string language_;
    int translationErrors_ = 0;

    QPainter* painter_ = nullptr;
    QPagedPaintDevice* device_ = nullptr;
    QPdfWriter* pdf_ = nullptr;
    QPrinter* printer_ = nullptr;
};

// The engine of the run.
PrintEngine& Prn();

// Names the job, installs the routine and runs it: into a PDF when Ctrl is held, else on the
// printer. This is what the windows' print commands call.
void RunPrintJob(const QString& name, std::function<void()> routine);

// Prints lines of text under the page header, continuing on new pages as needed (the editor's
// print command). The job is named after the title.
void PrintText(const QString& title, const QStringList& lines);

// Sends what the printer path prints into a PDF file instead of a device (tests); empty undoes it.
void SetPrinterOutputFileForTests(const QString& file);

}  // namespace dalmoset
