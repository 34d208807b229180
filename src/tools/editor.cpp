/*
 * A single text editor window, with an on-screen keyboard and a context menu of whole-text line
 * commands. ShowEditor creates the window or reuses it, stores the file name in the shared
 * EditorCurrentFileName, and shows it; showing runs FormShow, which applies the stored font, loads
 * the file and keeps its text as the baseline for the "save?" question asked at close. Each line
 * command reads MainText as lines, changes them with an editortext function and writes the whole
 * text back through a cursor. Loading records the file's line end and encoding so that SaveFile
 * can write them back. The side-menu panel and the printer are replaceable hooks.
 */
#include "editor.h"

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDialog>
#include <QGridLayout>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QShowEvent>
#include <QTextBlock>
#include <stdexcept>

#include "dialogs.h"
#include "errors.h"
#include "frame_env.h"
#include "platform.h"
#include "program_log.h"
#include "settings_store.h"
#include "small_dialogs.h"
#include "translation.h"

namespace dalmoset {

namespace et = editortext;

namespace {

// A QPointer turns null once the window is destroyed, so ShowEditor then builds a new one.
QPointer<EditorForm> theEditor;

QFont PixelFont(const QString& family, int pixels) {
    QFont font(family);
    font.setPixelSize(pixels);
    return font;
}

// The rows of the side menu that the editor asks for, in the panel's order.
int DropDownMenuPanel(QWidget* owner, const std::string&, const std::string& codes) {
    // Each row's tag is the number that HandleMenuAnswer switches on.
    struct Row {
        const char* code;
        const char* caption;
        int tag;
    };
    static const Row rows[] = {
        {"C", "Close", 9},
        {"P", "Print", 7},
        {"116", "Save to disc", 116},
        {"134", "Open file", 134},
        {"135", "Screen keyboard", 135},
    };
    // "C" is always added, so Close is always offered. The other codes are matched as substrings:
    // "P-116-134-135" contains every code, so all five rows appear.
    const std::string all = "C" + codes;
    QMenu menu(owner);
    for (const Row& row : rows) {
        if (all.find(row.code) == std::string::npos) continue;
        QAction* action = menu.addAction(QString::fromUtf8(row.caption));
        action->setData(row.tag);
    }
    // Blocks until a choice is made. The menu opens at the owner's top-left corner, or at the
    // mouse when there is no owner. Dismissing the menu gives 0.
    QAction* chosen = menu.exec(owner ? owner->mapToGlobal(QPoint(0, 0)) : QCursor::pos());
    return chosen ? chosen->data().toInt() : 0;
}

// A function-local static is built on the first call. SetEditorMenuPanel replaces it afterwards.
EditorMenuPanel& MenuPanel() {
    static EditorMenuPanel panel = DropDownMenuPanel;
    return panel;
}

// Starts empty. HandleMenuAnswer tests for that and reports that printing is unavailable.
EditorPrinter& Printer() {
    static EditorPrinter printer;
    return printer;
}

}  // namespace

// Shared by ShowEditor, FormShow, SaveFile, OpenFile and FormClose. FormShow replaces it with the
// stored name only when it is empty.
std::string& EditorCurrentFileName() {
    static std::string name = "nyfil.txt";
    return name;
}

// An empty panel brings back the drop-down default, so MenuPanel always has something to call.
void SetEditorMenuPanel(EditorMenuPanel panel) { MenuPanel() = panel ? std::move(panel) : DropDownMenuPanel; }

void SetEditorPrinter(EditorPrinter printer) { Printer() = std::move(printer); }

// Null before the first ShowEditor call and after the window is destroyed.
EditorForm* CurrentEditorForm() { return theEditor; }

void ShowEditor(const std::string& fileName) {
    const bool existed = !theEditor.isNull();
    if (!existed) theEditor = new EditorForm();
    // The name is set before showing, because the showing step loads whatever name is current.
    EditorCurrentFileName() = fileName;
    if (theEditor->isVisible()) {
        // Already on screen: showing again does not run the showing step, so load here.
        theEditor->FormShow();
        theEditor->raise();
        theEditor->activateWindow();
    } else {
        // Calling show on a hidden window delivers a non-spontaneous show event, and showEvent
        // then runs FormShow.
        theEditor->show();
    }
}

// ---------------------------------------------------------------- keyboard

ScreenKeyboard::ScreenKeyboard(QWidget* parent) : QWidget(parent) {
    setObjectName("Keyboard");
    setFixedHeight(317);
    auto* grid = new QGridLayout(this);
    grid->setSpacing(4);
    // Each row is split on single blanks into 12 keys, placed in grid columns 0 to 11.
    const QStringList rows = {
        "1 2 3 4 5 6 7 8 9 0 + ⌫",
        "q w e r t y u i o p å ¨",
        "a s d f g h j k l ø æ ↵",
        "⇧ z x c v b n m , . - ;",
    };
    for (int r = 0; r < rows.size(); ++r) {
        const QStringList keys = rows[r].split(' ');
        for (int c = 0; c < keys.size(); ++c) {
            auto* key = new QPushButton(keys[c], this);
            key->setFocusPolicy(Qt::NoFocus);  // the text field keeps the focus
            key->setMinimumHeight(56);
            // The key text is captured by value, so each button keeps its own label.
            connect(key, &QPushButton::clicked, this, [this, k = keys[c]] { Press(k); });
            grid->addWidget(key, r, c);
        }
    }
    auto* space = new QPushButton(QString(), this);
    space->setFocusPolicy(Qt::NoFocus);
    space->setMinimumHeight(56);
    connect(space, &QPushButton::clicked, this, [this] { Press(" "); });
    // A space bar on the fifth row, spanning eight columns starting at column 2.
    grid->addWidget(space, rows.size(), 2, 1, 8);
}

// Shift affects only the next character key and is then cleared; pressing it twice cancels it.
// Backspace and Enter leave it as it is.
void ScreenKeyboard::Press(const QString& key) {
    if (!target_) return;
    if (key == "⇧") {
        shift_ = !shift_;
        return;
    }
    if (key == "⌫") {
        // The copied cursor edits the same document, so the character is really removed.
        target_->textCursor().deletePreviousChar();
    } else if (key == "↵") {
        target_->insertPlainText("\n");
    } else {
        target_->insertPlainText(shift_ ? key.toUpper() : key);
        shift_ = false;
    }
    target_->ensureCursorVisible();
}

// ---------------------------------------------------------------- window

EditorForm::EditorForm(QWidget* parent) : DialogSizeableForm("EditorForm", QSize(1444, 933), parent) {
    setFont(PixelFont("Segoe UI", 19));
    CloseImage->hide();
    SetupImage->hide();
    WhiteMenuImage->show();

    CountLine = new QLabel(Headerpanel);
    CountLine->setObjectName("CountLine");
    CountLine->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    CountLine->setFixedWidth(270);
    CountLine->setStyleSheet("color: rgb(255, 251, 240);");
    CountLine->hide();
    // Placed just left of TopRightPanel in the header row.
    headerLayout_->insertWidget(headerLayout_->indexOf(TopRightPanel), CountLine);

    auto* bodyLayout = new QVBoxLayout(Body);
    bodyLayout->setContentsMargins(0, 0, 0, 0);
    EditorPanel = new QWidget(Body);
    EditorPanel->setObjectName("Editorpanel");
    bodyLayout->addWidget(EditorPanel);
    auto* panelLayout = new QVBoxLayout(EditorPanel);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    panelLayout->setSpacing(0);
    auto* row = new QHBoxLayout;
    row->setSpacing(0);
    panelLayout->addLayout(row, 1);

    OpacitySlider = new QSlider(Qt::Vertical, EditorPanel);
    OpacitySlider->setObjectName("TrackBar1");
    OpacitySlider->setRange(0, 255);
    OpacitySlider->setPageStep(16);
    OpacitySlider->setValue(255);
    // Qt's vertical slider already has its maximum at the top: the start value, fully opaque,
    // puts the handle there.
    row->addWidget(OpacitySlider);
    // The 0–255 slider maps to an opacity of value/255: 128 gives about 0.5, and 0 makes the
    // window fully transparent.
    connect(OpacitySlider, &QSlider::valueChanged, this, [this](int value) { setWindowOpacity(value / 255.0); });

    TextSplitter = new QSplitter(Qt::Horizontal, EditorPanel);
    TextSplitter->setObjectName("Splitter1");
    row->addWidget(TextSplitter, 1);
    // Both fields open the same CommandMenu, but every command acts on MainText, even when the
    // menu is opened from SecondText.
    auto makeMemo = [this](const char* name) {
        auto* memo = new QPlainTextEdit(TextSplitter);
        memo->setObjectName(name);
        memo->setFont(PixelFont("Segoe UI Light", 16));
        memo->setLineWrapMode(QPlainTextEdit::NoWrap);  // both scroll bars
        memo->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(memo, &QWidget::customContextMenuRequested, this,
                [this, memo](const QPoint& at) { CommandMenu->exec(memo->mapToGlobal(at)); });
        return memo;
    };
    MainText = makeMemo("Memo1");
    SecondText = makeMemo("Memo2");
    TextSplitter->addWidget(MainText);
    TextSplitter->addWidget(SecondText);
    // SecondText starts 486 pixels wide and MainText takes the rest of the 1444-pixel width.
    TextSplitter->setSizes({1444 - 486, 486});
    SecondText->hide();

    Keyboard = new ScreenKeyboard(EditorPanel);
    Keyboard->SetTarget(MainText);
    Keyboard->hide();
    panelLayout->addWidget(Keyboard);
    // The keyboard types into whichever text field was used last.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        // Focus moving to any other widget leaves the keyboard's target unchanged.
        if (now == MainText || now == SecondText) Keyboard->SetTarget(static_cast<QPlainTextEdit*>(now));
    });

    CommandMenu = new QMenu(this);
    CommandMenu->setObjectName("PopupMenu1");
    // Only these two commands have shortcuts, so only they are added to the window itself.
    AddCommand("Sk1", Tr("EditorForm", "Search").q(), QKeySequence(Qt::CTRL | Qt::Key_F), [this] { SearchClick(); });
    AddCommand("Finnneste1", Tr("EditorForm", "Find next").q(), QKeySequence(Qt::Key_F3), [this] { FindNextClick(); });
    CommandMenu->addSeparator();
    AddCommand("Konvertertegn1", Tr("EditorForm", "Break XML lines").q(), {}, [this] { ConvertCharactersClick(); });
    AddCommand("Sorterlinjer1", Tr("EditorForm", "Sort lines").q(), {}, [this] { ApplyToLines(et::SortLines); });
    AddCommand("Fjernsemikolon1", Tr("EditorForm", "Remove semicolons ...").q(), {},
               [this] { RemoveSemicolonsClick(); });
    CommandMenu->addSeparator();
    AddCommand("GjeralleteiknSTORE1", Tr("EditorForm", "Make every character UPPER CASE").q(), {},
               [this] { ApplyPerLine(et::UpperLine); });
    AddCommand("Gjeralleteinksm1", Tr("EditorForm", "Make every character lower case").q(), {},
               [this] { ApplyPerLine(et::LowerLine); });
    AddCommand("GjerfyrsteteiknStor1", Tr("EditorForm", "Make the first character Upper case").q(), {},
               [this] { ApplyPerLine(et::CapitaliseWords); });
    CommandMenu->addSeparator();
    AddCommand("Fjernblankelinjeendingar1", Tr("EditorForm", "Remove blank line endings").q(), {},
               [this] { ApplyPerLine(et::RemoveTrailingBlanks); });
    AddCommand("Fjernbalnkeistartenavlinja1", Tr("EditorForm", "Remove blanks at the start of the line").q(), {},
               [this] { ApplyPerLine(et::TrimBlanksBothEnds); });
    AddCommand("Fjerndobbeltblank1", Tr("EditorForm", "Remove double blanks").q(), {},
               [this] { ApplyPerLine(et::CollapseBlanks); });
    AddCommand("Fjerntabulatormerke91", Tr("EditorForm", "Remove tab marks #9").q(), {},
               [this] { ApplyPerLine(et::TabsToBlanks); });
    CommandMenu->addSeparator();
    AddCommand("FiksWindowsteikn1", Tr("EditorForm", "Repair DOS/Windows ÆØÅ").q(), {},
               [this] { ApplyPerLine(et::RepairDosCharacters); });
    AddCommand("FiksApple1", Tr("EditorForm", "Repair Apple ÆØÅ").q(), {},
               [this] { ApplyPerLine(et::RepairAppleCharacters); });
    AddCommand("FiksQuotedUTF8teikn1", Tr("EditorForm", "Repair \"Quoted\" ÆØÅ").q(), {},
               [this] { ApplyPerLine(et::RepairEscapes); });
    CommandMenu->addSeparator();
    AddCommand("Setandrevinduavp1", Tr("EditorForm", "Show/hide the second window").q(), {},
               [this] { ToggleSecondTextClick(); });
    // This caption is passed as it is, without going through Tr.
    AddCommand("Font1", "Font", {}, [this] { FontClick(); });
}

