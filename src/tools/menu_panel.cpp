/*
 * Builds and runs a frameless menu panel: one row per command, each an icon and a caption, shown
 * or hidden by codes that the caller passes. ShowMenuPanel creates the single panel on first use
 * and has Prepare pick, lay out and size the rows for the codes and the owner's height. It then
 * runs the panel modally and returns the Answer that a click left behind. Row clicks, Enter in the
 * search field, the setup icons and the pointer entering the area below the rows all end the panel
 * through close. InstallEditorMenuPanelAndPrinting hands the editor this panel and a text printer.
 */
#include "menu_panel.h"

#include <QEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>

#include "common_services.h"
#include "dialog_form.h"
#include "editor.h"
#include "frame_env.h"
#include "frame_pictures.h"
#include "mail_settings.h"
#include "print_engine.h"
#include "print_setup.h"
#include "settings_store.h"
#include "translation.h"

namespace dalmoset {

namespace {

const QSize kIconSize(40, 40);
const QColor kIconColour(Qt::white);

MenuPanelForm*& FormSlot() {
    static MenuPanelForm* form = nullptr;
    return form;
}

// The few pictures the frames do not draw: an open folder, a keyboard, a letter, a magnifier.
enum class Own { Folder, Keyboard, Letter, Magnifier };

// Draws on a transparent 40 by 40 pixmap with a 2.5 pixel white pen; the coordinates assume that
// size.
QPixmap OwnPicture(Own which) {
    QPixmap pm(kIconSize);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(kIconColour, 2.5));
    switch (which) {
    case Own::Folder: {
        QPainterPath path;
        path.moveTo(6, 12);
        path.lineTo(16, 12);
        path.lineTo(19, 15);
        path.lineTo(34, 15);
        path.lineTo(34, 31);
        path.lineTo(6, 31);
        path.closeSubpath();
        p.drawPath(path);
        p.drawLine(6, 31, 11, 20);
        p.drawLine(11, 20, 37, 20);
        p.drawLine(37, 20, 34, 31);
        break;
    }
    case Own::Keyboard:
        p.drawRoundedRect(QRectF(4, 11, 32, 19), 3, 3);
        for (int x = 9; x <= 31; x += 5) p.drawPoint(x, 17);
        for (int x = 11; x <= 29; x += 5) p.drawPoint(x, 22);
        p.drawLine(13, 26, 27, 26);
        break;
    case Own::Letter:
        p.drawRect(QRectF(6, 11, 28, 19));
        p.drawLine(6, 11, 20, 22);
        p.drawLine(34, 11, 20, 22);
        break;
    case Own::Magnifier:
        p.drawEllipse(QRectF(8, 8, 16, 16));
        p.setPen(QPen(kIconColour, 4));
        p.drawLine(22, 22, 32, 32);
        break;
    }
    return pm;
}

QFont PointFont(double points, bool light = true) {
    QFont f(light ? "Segoe UI Light" : "Segoe UI");
    f.setPointSizeF(points);
    return f;
}

}  // namespace

// Codes in display order, top to bottom. The close row comes first when it is in use, otherwise
// between the numbered rows and the search row; either way the list holds 81 codes.
std::vector<QString> MenuRowOrder(bool closeRowInUse) {
    std::vector<QString> order;
    if (closeRowInUse) order.push_back("C");
    for (const char* c : {"E", "M", "D", "L", "Z", "@", "P", "PP", "T", "O"}) order.push_back(c);
    for (int n = 101; n <= 169; ++n) order.push_back(QString::number(n));
    if (!closeRowInUse) order.push_back("C");
    order.push_back("S");
    return order;
}

