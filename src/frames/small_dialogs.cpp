/*
 * The program's own modal dialogs and the settings they keep. YesNoQuestion fills a YesNoForm from
 * globals that are read when it shows: YesNoCentre places it, YesNoWarningStyle colours it for one
 * showing, and YesNoTimedAnswer starts a countdown that clicks the current answer. InputTextEx
 * runs an InputForm with a sorted history under InputStr, stores accepted non-secret input, and
 * updates LastInput and InputIsNumeric. StoredLinesForm edits a numbered list of stored strings
 * under a key prefix and writes it back on close.
 */
#include "small_dialogs.h"

#include <QApplication>
#include <QCompleter>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScreen>
#include <QVBoxLayout>
#include <vector>

#include "frame_env.h"
#include "frame_geometry.h"
#include "settings_store.h"
#include "translation.h"

namespace dalmoset {

// Read by the next FormShow and then reset, so the red warning look lasts for one question only.
bool YesNoWarningStyle = false;
// Starts the countdown on the next showing; YesNoQuestion clears it after exec.
bool YesNoTimedAnswer = false;
QPoint YesNoCentre;
std::string LastInput;
bool InputIsNumeric = true;

namespace {

// Sets both the WindowText and Text roles, so it works for labels and line edits alike.
void SetTextColour(QWidget* widget, const QColor& colour) {
    QPalette pal = widget->palette();
    pal.setColor(QPalette::WindowText, colour);
    pal.setColor(QPalette::Text, colour);
    widget->setPalette(pal);
}

}  // namespace

// ---------------------------------------------------------------- yes/no question

YesNoForm::YesNoForm(QWidget* parent) : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint) {
    setObjectName("JaNeiForm");
    setFont(FontInPixels("Segoe UI Light", 16, true));
    setAutoFillBackground(true);
    resize(812, 267);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(3, 3, 3, 3);
    layout->setSpacing(0);
    ContentPanel = new Panel("Panel1", this);
    layout->addWidget(ContentPanel, 1);
    CountdownBar = new QProgressBar(this);
    CountdownBar->setObjectName("ProgressBar1");
    CountdownBar->setFixedHeight(12);
    CountdownBar->setTextVisible(false);
    // The countdown runs from 0 to 100 in ticks of 100 ms, so a timed question answers itself
    // after about ten seconds.
    CountdownBar->setRange(0, 100);
    CountdownBar->hide();
    layout->addWidget(CountdownBar);

    QuestionLabel = new QLabel(ContentPanel);
    QuestionLabel->setObjectName("Label1");
    QuestionLabel->setAlignment(Qt::AlignCenter);
    QuestionLabel->setWordWrap(true);
    QuestionLabel->setFont(FontInPixels("Segoe UI", 19));
    YesButton = new QPushButton("Ja", ContentPanel);
    YesButton->setObjectName("JaKnapp");
    NoButton = new QPushButton("Nei", ContentPanel);
    NoButton->setObjectName("NeiKnapp");
    for (QPushButton* b : {YesButton, NoButton}) {
        b->setFixedSize(201, 65);
        b->setAutoDefault(true);
        b->setCursor(Qt::PointingHandCursor);
    }
    // Yes is the default button, but FormShow moves focus to the button of the starting answer.
    YesButton->setDefault(true);
    connect(YesButton, &QPushButton::clicked, this, [this] { YesClick(); });
    connect(NoButton, &QPushButton::clicked, this, [this] { NoClick(); });

    CountdownTimer = new QTimer(this);
    CountdownTimer->setInterval(100);
    connect(CountdownTimer, &QTimer::timeout, this, [this] { CountdownTick(); });
}

// On every resize, including the widening that YesNoQuestion does, the label stays across the
// panel and the buttons stay 90 pixels apart, centred on the dialog.
void YesNoForm::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    QuestionLabel->setGeometry(10, 30, ContentPanel->width() - 20, 75);
    YesButton->move(width() / 2 - YesButton->width() - 45, 128);
    NoButton->move(width() / 2 + 45, 128);
}

void YesNoForm::showEvent(QShowEvent* event) {
    FormShow();
    QDialog::showEvent(event);
}

void YesNoForm::FormShow() {
    YesButton->setText("&Yes");
    NoButton->setText("&No");
    QPalette pal = palette();
    pal.setColor(QPalette::Window, DesktopColourOf(DesktopColour::Frame));
    setPalette(pal);
    if (YesNoWarningStyle) {
        ContentPanel->setColour(QColor(255, 0, 0));
        SetTextColour(QuestionLabel, Qt::white);
    } else {
        ContentPanel->setColour(DesktopColourOf(DesktopColour::Message));
        SetTextColour(QuestionLabel, Qt::black);
    }
    YesNoWarningStyle = false;
    YesButton->move(width() / 2 - YesButton->width() - 45, 128);
    NoButton->move(width() / 2 + 45, 128);
    // Focus follows the starting answer, so a keypress on the focused button picks that answer.
    if (Answer) YesButton->setFocus();
    else NoButton->setFocus();
    // The window is already as wide as its question; only the place is worked out here.
    const QRect place = QuestionRect(YesNoCentre, size(), 0, CurrentScreens().virtualDesktop());
    move(place.topLeft());
    CountdownBar->setValue(0);
    if (YesNoTimedAnswer) CountdownTimer->start();
    // The bar is visible only while the countdown runs.
    CountdownBar->setVisible(CountdownTimer->isActive());
}