QAction* EditorForm::AddCommand(const char* name, const QString& caption, const QKeySequence& shortcut,
                                std::function<void()> run) {
    QAction* action = CommandMenu->addAction(caption);
    action->setObjectName(name);
    if (!shortcut.isEmpty()) {
        action->setShortcut(shortcut);
        // WindowShortcut makes the key work anywhere inside this window.
        action->setShortcutContext(Qt::WindowShortcut);
        addAction(action);  // the short-cut works without the menu open
    }
    connect(action, &QAction::triggered, this, [this, run = std::move(run)] {
        // Qt must never see an exception: a failing command shows its message and the window stays.
        try {
            run();
        } catch (const std::exception& e) {
            ShowError(e.what());
        }
    });
    return action;
}

void EditorForm::ShowError(const std::string& text) {
    CurrentDialogs().ShowMessage("Dalmoset", text, MessageKind::Error);
}

// Reads the whole field every time it is called, so each command sees the current text.
et::Lines EditorForm::MemoLines() const { return et::SplitLines(MainText->toPlainText().toStdString()); }

void EditorForm::ApplyToLines(const std::function<void(et::Lines&)>& change) {
    et::Lines lines = MemoLines();
    change(lines);
    // Replacing through the cursor keeps the change on the undo stack.
    QTextCursor cursor(MainText->document());
    // The whole document is replaced in one insert, so a line command is undone in a single step.
    cursor.select(QTextCursor::Document);
    cursor.insertText(QString::fromStdString(et::JoinLines(lines)));
}