MenuPanelForm::MenuPanelForm(QWidget* parent) : QDialog(parent, Qt::Window | Qt::FramelessWindowHint) {
    setObjectName("MenuPanelForm");
    setAutoFillBackground(true);
    // Designed at 96 pixels per inch; a screen the suite knows to be denser scales it.
    const int ppi = ReadInteger("WinPPI");
    // 120 ppi gives 0.8, so a 48 pixel row becomes 38; a ppi of 70 or less leaves ScaleFactor
    // unchanged.
    if (ppi > 70) ScaleFactor = 96.0 / ppi;

    // The close row and its back arrow both answer kMenuAnswerClose.
    Row& close = AddRow("ClosePanel", "C", kMenuAnswerClose, DrawPicture(Picture::Close, kIconSize, kIconColour));
    ClosePanel = close.panel;
    CloseLabel = close.label;
    CloseLabel->setObjectName("CloseLabel");
    close.icon->setToolTip("Close");
    BackImage = new ClickImage("BackImage", ClosePanel);
    BackImage->setPixmap(DrawPicture(Picture::Back, kIconSize, kIconColour));
    BackImage->tag = kMenuAnswerClose;
    connect(BackImage, &ClickImage::clicked, this, [this] { RowClick(kMenuAnswerClose); });

    Row& mail = AddRow("MailPanel", "@", 0, OwnPicture(Own::Letter));
    MailPanel = mail.panel;
    MailImage = mail.icon;
    MailImage->setObjectName("Image55");
    // The mail row has tag 0; AddRow's RowClick connections are removed so that its icon and
    // caption open the mail settings instead.
    disconnect(MailImage, nullptr, this, nullptr);
    disconnect(mail.label, nullptr, this, nullptr);
    connect(MailImage, &ClickImage::clicked, this, [this] { MailClick(); });
    connect(mail.label, &ClickImage::clicked, this, [this] { MailClick(); });
    MailSetupImage = new ClickImage("Image74", MailPanel);
    MailSetupImage->setPixmap(DrawPicture(Picture::Setup, QSize(32, 32), kIconColour));
    MailSetupImage->setToolTip(Tr("MenuPanel", "Set up e-mail").q());
    connect(MailSetupImage, &ClickImage::clicked, this, [this] { MailClick(); });

    Row& print = AddRow("PrintPAnel", "P", kMenuAnswerPrint, DrawPicture(Picture::Print, kIconSize, kIconColour));
    PrintPAnel = print.panel;
    PrintSetupImage = new ClickImage("PrintSetupImage", PrintPAnel);
    PrintSetupImage->setPixmap(DrawPicture(Picture::Setup, QSize(32, 32), kIconColour));
    PrintSetupImage->setToolTip(Tr("MenuPanel", "Printer setup").q());
    // ShowMenuPanel handles this answer itself and turns it into 0.
    PrintSetupImage->tag = kMenuAnswerPrintSetup;
    connect(PrintSetupImage, &ClickImage::clicked, this, [this] { RowClick(kMenuAnswerPrintSetup); });

    // For these rows the code is the tag written as text, so Answer is the number itself, for
    // example 116 for saving.
    SavePanel = AddRow("SavePanel", "116", 116, DrawPicture(Picture::SaveFile, kIconSize, kIconColour)).panel;
    OpenPanel = AddRow("OpenPanel", "134", 134, OwnPicture(Own::Folder)).panel;
    KeyBoardPanel = AddRow("KeyBoardPanel", "135", 135, OwnPicture(Own::Keyboard)).panel;

    Row& search = AddRow("SearchPanel", "S", kMenuAnswerSearch, OwnPicture(Own::Magnifier));
    SearchPanel = search.panel;
    search.label->hide();
    FindEdit = new QLineEdit(SearchPanel);
    FindEdit->setObjectName("FindEdit");
    FindEdit->installEventFilter(this);

    BelowRowsPanel = new Panel("Panel3", this);
    BelowRowsPanel->setAutoFillBackground(false);
    // Hover events are switched on so that the filter sees the pointer entering the empty area
    // below the rows.
    BelowRowsPanel->setAttribute(Qt::WA_Hover);
    BelowRowsPanel->installEventFilter(this);

    BottomPanel = new Panel("BottomPanel", this);
    BottomPanel->setAutoFillBackground(false);
    MenuImage = new ClickImage("MenuImage", BottomPanel);
    MenuImage->setPixmap(DrawPicture(Picture::Menu, QSize(55, 55), kIconColour));
    connect(MenuImage, &ClickImage::clicked, this, [this] { MenuImageClick(); });
    CaptionLabel = new QLabel(BottomPanel);
    CaptionLabel->setObjectName("CaptionLabel");
    CaptionLabel->setStyleSheet("color: white;");
    CaptionLabel->setFont(PointFont(14));
}

MenuPanelForm::Row& MenuPanelForm::AddRow(const QString& name, const QString& code, int tag, QPixmap picture) {
    Row row;
    row.code = code;
    row.tag = tag;
    row.panel = new Panel(name, this);
    row.panel->setAutoFillBackground(false);
    row.icon = new ClickImage(name + "Icon", row.panel);
    row.icon->setPixmap(picture);
    row.icon->tag = tag;
    row.label = new ClickImage(name + "Label", row.panel);
    row.label->tag = tag;
    row.label->setFont(PointFont(14));
    row.label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    connect(row.icon, &ClickImage::clicked, this, [this, tag] { RowClick(tag); });
    connect(row.label, &ClickImage::clicked, this, [this, tag] { RowClick(tag); });
    rows_.push_back(row);
    return rows_.back();
}

