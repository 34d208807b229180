/*
 * Prints a job either on a printer or into a PDF file through one shared engine. RunPrintJob
 * stores a job name and a draw routine in Prn(), then PrintToPDF runs when Ctrl is held and
 * PrintToPrinter otherwise. Each target opens a painter on a local device, sets painter_ and
 * device_, calls GeometrySetUp to read the paper size and margins, runs the routine, and ends with
 * EndJob clearing those pointers. The routine draws through the primitives, which take millimetres
 * relative to the origin x_/y_ and return early when no painter is active. Drawn texts and the
 * owner line pass through Translate, which loads a language file lazily once per job.
 */
#include "print_engine.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPrintDialog>
#include <QPrinter>
#include <QTextStream>
#include <QtMath>
#include <cmath>

#include "common_services.h"
#include "dialogs.h"
#include "platform.h"
#include "program_log.h"
#include "settings_store.h"
#include "translation.h"
#include "work_state.h"

namespace dalmoset {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// Returns the stored setting, or the fallback when the stored text is empty; an unset Skriver_Font
// thus yields "Verdana".
QString SettingOr(const char* key, const char* fallback) {
    const QString v = Q(ReadString(key));
    return v.isEmpty() ? QString::fromLatin1(fallback) : v;
}

// A value outside the listed cases falls through to a solid brush.
Qt::BrushStyle BrushOf(FillStyle style) {
    switch (style) {
    case FillStyle::Solid:
        return Qt::SolidPattern;
    case FillStyle::Clear:
        return Qt::NoBrush;
    case FillStyle::Horizontal:
        return Qt::HorPattern;
    case FillStyle::Vertical:
        return Qt::VerPattern;
    case FillStyle::FDiagonal:
        return Qt::FDiagPattern;
    case FillStyle::BDiagonal:
        return Qt::BDiagPattern;
    case FillStyle::Cross:
        return Qt::CrossPattern;
    case FillStyle::DiagCross:
        return Qt::DiagCrossPattern;
    }
    return Qt::SolidPattern;
}

// The angle of a point seen from the centre, counter-clockwise from three o'clock, in degrees
// (screen y grows downwards).
double AngleOf(double cx, double cy, double px, double py) {
    // Negating the y difference gives the mathematical orientation: a point straight above the
    // centre gives atan2(positive, 0) = 90 degrees, and one straight to the left gives 180.
    return qRadiansToDegrees(std::atan2(-(py - cy), px - cx));
}

// PDF readers show the author from the document's metadata packet; Qt writes none of its own
// when given one, so the packet carries the creator tool and dates too.
QByteArray XmpPacket(const QString& title, const QString& author, const QString& creator) {
    // Converting to the current offset makes the ISO text carry the local offset from UTC.
    const QString now = QDateTime::currentDateTime()
                            .toOffsetFromUtc(QDateTime::currentDateTime().offsetFromUtc())
                            .toString(Qt::ISODate);
    // Title, author and creator are escaped, so a job name holding "<" or "&" cannot break the
    // XML.
    auto esc = [](const QString& s) { return s.toHtmlEscaped(); };
    const QString xml = QStringLiteral(
                            "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?>\n"
                            "<x:xmpmeta xmlns:x='adobe:ns:meta/'>\n"
                            "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>\n"
                            "<rdf:Description rdf:about='' xmlns:dc='http://purl.org/dc/elements/1.1/'>\n"
                            "<dc:title><rdf:Alt><rdf:li xml:lang='x-default'>%1</rdf:li></rdf:Alt></dc:title>\n"
                            "<dc:creator><rdf:Seq><rdf:li>%2</rdf:li></rdf:Seq></dc:creator>\n"
                            "</rdf:Description>\n"
                            "<rdf:Description rdf:about='' xmlns:xmp='http://ns.adobe.com/xap/1.0/'>\n"
                            "<xmp:CreatorTool>%3</xmp:CreatorTool>\n"
                            "<xmp:CreateDate>%4</xmp:CreateDate>\n"
                            "<xmp:ModifyDate>%4</xmp:ModifyDate>\n"
                            "</rdf:Description>\n"
                            "</rdf:RDF>\n"
                            "</x:xmpmeta>\n"
                            "<?xpacket end='w'?>")
                            .arg(esc(title), esc(author), esc(creator), now);
    return xml.toUtf8();
}

}  // namespace