void EditorForm::ApplyPerLine(std::string (*command)(const std::string&)) {
    ApplyToLines([command](et::Lines& lines) {
        for (auto& line : lines) line = command(line);
    });
}

// line is a 0-based block number. A line past the end is ignored. Otherwise the cursor goes to the
// end of that line and the field scrolls to it.
void EditorForm::MarkLine(int line) {
    const QTextBlock block = MainText->document()->findBlockByNumber(line);
    if (!block.isValid()) return;
    QTextCursor cursor(block);
    cursor.movePosition(QTextCursor::EndOfBlock);
    MainText->setTextCursor(cursor);
    MainText->ensureCursorVisible();
}

void EditorForm::SearchClick() {
    // The prompt starts from the stored "LastInputStr". A cancelled prompt hands an empty search
    // text to et::Search. find_ keeps the state that FindNextClick continues from, and a negative
    // result means no match.
    const auto answer = CurrentDialogs().InputText("", "Search for:", ReadString("LastInputStr"), false);
    const int hit = et::Search(find_, MemoLines(), answer.value_or(""));
    if (hit >= 0) MarkLine(hit);
}

void EditorForm::FindNextClick() {
    const int hit = et::FindNext(find_, MemoLines());
    if (hit >= 0) MarkLine(hit);
}