const MenuPanelForm::Row* MenuPanelForm::RowOf(const QString& code) const {
    for (const Row& r : rows_)
        if (r.code == code) return &r;
    return nullptr;
}

// Rounds to the nearest pixel for the positive sizes used here: 40 at 0.8 gives 32, and 55 gives
// 44.
int MenuPanelForm::Scaled(int value) const { return int(value * ScaleFactor + 0.5); }

void MenuPanelForm::Prepare(const QString& title, const QString& codeText, QPoint position, int ownerClientHeight) {
    IconsShown = !ReadBool("HideMenuIcons");
    CloseRowInUse = ReadBool("UseCloseMenu");
    // WhiteMenuFlag is cleared in done and again after exec, so it governs one showing only.
    const bool white = WhiteMenuFlag;

    // Colours.
    QPalette pal = palette();
    pal.setColor(QPalette::Window, DesktopColourOf(white ? DesktopColour::Frame : DesktopColour::MenuPanel));
    pal.setColor(QPalette::WindowText, Qt::white);
    setPalette(pal);
    BottomPanel->setVisible(!white);
    MenuImage->setVisible(!white);
    CaptionLabel->setVisible(!white);
    CaptionLabel->setText(title);

    // The close row.
    if (CloseRowInUse) {
        BackImage->hide();
        // In use, the close row carries the title in 22 points, blank in the white look; otherwise
        // it reads Close window beside the back arrow.
        CloseLabel->setText(white ? QString() : title);
        CloseLabel->setFont(PointFont(22));
    } else {
        BackImage->show();
        CloseLabel->setText(Tr("MenuPanel", "Close window").q());
        CloseLabel->setFont(PointFont(14));
    }

    // Captions and icons.
    for (const auto& [panel, caption] :
         std::initializer_list<std::pair<Panel*, const char*>>{{MailPanel, "Konfigurer epost"},
                                                               {PrintPAnel, "Print"},
                                                               {SavePanel, "Save to disc"},
                                                               {OpenPanel, "Open file"},
                                                               {KeyBoardPanel, "Screen keyboard"},
                                                               {SearchPanel, "Search"}}) {
        for (Row& r : rows_)
            if (r.panel == panel) r.label->setText(caption);
    }
    // Only row icons follow IconsShown; the back arrow and the two setup icons are separate
    // widgets.
    for (Row& r : rows_) r.icon->setVisible(IconsShown);

    // Rows from the top, in the fixed order, each shown when its code occurs in the code text.
    for (Row& r : rows_) r.panel->hide();
    int top = 0;
    for (const QString& code : MenuRowOrder(CloseRowInUse)) {
        Row* row = nullptr;
        for (Row& r : rows_)
            if (r.code == code) row = &r;
        // Matching is by substring of the code text, which ShowMenuPanel always starts with C:
        // codes "P116S" show rows C, P, 116 and S, and any text with PP in it shows the P row too.
        if (!row || !codeText.contains(code)) continue;
        // Sizes before scaling: 48 high with icons or the white look, otherwise 40 high and
        // indented 30; with the close row in use, every other row is 55 high and not indented.
        int height = (IconsShown || white) ? 48 : 40;
        int left = IconsShown ? 0 : 30;
        if (CloseRowInUse && row->panel != ClosePanel) {
            height = 55;
            left = 0;
        }
        const int h = Scaled(height);
        row->panel->setGeometry(Scaled(left), top, Scaled(kMenuRowWidth), h);
        // Inside a row: icon, caption, and any second icon at the right end.
        const int iconLeft = (row->panel == ClosePanel && !BackImage->isHidden()) ? Scaled(44) : 0;
        if (row->panel == ClosePanel) BackImage->setGeometry(0, (h - Scaled(40)) / 2, Scaled(40), Scaled(40));
        row->icon->setGeometry(iconLeft, (h - Scaled(40)) / 2, Scaled(40), Scaled(40));
        const int labelLeft = iconLeft + (IconsShown ? Scaled(50) : Scaled(6));
        // The caption leaves 40 at the right end for a second icon.
        row->label->setGeometry(labelLeft, 0, Scaled(kMenuRowWidth) - labelLeft - Scaled(40), h);
        if (row->panel == PrintPAnel)
            PrintSetupImage->setGeometry(Scaled(kMenuRowWidth - 38), (h - Scaled(32)) / 2, Scaled(32), Scaled(32));
        if (row->panel == MailPanel)
            MailSetupImage->setGeometry(Scaled(kMenuRowWidth - 38), (h - Scaled(32)) / 2, Scaled(32), Scaled(32));
        if (row->panel == SearchPanel)
            FindEdit->setGeometry(labelLeft, (h - Scaled(30)) / 2, Scaled(kMenuRowWidth) - labelLeft - Scaled(8),
                                  Scaled(30));
        row->panel->show();
        top += h;
    }
    // Brings back the text of the previous search, which ShowMenuPanel saved.
    if (codeText.contains("S")) FindEdit->setText(QString::fromStdString(ReadString("LastInputStr")));

    // Size and place.
    const int width = Scaled(kMenuPanelWidth);
    const int bottomStrip = white ? 0 : Scaled(kMenuBottomHeight);
    // The panel is at least as tall as the owner's client area: rows of 200 with a strip of 60
    // under an owner of 500 give 500, and the gap goes to BelowRowsPanel.
    int height = std::max(top + bottomStrip, ownerClientHeight);
    QPoint at = position;
    if (white && position != QPoint(0, 0)) {
        // Keep the owner's frame visible around the panel.
        height -= 2 * kFrameBorderWidth;
        at += QPoint(kFrameBorderWidth, kFrameBorderWidth);
    }
    BelowRowsPanel->setGeometry(0, top, width, std::max(0, height - top - bottomStrip));
    BottomPanel->setGeometry(0, height - bottomStrip, width, bottomStrip);
    MenuImage->setGeometry(0, 0, Scaled(55), Scaled(55));
    CaptionLabel->setGeometry(Scaled(60), 0, width - Scaled(60), bottomStrip);
    setFixedSize(width, height);
    move(at);
    // Answer starts at 0, so ending the panel any other way, Escape for instance, returns 0.
    Answer = 0;
}