// Runs Reset, so the shared engine starts with the default job name and A4 sizes before any job.
PrintEngine::PrintEngine() { Reset(); }
PrintEngine::~PrintEngine() = default;

// The 210 x 297 mm values stand until GeometrySetUp reads the real sheet; unlike EndJob, this
// restores the default job name.
void PrintEngine::Reset() {
    JobName = kDefaultJobName;
    DrawRoutine = nullptr;
    paged_ = pdfTarget_ = false;
    landscape_ = ReadBool("RotatedView");
    pageWidth_ = 210;
    pageHeight_ = 297;
    pageNumber_ = 1;
    pageCount_ = 0;
    widest_ = 0;
    translationErrors_ = 0;
    painter_ = nullptr;
    device_ = nullptr;
    pdf_ = nullptr;
    printer_ = nullptr;
}

// A function-local static: one engine for the whole program, built on the first call, shared by
// RunPrintJob and every draw routine.
PrintEngine& Prn() {
    static PrintEngine engine;
    return engine;
}

// ---------------------------------------------------------------- geometry

void PrintEngine::GeometrySetUp(QPagedPaintDevice& device) {
    // Both targets draw on the whole sheet, so a millimetre means the same on paper and in a PDF.
    const QSizeF paperMm = device.pageLayout().fullRect(QPageLayout::Millimeter).size();
    // The sheet size is rounded to whole millimetres, so A4 portrait gives 210 x 297.
    pageWidth_ = int(std::lround(paperMm.width()));
    pageHeight_ = int(std::lround(paperMm.height()));
    const int canvasWidth = device.width();
    const int canvasHeight = device.height();
    // scale_ is device pixels per millimetre across the width: a 96 dpi A4 portrait canvas of
    // about 794 px gives about 3.78. A zero width falls back to 1.0.
    scale_ = pageWidth_ > 0 ? double(canvasWidth) / pageWidth_ : 1.0;

    // Margins are read as millimetres. Left and top become the drawing origin; right and bottom
    // become pixel limits. Example: canvas 794, right margin 10 mm, scale 3.78 gives right_ =
    // int(794 - 37.8 - 1) = 755.
    marginLeft_ = ReadInteger("Skriver_VenstreMarg");
    marginTop_ = ReadInteger("Skriver_ToppMarg");
    const int marginRight = ReadInteger("Skriver_HoyreMarg");
    const int marginBottom = ReadInteger("Skriver_BunnMarg");
    x_ = marginLeft_;
    y_ = marginTop_;
    left_ = Px(marginLeft_);
    top_ = Px(marginTop_);
    right_ = int(canvasWidth - marginRight * scale_ - 1);
    bottom_ = int(canvasHeight - marginBottom * scale_ - 1);

    // This runs once per copy, so each copy starts again at page 1, and translations reload on the
    // first drawn text.
    pageNumber_ = 1;
    pageCount_ = 0;
    widest_ = 0;
    translate_ = ReadBool("UseTranselate");
    translationsLoaded_ = false;
    translations_.clear();
    language_ = ReadString("TranselateLang");
}

// Device and painter pointers refer to objects local to the two print functions, so every exit
// path of those functions calls this.
void PrintEngine::EndJob() {
    JobName.clear();
    DrawRoutine = nullptr;
    paged_ = false;
    pdfTarget_ = false;
    painter_ = nullptr;
    device_ = nullptr;
    pdf_ = nullptr;
    printer_ = nullptr;
}

// ---------------------------------------------------------------- the two targets

namespace {
// An empty name means print to the chosen printer; only the test hook at the end sets it.
QString& PrinterOutputFile() {
    static QString file;
    return file;
}
}  // namespace