void EditorForm::ConvertCharactersClick() {
    // The field is hidden while the work runs, so it is not repainted. CountLine shows progress in
    // its place.
    MainText->hide();
    CountLine->show();
    et::Lines lines = MemoLines();
    et::BreakXmlLines(lines, [this](int inserted, int line) {
        CountLine->setText(QString("%1 lines inserted on %2 lines").arg(inserted).arg(line));
        // A repaint per line would make long files crawl; every few hundred lines keeps it moving.
        if (line % 256 == 0) CountLine->repaint();
    });
    QTextCursor cursor(MainText->document());
    cursor.select(QTextCursor::Document);
    cursor.insertText(QString::fromStdString(et::JoinLines(lines)));
    CountLine->repaint();
    CountLine->hide();
    MainText->show();
}

void EditorForm::RemoveSemicolonsClick() {
    const auto answer = CurrentDialogs().InputText("", "Remove semicolon number:", ReadString("LastInputStr"), false);
    const std::string text = answer.value_or("");
    // A text that yields no number leaves the field untouched.
    const std::optional<int> n = et::SemicolonNumber(text, LooksNumeric(text));
    if (!n) return;
    ApplyToLines([n](et::Lines& lines) {
        for (auto& line : lines) line = et::RemoveNthSemicolon(line, *n);
    });
}