void YesNoForm::keyPressEvent(QKeyEvent* event) {
    // Escape alone answers No through NoClick; with a modifier, the key goes to the base handler.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        NoClick();
        return;
    }
    QDialog::keyPressEvent(event);
}

void YesNoForm::YesClick() {
    Answer = true;
    accept();
}

void YesNoForm::NoClick() {
    Answer = false;
    reject();
}

// Every way of closing ends here, so the timer stops whether a button, Escape or the countdown
// closed the form.
void YesNoForm::done(int result) {
    CountdownTimer->stop();
    QDialog::done(result);
}

// Each tick adds 1 to the bar. At 100 it clicks the button of the current answer, taking the same
// path as a click by the user.
void YesNoForm::CountdownTick() {
    CountdownBar->setValue(CountdownBar->value() + 1);
    CountdownBar->repaint();
    if (CountdownBar->value() >= 100) {
        CountdownTimer->stop();
        if (Answer) YesButton->click();
        else NoButton->click();
    }
}

// Centres the question over the active window, or over the whole virtual desktop when no window is
// active. For example, a window at 100,100 of 800x600 gives a centre of 500,400.
bool YesNoQuestion(const std::string& question, bool defaultYes) {
    if (QWidget* active = QApplication::activeWindow()) {
        const QRect r = active->frameGeometry();
        YesNoCentre = QPoint(r.left() + r.width() / 2, r.top() + r.height() / 2);
    } else {
        const QRect d = CurrentScreens().virtualDesktop();
        YesNoCentre = QPoint(d.left() + d.width() / 2, d.top() + d.height() / 2);
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    YesNoForm form;
    QApplication::restoreOverrideCursor();
    form.Answer = defaultYes;
    const QString text = QString::fromStdString(question);
    form.QuestionLabel->setText(text);
    // The form widens to the question's width in its font plus 50 pixels, and never narrows below
    // its built width of 812.
    const int needed = QFontMetrics(form.font()).horizontalAdvance(text) + 50;
    if (form.width() < needed) form.resize(needed, form.height());
    form.exec();
    const bool answer = form.Answer;
    // The timed flag is cleared after every question, whether or not the countdown ran.
    YesNoTimedAnswer = false;
    return answer;
}

// ---------------------------------------------------------------- one-line input

InputForm::InputForm(QWidget* parent) : DialogForm("InputForm", QSize(703, 168), parent) {
    QFont f = font();
    f.setPixelSize(19);
    setFont(f);
    HeaderLabel->setText("Input:");
    auto* layout = new QVBoxLayout(Body);
    layout->setContentsMargins(0, 0, 0, 0);
    ContentPanel = new Panel("Panel1", Body);
    ContentPanel->setAutoFillBackground(false);
    layout->addWidget(ContentPanel);
    InputEdit = new QComboBox(ContentPanel);
    InputEdit->setObjectName("Edit1");
    InputEdit->setEditable(true);
    InputEdit->setInsertPolicy(QComboBox::NoInsert);
    InputEdit->setFont(FontInPixels("Segoe UI Light", 19));
    OkButton = new QPushButton("O&k", ContentPanel);
    OkButton->setObjectName("BitBtn1");
    OkButton->setFixedSize(71, 34);
    OkButton->setDefault(true);
    connect(OkButton, &QPushButton::clicked, this, &QDialog::accept);
    auto* row = new QHBoxLayout(ContentPanel);
    row->setContentsMargins(30, 20, 30, 20);
    row->setSpacing(12);
    InputEdit->setMinimumHeight(34);
    row->addWidget(InputEdit, 1, Qt::AlignTop);
    row->addWidget(OkButton, 0, Qt::AlignTop);
}

void InputForm::showEvent(QShowEvent* event) {
    DialogForm::showEvent(event);
    // Filling the list would replace the text; keep what the caller put in the field.
    const QString text = InputEdit->currentText();
    std::vector<std::string> history;
    LoadHistoryList("InputStr", history);
    InputEdit->clear();
    QStringList items;
    for (const std::string& h : history) items << QString::fromStdString(h);
    // History entries are sorted alphabetically, not by age.
    items.sort();
    InputEdit->addItems(items);
    // No entry is selected, then the saved text is restored and selected, so typing replaces it.
    InputEdit->setCurrentIndex(-1);
    InputEdit->setEditText(text);
    InputEdit->lineEdit()->selectAll();
    InputEdit->setFocus();
}

// A prompt counts as secret when it contains either of two words, in any case, or when it equals
// one of two exact prompts.
bool IsSecretPrompt(const std::string& prompt) {
    const QString upper = QString::fromStdString(prompt).toUpper();
    return upper.contains("PASSORD") || upper.contains("PASSWORD") || prompt == "Skann/les inn kort" ||
           prompt == "Kortkode:";
}

// Only digits, comma, minus and point are accepted. An empty string passes, so a cancelled input
// counts as numeric.
bool LooksNumeric(const std::string& text) {
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || c == ',' || c == '-' || c == '.')) return false;
    }
    return true;
}