bool PrintEngine::PrintToPrinter() {
    WriteLog(Tr("print", "PRINT: Printing %1").arg(JobName));
    // Skriver_VisDialog equal to 1 prints without the dialog; any other value shows it.
    const bool direct = ReadInteger("Skriver_VisDialog") == 1;
    // Full-page mode puts the origin at the paper corner, as the zero margins do for the PDF.
    QPrinter printer(QPrinter::HighResolution);
    printer.setFullPage(true);
    printer.setPageSize(QPageSize(QPageSize::A4));
    const std::string printerName = ReadString("DefaultPrinterName");
    if (!printerName.empty()) {
        WriteLog(Tr("print", "PRINT: Setting WinSpool to %1").arg(printerName));
        printer.setPrinterName(Q(printerName));
    }
    if (!PrinterOutputFile().isEmpty()) printer.setOutputFileName(PrinterOutputFile());
    WriteLog(Tr("print", "PRINT: Setting the rotation"));
    printer.setPageOrientation(ReadBool("RotatedView") ? QPageLayout::Landscape : QPageLayout::Portrait);
    if (!direct) {
        QPrintDialog dialog(&printer);
        // A cancelled dialog ends the job quietly and returns false, with no message.
        if (dialog.exec() != QDialog::Accepted) {
            WriteLog(Tr("print", "PRINT: Printing cancelled"));
            EndJob();
            return false;
        }
    } else {
        WriteLog(Tr("print", "PRINT: Direct print, Orientation=Landscape"));
    }
    if (!printer.isValid()) {
        WriteLog(Tr("print", "ERROR: PRINT: No printer to print on"));
        CurrentDialogs().ShowMessage("Print", "No printer is available.", MessageKind::Error);
        EndJob();
        return false;
    }
    // The dialog may have changed the orientation, so it is read back from the printer rather than
    // from RotatedView.
    landscape_ = printer.pageLayout().orientation() == QPageLayout::Landscape;
    paged_ = true;
    printer_ = &printer;
    device_ = &printer;
    // This first call sets the sheet size and margins before any painter exists; the call inside
    // the loop repeats it for each copy.
    GeometrySetUp(printer);
    printer.setDocName(JobName);
    // A printer that cannot make copies itself gets the document once per copy.
    const int runs = printer.supportsMultipleCopies() ? 1 : std::max(1, printer.copyCount());
    bool ok = true;
    for (int copy = 0; copy < runs && ok; ++copy) {
        QPainter painter;
        if (!painter.begin(&printer)) {
            WriteLog(Tr("print", "ERROR: PRINT: The printer did not accept the print job %1").arg(JobName));
            ok = false;
            break;
        }
        // painter_ must be set before UpdateLineHeight, which returns early without a painter.
        painter_ = &painter;
        GeometrySetUp(printer);
        UpdateLineHeight();
        // Without a routine the job still starts and ends, so an empty page is sent.
        if (DrawRoutine) DrawRoutine();
        // The job is handed over at the end; a printer can still refuse it there.
        ok = painter.end() && printer.printerState() != QPrinter::Error;
        painter_ = nullptr;
        if (!ok) WriteLog(Tr("print", "ERROR: PRINT: The printer did not accept the print job %1").arg(JobName));
    }
    if (!ok) {
        // Names the output file when one is set, otherwise the printer.
        const QString name = printer.outputFileName().isEmpty() ? printer.printerName() : printer.outputFileName();
        CurrentDialogs().ShowMessage(
            "Print",
            "The printer " + name.toStdString() + " did not accept the print job " + JobName.toStdString() + ".",
            MessageKind::Error);
    }
    EndJob();
    return ok;
}