void EditorForm::ToggleSecondTextClick() { SecondText->setVisible(!SecondText->isVisible()); }

void EditorForm::FontClick() {
    bool ok = false;
    const QFont chosen = QFontDialog::getFont(&ok, MainText->font(), this);
    if (!ok) return;
    MainText->setFont(chosen);
    SecondText->setFont(chosen);
    WriteString("EditorFontName", chosen.family().toStdString());
    // A font sized in pixels reports pointSize -1. It is stored as 0, which FormShow skips, so the
    // size is not restored.
    WriteInteger("EditorFontSize", chosen.pointSize() > 0 ? chosen.pointSize() : 0);
}

void EditorForm::showEvent(QShowEvent* event) {
    DialogSizeableForm::showEvent(event);
    // Only programmatic shows reload the file. A show sent by the window system, such as restoring
    // a minimised window, keeps the text being edited.
    if (!event->spontaneous()) FormShow();
}

void EditorForm::FormShow() {
    // Each showing starts a fresh search. Only MainText gets the stored font back; SecondText
    // keeps its own.
    find_ = et::FindState{};
    const std::string fontName = ReadString("EditorFontName");
    if (!fontName.empty()) {
        QFont font = MainText->font();
        font.setFamily(QString::fromStdString(fontName));
        MainText->setFont(font);
    }
    const int fontSize = ReadInteger("EditorFontSize");
    if (fontSize > 0) {
        QFont font = MainText->font();
        font.setPointSize(fontSize);
        MainText->setFont(font);
    }
    std::string& current = EditorCurrentFileName();
    if (current.empty()) current = ReadString("EditorFileName");
    LoadFile(current);
    // The text as loaded is the baseline that FormClose compares against before asking to save.
    textAsLoaded_ = MainText->toPlainText();
    HeaderLabel->setText(QString::fromStdString(current));
}

void EditorForm::LoadFile(const std::string& fileName) {
    lineEnd_ = '\n';  // a char: GCC 12 warns falsely (-Wrestrict) on a literal here
    // A missing name or a path that is not a regular file gives an empty field and no message. The
    // line end has already been reset to "\n" at that point.
    if (fileName.empty() || !QFileInfo(QString::fromStdString(fileName)).isFile()) {
        MainText->clear();
        return;
    }
    QByteArray bytes;
    try {
        bytes = et::ReadTextFile(fileName);
    } catch (const FileError& e) {
        MainText->clear();
        ShowError(e.what());
        return;
    }
    const et::DecodedText decoded = et::DecodeText(bytes);
    lineEnd_ = decoded.lineEnd;
    // Saved back as it came, unless the save dialog says otherwise.
    saveEncoding_ = decoded.encoding;
    // The field holds bare line feeds; the file's own line end comes back on saving.
    QString text = QString::fromStdString(decoded.text);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    MainText->setPlainText(text);
}

bool EditorForm::SaveFile(const std::string& fileName) {
    QString plain = MainText->toPlainText();
    // With "\r\n" recorded at load, every "\n" in the field becomes "\r\n" again before encoding.
    if (lineEnd_ != "\n") plain.replace(QStringLiteral("\n"), QString::fromStdString(lineEnd_));
    const std::string text = plain.toStdString();
    bool lossless = true;
    QByteArray bytes = et::EncodeText(text, saveEncoding_, &lossless);
    // Only Windows-1252 is checked for loss. Declining the question writes nothing and returns
    // false. Accepting switches the encoding to UTF-8, and later saves keep it.
    if (!lossless && saveEncoding_ == et::Encoding::Windows1252) {
        // Saving would turn those characters into "?": only with the user's word, and then as UTF-8.
        if (!CurrentDialogs().AskYesNo(
                "", "The text holds characters that Windows-1252 cannot hold. Save " + fileName + " as UTF-8 instead?",
                true))
            return false;
        saveEncoding_ = et::Encoding::Utf8;
        bytes = et::EncodeText(text, saveEncoding_);
    }
    try {
        et::WriteTextFile(fileName, bytes);
    } catch (const FileError& e) {
        ShowError(e.what());
        return false;
    }
    // A successful save makes this the current file and the new baseline. The header shows the
    // name with "(saved)" appended directly.
    EditorCurrentFileName() = fileName;
    textAsLoaded_ = MainText->toPlainText();
    HeaderLabel->setText(QString::fromStdString(fileName + "(saved)"));
    return true;
}

