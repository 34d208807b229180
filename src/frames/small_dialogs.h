// The three small modal dialogs of the program: the yes/no question, the one-line text input
// with its remembered history, and the editor of a stored list of text lines. Each is reached
// through one function that creates the window, shows it, collects the answer and frees it.
#pragma once

#include <QComboBox>
#include <QDialog>
#include <QPlainTextEdit>
#include <QPoint>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <string>

#include "dialog_form.h"

namespace dalmoset {

// ---- yes/no question ----

// Program-wide options of the next question; both go off again after every question.
extern bool YesNoWarningStyle;  // red panel, white question
extern bool YesNoTimedAnswer;   // the default answer gives itself after 10 seconds
// The point the next question window is centred on.
extern QPoint YesNoCentre;

class YesNoForm : public QDialog {
    Q_OBJECT
public:
    explicit YesNoForm(QWidget* parent = nullptr);

    Panel* ContentPanel = nullptr;
    QLabel* QuestionLabel = nullptr;
    QPushButton* YesButton = nullptr;
    QPushButton* NoButton = nullptr;
    QProgressBar* CountdownBar = nullptr;
    QTimer* CountdownTimer = nullptr;
    // The answer being built; yes = true.
    bool Answer = false;

    void YesClick();
    void NoClick();

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void done(int result) override;

private:
    void FormShow();
    void CountdownTick();
};

// Asks the question; returns the answer (yes = true). Esc answers no; closing the window in any
// other way gives the default.
bool YesNoQuestion(const std::string& question, bool defaultYes);

// ---- one-line input ----

// The last accepted non-secret input (empty after a cancel) and whether it looks like a number.
extern std::string LastInput;
extern bool InputIsNumeric;

class InputForm : public DialogForm {
    Q_OBJECT
public:
    explicit InputForm(QWidget* parent = nullptr);
    Panel* ContentPanel = nullptr;
    QComboBox* InputEdit = nullptr;
    QPushButton* OkButton = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
};

// True for prompts whose answer must not be seen or stored (passwords, card codes).
bool IsSecretPrompt(const std::string& prompt);
// True when every character is a digit, a comma, a minus sign or a full stop (also when empty).
bool LooksNumeric(const std::string& text);

// Asks for one line; returns it, or empty when cancelled. A default of "BLANK" starts with an
// empty field; an empty default shows the last accepted input.
std::string InputText(const std::string& prompt, const std::string& defaultText);
// The same, telling a cancel apart from an empty answer; `secret` forces a hidden input.
bool InputTextEx(const std::string& prompt, const std::string& defaultText, bool secret, std::string& result);

// ---- stored line lists ----

class StoredLinesForm : public DialogForm {
    Q_OBJECT
public:
    explicit StoredLinesForm(QWidget* parent = nullptr);
    QPlainTextEdit* LinesEdit = nullptr;
    // Key prefix of the list being edited.
    QString KeyPrefix;

protected:
    void showEvent(QShowEvent* event) override;
    void FormClose() override;
};

inline constexpr int kStoredLineCount = 21;

void EditStoredLines(const std::string& prefix);
void ClearStoredLines(const std::string& prefix);

}  // namespace dalmoset