std::string PrintEngine::PrintToPDF() {
    // Every return below switches the busy cursor off again.
    Hooks().SetBusyCursor(true);
    paged_ = true;
    landscape_ = ReadBool("RotatedView");

    // With no PDF folder set, the file name stays relative to the current directory.
    std::string folder = ReadPath("PDF-mappe");
    if (!folder.empty()) {
        folder = WithTrailingSeparator(folder);
        QDir().mkpath(Q(folder));
    }
    // The job name becomes a file name: nothing in it may lead out of the PDF folder.
    const std::string path = folder + SanitizeFileName(JobName.toStdString()) + ".PDF";
    // Removing an old file first keeps the existence check below from accepting a file left by an
    // earlier run.
    QFile::remove(Q(path));
    std::string result;
    {
        QPdfWriter writer(Q(path));
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setPageOrientation(landscape_ ? QPageLayout::Landscape : QPageLayout::Portrait);
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        // At 96 dpi on a marginless sheet, GeometrySetUp gets a scale of about 3.78 px per mm.
        writer.setResolution(96);
        writer.setCreator(kPrintCreator);
        writer.setTitle(JobName);
        writer.setDocumentXmpMetadata(XmpPacket(JobName, Q(Work().UserRealName), kPrintCreator));
        pdfTarget_ = true;
        pdf_ = &writer;
        device_ = &writer;
        QPainter painter;
        // If the painter cannot start, result stays empty and the failure is reported below.
        if (painter.begin(&writer)) {
            painter_ = &painter;
            GeometrySetUp(writer);
            UpdateLineHeight();
            if (DrawRoutine) DrawRoutine();
            painter.end();
            result = path;
        }
        painter_ = nullptr;
    }
    EndJob();
    if (result.empty() || !QFileInfo::exists(Q(result))) {
        WriteLog(Tr("print", "ERROR: PRINT: Cannot write the PDF file %1").arg(path));
        CurrentDialogs().ShowMessage("PDF", "Cannot write the PDF file " + path, MessageKind::Error);
        Hooks().SetBusyCursor(false);
        return std::string();
    }
    // The absolute path is returned, and the viewer is started in the file's own folder.
    const std::string absolute = QFileInfo(Q(result)).absoluteFilePath().toStdString();
    // The file stays in the PDF folder whether or not a viewer starts.
    if (!Hooks().ShellOpen(absolute, std::string(), ExtractFilePath(absolute)))
        WriteLog(Tr("print", "WARNING: PRINT: Cannot open %1").arg(absolute));
    Hooks().SetBusyCursor(false);
    return absolute;
}

// ---------------------------------------------------------------- primitives

void PrintEngine::UpdateLineHeight() {
    // Line height in millimetres: the font's pixel height over the scale, plus one. Example: 13 px
    // at 3.78 gives int(3.44) + 1 = 4 mm.
    if (!painter_) return;
    const int h = painter_->fontMetrics().height();
    lineHeight_ = int(h / scale_) + 1;
}

// Width in device pixels; 0 when no painter is active.
int PrintEngine::TextWidthPx(const QString& text) const {
    if (!painter_) return 0;
    return painter_->fontMetrics().horizontalAdvance(text);
}

void PrintEngine::DrawTextPx(int px, int py, const QString& text) {
    // The canvas of the suite places a text by its top-left corner.
    painter_->drawText(QPoint(px, py + painter_->fontMetrics().ascent()), text);
}

// The origin is measured from the margin: SetOriginX(20) with a 15 mm left margin puts x_ at 35.
void PrintEngine::SetOriginX(int mm) { x_ = mm + marginLeft_; }
void PrintEngine::SetOriginY(int mm) { y_ = mm + marginTop_; }

// Fractions are rounded: 1.5 lines of 4 mm move down 6 mm; a negative count moves up.
void PrintEngine::NewLine(double lines) { y_ = y_ + int(std::lround(lines * lineHeight_)); }

// Coordinates are offsets from the origin. widest_ keeps the widest drawn text in millimetres;
// GeometrySetUp resets it to 0.
void PrintEngine::TextAt(int x, int y, const QString& text) {
    if (!painter_) return;
    const QString shown = Translate(text);
    UpdateLineHeight();
    DrawTextPx(Px(x_ + x), Px(y_ + y), shown);
    widest_ = std::max(widest_, int(TextWidthPx(shown) / scale_));
}

// Draws on the current line, one millimetre right of the given offset.
void PrintEngine::TextLeft(int x, const QString& text) { TextAt(x + 1, 0, text); }

// x counts leftwards from the right pixel limit, plus one millimetre, and the text's own width is
// subtracted so the text ends there.
void PrintEngine::TextRight(int x, const QString& text) {
    if (!painter_) return;
    UpdateLineHeight();
    const int w = TextWidthPx(text);
    DrawTextPx(right_ - Px(x + 1) - w, Px(y_), text);
    widest_ = std::max(widest_, int(w / scale_));
}