void EditorForm::FormClose() {
    // The stored name is written even when the user declines to save or the save fails, so an
    // empty current name at the next FormShow reopens this file.
    DialogSizeableForm::FormClose();
    const std::string name = EditorCurrentFileName();
    // Nothing edited, nothing to save: the log opened to be read is not offered for overwriting.
    if (MainText->toPlainText() != textAsLoaded_ &&
        CurrentDialogs().AskYesNo("", "Do you want to save the file " + name + "?", true))
        SaveFile(name);
    WriteString("EditorFileName", EditorCurrentFileName());
}

void EditorForm::WhiteMenuImageClick() {
    DialogSizeableForm::WhiteMenuImageClick();
    // The panel returns the tag of the chosen row, or 0, which HandleMenuAnswer ignores.
    HandleMenuAnswer(MenuPanel()(this, "Editor", "P-116-134-135"));
}

void EditorForm::HandleMenuAnswer(int answer) {
    switch (answer) {
    case 7:
        if (Printer()) {
            // The printer receives the bare file name and the whole text.
            Printer()(ExtractFileName(EditorCurrentFileName()), MainText->toPlainText().toStdString());
        } else {
            ShowError("Printing is not available in this program.");
        }
        break;
    case 9:
        close();
        break;
    case 116:
        SaveAs();
        break;
    case 134:
        OpenFile();
        break;
    case 135:
        Keyboard->setVisible(!Keyboard->isVisible());
        break;
    default:
        break;
    }
}

void EditorForm::SaveAs() {
    QFileDialog dialog(this, "Save as", QString::fromStdString(EditorCurrentFileName()));
    dialog.setObjectName("SaveTextFileDialog1");
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setOption(QFileDialog::DontUseNativeDialog);  // the encoding list needs Qt's own dialog
    dialog.selectFile(QString::fromStdString(EditorCurrentFileName()));
    auto* encodings = new QComboBox(&dialog);
    encodings->setObjectName("Encoding");
    for (const std::string& name : et::EncodingNames()) encodings->addItem(QString::fromStdString(name));
    const std::vector<std::string> names = et::EncodingNames();
    // Selects the entry whose encoding matches the current one; if several names map to it, the
    // last one wins.
    for (size_t i = 0; i < names.size(); ++i) {
        if (et::EncodingFromName(names[i]) == saveEncoding_) encodings->setCurrentIndex(int(i));
    }
    if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout())) {
        const int row = grid->rowCount();
        grid->addWidget(new QLabel("Encoding:", &dialog), row, 0);
        grid->addWidget(encodings, row, 1);
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
    // The chosen encoding is set before SaveFile, which may still switch it to UTF-8 when
    // Windows-1252 cannot hold the text.
    SetSaveEncoding(encodings->currentText().toStdString());
    SaveFile(dialog.selectedFiles().first().toStdString());
}

void EditorForm::OpenFile() {
    // The dialog opens in the current file's folder. Cancelling changes nothing.
    const QString chosen = QFileDialog::getOpenFileName(
        this, "Open", QFileInfo(QString::fromStdString(EditorCurrentFileName())).absolutePath(),
        "Text files (*.txt *.log *.csv *.xml *.sql *.ini);;All files (*)");
    if (chosen.isEmpty()) return;
    EditorCurrentFileName() = chosen.toStdString();
    // A new file starts a fresh search and a new baseline, and the header shows the full path
    // chosen.
    find_ = et::FindState{};
    LoadFile(EditorCurrentFileName());
    textAsLoaded_ = MainText->toPlainText();
    HeaderLabel->setText(chosen);
}

}  // namespace dalmoset