// Returns whether the user accepted; on a cancel, result is left empty.
bool InputTextEx(const std::string& prompt, const std::string& defaultText, bool secretIn, std::string& result) {
    InputForm form;
    const bool secret = secretIn || IsSecretPrompt(prompt);
    std::string initial = defaultText;
    if (initial.empty() && !secret) initial = ReadString("LastInputStr");
    const QString qprompt = QString::fromStdString(prompt);
    // One exact prompt makes the form as wide as the primary screen at x 0, another gets 300
    // pixels, and every other prompt gets 600.
    if (prompt == "Perform SQL:") {
        form.setGeometry(0, form.y(), CurrentScreens().primary().width(), form.height());
    } else {
        form.resize(prompt == "Tal" ? 300 : 600, form.height());
    }
    form.HeaderLabel->setText(qprompt);
    // Then the form widens further if needed, to fit the header text plus twice the width of the
    // close image.
    const int needed = 2 * form.CloseImage->width() + QFontMetrics(form.HeaderLabel->font()).horizontalAdvance(qprompt);
    if (form.width() < needed) form.resize(needed, form.height());
    // BLANK is checked after the stored text is read, so either source can ask for an empty field.
    if (initial == "BLANK") initial.clear();
    form.InputEdit->setEditText(QString::fromStdString(initial));
    if (secret) {
        // Nothing typed may be read off the screen or copied out of the field, and the history
        // must not complete into a field the user cannot see.
        QLineEdit* line = form.InputEdit->lineEdit();
        line->setEchoMode(QLineEdit::Password);
        line->setCompleter(nullptr);
        QPalette pal = line->palette();
        pal.setColor(QPalette::Text, Qt::white);
        pal.setColor(QPalette::Base, Qt::white);
        line->setPalette(pal);
    } else {
        SetTextColour(form.InputEdit->lineEdit(), Qt::black);
    }
    const bool accepted = form.exec() == QDialog::Accepted;
    result.clear();
    if (accepted) {
        result = form.InputEdit->currentText().toStdString();
        // Secret input is never stored: LastInput, the stored last input and the history keep
        // their old values.
        if (!secret) {
            LastInput = result;
            WriteString("LastInputStr", result);
            AddToHistoryList("InputStr", result);
        }
    } else {
        // A cancel clears LastInput, whether the input was secret or not.
        LastInput.clear();
    }
    // After an accepted secret input, this tests the LastInput left from before, since that input
    // did not update it.
    InputIsNumeric = LooksNumeric(LastInput);
    return accepted;
}

// Gives the accepted text, or an empty string on cancel, with no way to tell the two apart.
std::string InputText(const std::string& prompt, const std::string& defaultText) {
    std::string result;
    InputTextEx(prompt, defaultText, false, result);
    return result;
}

// ---------------------------------------------------------------- stored line lists

StoredLinesForm::StoredLinesForm(QWidget* parent) : DialogForm("RegTextForm", QSize(603, 324), parent) {
    HeaderLabel->setText(Tr("RegTextForm", "Edit text lines").q());
    auto* layout = new QVBoxLayout(Body);
    layout->setContentsMargins(10, 0, 10, 10);
    LinesEdit = new QPlainTextEdit(Body);
    LinesEdit->setObjectName("Memo1");
    layout->addWidget(LinesEdit);
}

// The list is reloaded on every show, so KeyPrefix must be set before the form is shown.
void StoredLinesForm::showEvent(QShowEvent* event) {
    DialogForm::showEvent(event);
    HeaderLabel->setText(Tr("RegTextForm", "Edit text lines").q());
    LinesEdit->clear();
    // Stored like a history list: the same numbered keys, empty ones left out.
    std::vector<std::string> values;
    LoadHistoryList(KeyPrefix.toStdString(), values);
    QStringList lines;
    for (const std::string& value : values) lines << QString::fromStdString(value);
    LinesEdit->setPlainText(lines.join('\n'));
}

void StoredLinesForm::FormClose() {
    DialogForm::FormClose();
    const QStringList lines = LinesEdit->toPlainText().split('\n');
    // Writes exactly kStoredLineCount keys: the prefix plus 0, 1 and so on. Lines beyond that
    // count are dropped, and missing ones are written empty.
    for (int i = 0; i < kStoredLineCount; ++i) {
        const QString value = lines.size() > i ? lines[i] : QString();
        WriteString(KeyPrefix.toStdString() + std::to_string(i), value.toStdString());
    }
}

void EditStoredLines(const std::string& prefix) {
    StoredLinesForm form;
    form.KeyPrefix = QString::fromStdString(prefix);
    form.exec();
}

void ClearStoredLines(const std::string& prefix) {
    // Empties the same numbered keys that the form writes, without opening it.
    for (int i = 0; i < kStoredLineCount; ++i) WriteString(prefix + std::to_string(i), "");
}

}  // namespace dalmoset