// Example: 900 tenths rotates by -90 degrees on screen, so the text runs upwards. save/restore
// keeps the turn from reaching later drawing.
void PrintEngine::TextRotated(int tenthsOfDegrees, int x, int y, const QString& text) {
    if (!painter_) return;
    const QString shown = Translate(text);
    painter_->save();
    painter_->translate(Px(x_ + x), Px(y_ + y));
    // Angles count counter-clockwise, as on the suite's canvas.
    painter_->rotate(-tenthsOfDegrees / 10.0);
    painter_->drawText(QPoint(0, painter_->fontMetrics().ascent()), shown);
    painter_->restore();
}

// width is in millimetres; 0 or less means up to the right limit. Mode 0 trims each piece and
// stops the whole block at a piece starting with "--"; other modes keep indentation and strip only
// line ends.
void PrintEngine::TextBlock(int x, int width, int mode, const QString& input) {
    if (!painter_) return;
    // Example: width 50 at scale 3.78 gives 189 px; a result below 1 is raised to 1.
    int widthPx = width > 0 ? int(width * scale_) : right_ - Px(x_ + x + 1);
    if (widthPx < 1) widthPx = 1;
    QString text = input;
    while (!text.isEmpty() && text.back() == QLatin1Char(' ')) text.chop(1);
    const QFontMetrics fm = painter_->fontMetrics();
    // Walks the text by position: a long text (a whole log) must not be copied once per line.
    qsizetype pos = 0;
    const qsizetype total = text.size();
    auto bare = [](QStringView s) {
        while (!s.isEmpty() && (s.back() == QLatin1Char('\n') || s.back() == QLatin1Char('\r'))) s.chop(1);
        return s;
    };
    // Line-end characters are left out of the measured width.
    auto fits = [&](QStringView s) { return fm.horizontalAdvance(bare(s).toString()) <= widthPx; };
    while (pos < total) {
        // The piece: up to and with the next line feed, or the longest beginning that fits.
        const QStringView rest = QStringView(text).mid(pos);
        const qsizetype lf = rest.indexOf(QLatin1Char('\n'));
        const qsizetype lineLen = lf >= 0 ? lf + 1 : rest.size();
        QStringView piece = rest.left(lineLen);
        // A line too wide grows one character at a time until the next would not fit. At least one
        // character is taken, so pos always advances. It is then cut after its last blank beyond
        // position 0: with "aa bb cc" where "aa bb c" fits, the piece is "aa bb " and "cc" starts
        // the next.
        if (!fits(piece)) {
            qsizetype n = 1;
            while (n < lineLen && fits(rest.left(n + 1))) ++n;
            piece = rest.left(n);
            const qsizetype blank = piece.lastIndexOf(QLatin1Char(' '));
            if (blank > 0) piece = piece.left(blank + 1);
        }
        // When fewer than two lines remain, a new page starts with a header carrying the owner
        // footer, then one empty line.
        if (PastBottom(2)) {
            NewPage();
            PageHeader(JobName, true);
            NewLine(1);
        }
        QString shown;
        if (mode == 0) {
            shown = piece.trimmed().toString();
            if (shown.startsWith(QLatin1String("--"))) return;
        } else {
            shown = bare(piece).toString();
        }
        TextLeft(x, shown);
        NewLine(1);
        // pos advances by the untrimmed length, so trimmed blanks and the line feed are consumed.
        pos += piece.size();
    }
}

// Other font attributes such as bold are kept; the line height follows the new size.
void PrintEngine::SetFont(const QString& name, double size) {
    if (!painter_) return;
    QFont f = painter_->font();
    f.setFamily(name);
    f.setPointSizeF(size);
    painter_->setFont(f);
    UpdateLineHeight();
}

void PrintEngine::SetFontSize(double size) {
    if (!painter_) return;
    QFont f = painter_->font();
    f.setPointSizeF(size);
    painter_->setFont(f);
    UpdateLineHeight();
}

