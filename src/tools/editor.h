// The plain-text editor window: one file at a time, with the whole-text repair commands of its
// context menu. The program shows its own log in it.
#pragma once

#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSlider>
#include <QSplitter>
#include <functional>
#include <string>

#include "dialog_sizeable_form.h"
#include "editor_text.h"

namespace dalmoset {

// Opens the editor (created on first use, then reused) on a file and returns at once. An empty
// name reopens the file of the last session ("EditorFileName").
void ShowEditor(const std::string& fileName);

class EditorForm;
// The editor window while one exists.
EditorForm* CurrentEditorForm();

// The program-wide current file name of the editor; "nyfil.txt" at start.
std::string& EditorCurrentFileName();

// The side menu the header's menu picture opens (title "Editor", codes "P-116-134-135"); it
// answers the tag of the chosen row, 0 for none. Until the program installs its menu panel, a
// plain drop-down with the same rows answers.
using EditorMenuPanel = std::function<int(QWidget* owner, const std::string& title, const std::string& codes)>;
void SetEditorMenuPanel(EditorMenuPanel panel);
// Printing of the editor's text (menu answer 7): gets the job name (the file name without its
// folder) and the text. Installed by the printing code.
using EditorPrinter = std::function<void(const std::string& jobName, const std::string& text)>;
void SetEditorPrinter(EditorPrinter printer);

// A simple on-screen keyboard that types into the text field that had the focus last.
class ScreenKeyboard : public QWidget {
    Q_OBJECT
public:
    explicit ScreenKeyboard(QWidget* parent = nullptr);
    void SetTarget(QPlainTextEdit* target) { target_ = target; }

private:
    void Press(const QString& key);
    QPlainTextEdit* target_ = nullptr;
    bool shift_ = false;
};

class EditorForm : public DialogSizeableForm {
    Q_OBJECT
public:
    explicit EditorForm(QWidget* parent = nullptr);

    QLabel* CountLine = nullptr;
    QWidget* EditorPanel = nullptr;
    QSlider* OpacitySlider = nullptr;
    QSplitter* TextSplitter = nullptr;
    QPlainTextEdit* MainText = nullptr;
    QPlainTextEdit* SecondText = nullptr;
    ScreenKeyboard* Keyboard = nullptr;
    QMenu* CommandMenu = nullptr;

    // Line of the last hit and text of the last search.
    int LastFindIndex() const { return find_.LastFindIndex; }
    const std::string& LastFindStr() const { return find_.LastFindStr; }

    // Writes MainText to the file in the encoding last chosen in the save dialog.
    bool SaveFile(const std::string& fileName);
    // The save dialog's last choice ("ANSI", "ASCII", "Unicode", "Big Endian Unicode", "UTF-8").
    void SetSaveEncoding(const std::string& name) { saveEncoding_ = editortext::EncodingFromName(name); }

    // Loads the current file (the showing step); used again when a shown editor gets a new file.
    void FormShow();
    // The answers of the menu panel: 7 print, 9 close, 116 save as, 134 open, 135 keyboard.
    void HandleMenuAnswer(int answer);

    // The commands of the context menu (also reachable through CommandMenu's actions, whose
    // object names are the menu items' names).
    void SearchClick();
    void FindNextClick();
    void ConvertCharactersClick();
    void RemoveSemicolonsClick();
    void ToggleSecondTextClick();
    void FontClick();

protected:
    void FormClose() override;
    void WhiteMenuImageClick() override;
    void showEvent(QShowEvent* event) override;

private:
    QAction* AddCommand(const char* name, const QString& caption, const QKeySequence& shortcut,
                        std::function<void()> run);
    void ApplyToLines(const std::function<void(editortext::Lines&)>& change);
    void ApplyPerLine(std::string (*command)(const std::string&));
    editortext::Lines MemoLines() const;
    void MarkLine(int line);
    void LoadFile(const std::string& fileName);
    void SaveAs();
    void OpenFile();
    void ShowError(const std::string& text);

    editortext::FindState find_;
    editortext::Encoding saveEncoding_ = editortext::Encoding::System;
    std::string lineEnd_ = "\n";
    QString textAsLoaded_;  // as last loaded or saved: closing asks only when the text differs
    bool shownOnce_ = false;
};

}  // namespace dalmoset