// close ends the exec in ShowMenuPanel; the choice travels in Answer, not in the dialog result.
void MenuPanelForm::RowClick(int tag) {
    Answer = tag;
    close();
}

void MenuPanelForm::FindEditKeyDown() {
    Answer = kMenuAnswerSearch;
    close();
}

void MenuPanelForm::MailClick() {
    // Opens the mail settings without the incoming pages, modally over the menu, then closes the
    // menu with no answer.
    ShowMailSettings(false);
    Answer = 0;
    close();
}

void MenuPanelForm::MenuImageClick() {
    Answer = 0;
    close();
}

bool MenuPanelForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == FindEdit && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        // Enter with no modifier apart from the keypad flag starts the search; consuming the key
        // keeps the dialog from handling Enter itself.
        if (enter && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            FindEditKeyDown();
            return true;
        }
    }
    // The pointer moving off the rows into the empty area below closes the menu with no answer.
    if (watched == BelowRowsPanel && (event->type() == QEvent::Enter || event->type() == QEvent::HoverEnter)) {
        Answer = 0;
        close();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

// Ending through done, as accept and reject do, clears the white look before the next showing.
void MenuPanelForm::done(int result) {
    WhiteMenuFlag = false;
    QDialog::done(result);
}

MenuPanelForm* CurrentMenuPanel() { return FormSlot(); }

int ShowMenuPanel(QPoint position, const QString& title, const QString& codes, QWidget* owner) {
    MenuPanelForm*& form = FormSlot();
    if (!form) form = new MenuPanelForm;
    const int ownerHeight = owner ? owner->height() : 0;
    // Prepending C puts the close row in every menu.
    form->Prepare(title, "C" + codes, position, ownerHeight);
    form->exec();
    WhiteMenuFlag = false;
    int answer = form->Answer;
    if (answer == kMenuAnswerSearch) WriteString("LastInputStr", form->FindEdit->text().toStdString());
    // The caller sees 0 after printer setup, as if nothing had been chosen.
    if (answer == kMenuAnswerPrintSetup) {
        ShowPrintSetup();
        answer = 0;
    }
    return answer;
}

void InstallEditorMenuPanelAndPrinting() {
    SetEditorMenuPanel([](QWidget* owner, const std::string& title, const std::string& codes) {
        // The panel opens at the owner's top-left corner on screen, or at 0,0 without an owner.
        const QPoint origin = owner ? owner->mapToGlobal(QPoint(0, 0)) : QPoint(0, 0);
        return ShowMenuPanel(origin, QString::fromStdString(title), QString::fromStdString(codes), owner);
    });
    SetEditorPrinter([](const std::string& jobName, const std::string& text) {
        QString body = QString::fromStdString(text);
        // Windows line ends become single newlines before the split; a text ending in a newline
        // gives a last empty line.
        body.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        PrintText(QString::fromStdString(jobName), body.split(QLatin1Char('\n')));
    });
}

}  // namespace dalmoset