// Bold does not change the line height, so it is not recomputed.
void PrintEngine::SetBold(bool on) {
    if (!painter_) return;
    QFont f = painter_->font();
    f.setBold(on);
    painter_->setFont(f);
}

void PrintEngine::SetColor(const QColor& colour) {
    if (!painter_) return;
    QPen pen = painter_->pen();
    pen.setColor(colour);
    painter_->setPen(pen);
}

void PrintEngine::SetLineWidth(int n) {
    if (!painter_) return;
    QPen pen = painter_->pen();
    // One unit is int(scale_/3) pixels, at least 1: at scale 3.78 that is 1 px, at 23.6 it is 7
    // px.
    pen.setWidth(std::max(1, n * int(scale_ / 3)));
    painter_->setPen(pen);
}

void PrintEngine::Line(int x, int y, int dx, int dy) {
    if (!painter_) return;
    // dx and dy are offsets in millimetres from the start point.
    painter_->drawLine(Px(x_ + x), Px(y_ + y), Px(x_ + x + dx), Px(y_ + y + dy));
}

void PrintEngine::Ellipse(int x1, int y1, int x2, int y2) {
    if (!painter_) return;
    painter_->drawEllipse(QRect(QPoint(Px(x_ + x1), Px(y_ + y1)), QPoint(Px(x_ + x2), Px(y_ + y2))));
}

// The box comes from corners 1 and 2; the arc runs counter-clockwise from the direction of point 3
// to that of point 4, in Qt's sixteenths of a degree. Example: start 90, end 0 gives span -90,
// raised to 270. Equal angles draw the full ellipse.
void PrintEngine::Arc(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4) {
    if (!painter_) return;
    const QRect box(QPoint(Px(x_ + x1), Px(y_ + y1)), QPoint(Px(x_ + x2), Px(y_ + y2)));
    const double cx = box.center().x(), cy = box.center().y();
    const double start = AngleOf(cx, cy, Px(x_ + x3), Px(y_ + y3));
    const double end = AngleOf(cx, cy, Px(x_ + x4), Px(y_ + y4));
    double span = end - start;
    while (span <= 0) span += 360;
    painter_->drawArc(box, int(start * 16), int(span * 16));
}

// The outline is white and the pattern black, so Clear leaves only a white outline.
void PrintEngine::FilledBox(int x1, int y1, int x2, int y2, FillStyle style) {
    if (!painter_) return;
    painter_->save();
    painter_->setPen(QPen(Qt::white));
    painter_->setBrush(QBrush(Qt::black, BrushOf(style)));
    painter_->drawRect(QRect(QPoint(Px(x_ + x1), Px(y_ + y1)), QPoint(Px(x_ + x2), Px(y_ + y2))));
    painter_->restore();
}

void PrintEngine::MarginFrame() {
    if (!painter_) return;
    painter_->save();
    painter_->setPen(QPen(Qt::black, 2));
    painter_->setBrush(Qt::NoBrush);
    painter_->drawRect(QRect(QPoint(left_, top_), QPoint(right_, bottom_)));
    painter_->restore();
}

// Lines start at the margin corner. A step of 0 or less skips that direction, which also keeps its
// loop from running endlessly.
void PrintEngine::Grid(int xStep, int yStep, const QColor& colour) {
    if (!painter_) return;
    painter_->save();
    painter_->setPen(QPen(colour, 1));
    if (xStep > 0)
        for (int mm = 0;; mm += xStep) {
            const int px = left_ + Px(mm);
            if (px > right_) break;
            painter_->drawLine(px, top_, px, bottom_);
        }
    if (yStep > 0)
        for (int mm = 0;; mm += yStep) {
            const int py = top_ + Px(mm);
            if (py > bottom_) break;
            painter_->drawLine(left_, py, right_, py);
        }
    painter_->restore();
}

// Only paged targets ask the device for a new sheet; the origin returns to the margins and the
// page number grows.
void PrintEngine::NewPage() {
    if (paged_ && device_) device_->newPage();
    x_ = marginLeft_;
    y_ = marginTop_;
    ++pageNumber_;
}

// True when moving down by `lines` more lines would reach the bottom pixel limit.
bool PrintEngine::PastBottom(double lines) const { return int(scale_ * (y_ + lines * lineHeight_)) >= bottom_; }

// An unreadable file draws nothing; position and size are in millimetres.
void PrintEngine::Picture(const QString& file, int x, int y, int width, int height) {
    if (!painter_) return;
    const QImage image(file);
    if (image.isNull()) return;
    painter_->drawImage(QRect(Px(x_ + x), Px(y_ + y), Px(width), Px(height)), image);
}

// ---------------------------------------------------------------- page header

std::string PrintEngine::LogoFile() {
    // A logo.jpg in the current directory wins over the one in the etc folder.
    const std::string local = QDir::currentPath().toStdString() + "/logo.jpg";
    if (FileExists(local)) return local;
    return GetFolder("etc") + "logo.jpg";
}

QString PrintEngine::OwnerLine() const {
    QString line;
    // The bracketed time and initials appear only with PrintOwnerInfo. Fax appears only when set.
    // The page number appears when Skriver_BrevSidenummer is 1, with "of N" only when pageCount_
    // is above 0.
    if (ReadBool("PrintOwnerInfo")) line = "[" + Q(NowText()) + "  " + Q(Work().UserInitials) + "]  ";
    line += Q(ReadString("Firma_Navn")) + " " + Q(ReadString("Firma_PostNr")) + " " + Q(ReadString("Firma_PostSted")) +
            " " + "Phone" + ": " + Q(ReadString("Firma_Telefon"));
    const QString fax = Q(ReadString("Firma_Telefax"));
    if (!fax.isEmpty()) line += " Telefax: " + fax;
    line += " Organization number: " + Q(ReadString("Firma_OrgNr")) + "  Email: " + Q(ReadString("Firma_Epost"));
    if (ReadInteger("Skriver_BrevSidenummer") == 1) {
        line += "  - page " + QString::number(pageNumber_);
        if (pageCount_ > 0) line += " of " + QString::number(pageCount_);
    }
    return line;
}

// Letterhead paper gets only the title, right-aligned when PrnLHJH is 1, and no owner line.
// Otherwise it gets a logo or the firm name on the left and the title on the right. The owner line
// goes either into the bottom margin (foot) or onto the next body line.
void PrintEngine::PageHeader(const QString& title, bool foot) {
    if (!painter_) return;
    SetBold(false);
    const QString owner = OwnerLine();
    x_ = marginLeft_;
    y_ = marginTop_;
    SetLineWidth(1);
    QString headerFont = Q(ReadString("Skriver_HeaderFont"));
    if (headerFont.isEmpty()) {
        headerFont = "Verdana";
        // An empty setting is written back, so later jobs read Verdana.
        WriteString("Skriver_HeaderFont", "Verdana");
    }
    SetFont(headerFont, 18);
    const QString bodyFont = SettingOr("Skriver_Font", "Verdana");
    const bool letterhead = ReadInteger("Skriver_FortryktHeader") == 1;
    if (letterhead) {
        if (ReadInteger("PrnLHJH") == 1) TextRight(0, title);
        else TextLeft(0, title);
        NewLine(1);
        SetFont(bodyFont, 8);
    } else {
        const std::string logo = LogoFile();
        int advance = lineHeight_;
        // A logo is drawn only on paged targets with UseLogo set. The PDF gets a fixed 55 x 15 mm
        // box; a printer gets the image at its pixel size, and advance becomes its height in
        // millimetres, e.g. 150 px at 23.6 gives int(6.35) + 1 = 7.
        if (paged_ && ReadBool("UseLogo") && FileExists(logo)) {
            const QImage image(Q(logo));
            if (pdfTarget_) {
                painter_->drawImage(QRect(Px(x_), Px(y_), Px(55), Px(15)), image);
                advance = std::max(advance, 15);
            } else {
                painter_->drawImage(QPoint(Px(x_), Px(y_)), image);
                advance = std::max(advance, int(image.height() / scale_) + 1);
            }
        } else {
            TextLeft(0, Q(ReadString("Firma_Navn")));
        }
        TextRight(0, title);
        // The logo may be taller than a text line; what follows starts below it.
        y_ += advance;
        SetFont(bodyFont, 8);
        if (foot) {
            SetFontSize(6);
            const QString shown = Translate(owner);
            const int h = painter_->fontMetrics().height();
            // Drawn below the bottom limit, one text height plus 10 px down, inside the bottom
            // margin.
            DrawTextPx(left_, bottom_ + h + 10, shown);
        } else {
            TextLeft(0, Translate(owner));
            NewLine(1);
        }
    }
    // The program's mark along the left edge of the sheet.
    painter_->save();
    QFont side("Verdana");
    side.setPointSizeF(5);
    painter_->setFont(side);
    // Three millimetres from the sheet edge at half height, turned so it reads from bottom to top.
    painter_->translate(Px(3), Px(pageHeight_ / 2.0));
    painter_->rotate(-90);
    painter_->drawText(QPoint(0, painter_->fontMetrics().ascent()), kPrintSideText);
    painter_->restore();

    SetFontSize(8);
    NewLine(1);
    NewLine(1);
    // Letterhead paper gets Skriver_Logojustering extra lines to clear the pre-printed part.
    if (letterhead) NewLine(ReadInteger("Skriver_Logojustering"));
}

// ---------------------------------------------------------------- translation

std::string PrintEngine::TranslationFile(const std::string& language) { return IniFolder() + "language." + language; }

// Lookup ignores case by upper-casing the whole text; with no match the text comes back unchanged.
// A missing file turns translation off for this job only, because GeometrySetUp re-reads
// UseTranselate. Failures are counted across jobs, and at kTranslationErrorLimit the setting is
// switched off and the count restarts.
QString PrintEngine::Translate(const QString& text) {
    if (!translate_ || language_ == "no") return text;
    if (!translationsLoaded_) {
        const std::string path = TranslationFile(language_);
        QFile file(Q(path));
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
            translate_ = false;
            ++translationErrors_;
            WriteLog(Tr("print",
                        "ERROR: Cannot find the language file [%1] %2, language support is switched off for "
                        "this print")
                         .arg(translationErrors_)
                         .arg(path));
            if (translationErrors_ >= kTranslationErrorLimit) {
                CurrentDialogs().ShowMessage("Print", "Disables language support due to too many errors.",
                                             MessageKind::Warning);
                WriteBool("UseTranselate", false);
                translationErrors_ = 0;
            }
            return text;
        }
        // Kept in file order: the first matching line wins, lines without "=" are skipped.
        QTextStream in(&file);
        while (!in.atEnd()) {
            const QString line = in.readLine();
            const int eq = line.indexOf(QLatin1Char('='));
            // Everything after the first "=" is the value. Example: "Page=Side" maps "PAGE", and
            // so "page", to "Side".
            if (eq >= 0) translations_.emplace_back(line.left(eq).toUpper(), line.mid(eq + 1));
        }
        translationsLoaded_ = true;
    }
    const QString wanted = text.toUpper();
    for (const auto& [key, value] : translations_)
        if (key == wanted) return value;
    return text;
}

// ---------------------------------------------------------------- callers

void RunPrintJob(const QString& name, std::function<void()> routine) {
    // Holding Ctrl makes a PDF; otherwise the job goes to the printer. Their results are not used
    // here.
    PrintEngine& prn = Prn();
    prn.JobName = name;
    prn.DrawRoutine = std::move(routine);
    if (CtrlDown()) prn.PrintToPDF();
    else prn.PrintToPrinter();
}

void PrintText(const QString& title, const QStringList& lines) {
    // The lines become one text for TextBlock in mode 1, which keeps indentation and wraps at the
    // right limit. The lambda holds its own copies of title and text for the job.
    const QString text = lines.join(QLatin1Char('\n'));
    RunPrintJob(title, [title, text] {
        PrintEngine& prn = Prn();
        prn.PageHeader(title, true);
        prn.TextBlock(0, 0, 1, text);
    });
}

// Later printer jobs write to this file; an empty name restores printing to the printer.
void SetPrinterOutputFileForTests(const QString& file) { PrinterOutputFile() = file; }

}  // namespace dalmoset
