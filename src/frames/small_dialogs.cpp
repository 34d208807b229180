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

namespace dalmoset {

bool JaNeiWarningStyle = false;
bool JaNeiTimedAnswer = false;
QPoint JaNeiCentre;
std::string LastInput;
bool InputIsNumeric = true;

namespace {

void SetTextColour(QWidget* widget, const QColor& colour) {
    QPalette pal = widget->palette();
    pal.setColor(QPalette::WindowText, colour);
    pal.setColor(QPalette::Text, colour);
    widget->setPalette(pal);
}

}  // namespace

// ---------------------------------------------------------------- yes/no question

JaNeiForm::JaNeiForm(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint) {
    setObjectName("JaNeiForm");
    setFont(FontInPixels("Segoe UI Light", 16, true));
    setAutoFillBackground(true);
    resize(812, 267);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(3, 3, 3, 3);
    layout->setSpacing(0);
    Panel1 = new Panel("Panel1", this);
    layout->addWidget(Panel1, 1);
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName("ProgressBar1");
    ProgressBar1->setFixedHeight(12);
    ProgressBar1->setTextVisible(false);
    ProgressBar1->setRange(0, 100);
    ProgressBar1->hide();
    layout->addWidget(ProgressBar1);

    Label1 = new QLabel(Panel1);
    Label1->setObjectName("Label1");
    Label1->setAlignment(Qt::AlignCenter);
    Label1->setWordWrap(true);
    Label1->setFont(FontInPixels("Segoe UI", 19));
    JaKnapp = new QPushButton("Ja", Panel1);
    JaKnapp->setObjectName("JaKnapp");
    NeiKnapp = new QPushButton("Nei", Panel1);
    NeiKnapp->setObjectName("NeiKnapp");
    for (QPushButton* b : {JaKnapp, NeiKnapp}) {
        b->setFixedSize(201, 65);
        b->setAutoDefault(true);
        b->setCursor(Qt::PointingHandCursor);
    }
    JaKnapp->setDefault(true);
    connect(JaKnapp, &QPushButton::clicked, this, [this] { JaKnappClick(); });
    connect(NeiKnapp, &QPushButton::clicked, this, [this] { NeiKnappClick(); });

    Timer1 = new QTimer(this);
    Timer1->setInterval(100);
    connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
}

void JaNeiForm::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    Label1->setGeometry(10, 30, Panel1->width() - 20, 75);
    JaKnapp->move(width() / 2 - JaKnapp->width() - 45, 128);
    NeiKnapp->move(width() / 2 + 45, 128);
}

void JaNeiForm::showEvent(QShowEvent* event) {
    FormShow();
    QDialog::showEvent(event);
}

void JaNeiForm::FormShow() {
    JaKnapp->setText("&Yes");
    NeiKnapp->setText("&No");
    QPalette pal = palette();
    pal.setColor(QPalette::Window, DesktopColourOf(DesktopColour::Frame));
    setPalette(pal);
    if (JaNeiWarningStyle) {
        Panel1->setColour(QColor(255, 0, 0));
        SetTextColour(Label1, Qt::white);
    } else {
        Panel1->setColour(DesktopColourOf(DesktopColour::Message));
        SetTextColour(Label1, Qt::black);
    }
    JaNeiWarningStyle = false;
    JaKnapp->move(width() / 2 - JaKnapp->width() - 45, 128);
    NeiKnapp->move(width() / 2 + 45, 128);
    if (InnBo) JaKnapp->setFocus();
    else NeiKnapp->setFocus();
    // The window is already as wide as its question; only the place is worked out here.
    const QRect place = QuestionRect(JaNeiCentre, size(), 0, CurrentScreens().virtualDesktop());
    move(place.topLeft());
    ProgressBar1->setValue(0);
    if (JaNeiTimedAnswer) Timer1->start();
    ProgressBar1->setVisible(Timer1->isActive());
}

void JaNeiForm::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        NeiKnappClick();
        return;
    }
    QDialog::keyPressEvent(event);
}

void JaNeiForm::JaKnappClick() {
    InnBo = true;
    accept();
}

void JaNeiForm::NeiKnappClick() {
    InnBo = false;
    reject();
}

void JaNeiForm::done(int result) {
    Timer1->stop();
    QDialog::done(result);
}

void JaNeiForm::Timer1Timer() {
    ProgressBar1->setValue(ProgressBar1->value() + 1);
    ProgressBar1->repaint();
    if (ProgressBar1->value() >= 100) {
        Timer1->stop();
        if (InnBo) JaKnapp->click();
        else NeiKnapp->click();
    }
}

bool JaNeiQuestion(const std::string& question, bool defaultYes) {
    if (QWidget* active = QApplication::activeWindow()) {
        const QRect r = active->frameGeometry();
        JaNeiCentre = QPoint(r.left() + r.width() / 2, r.top() + r.height() / 2);
    } else {
        const QRect d = CurrentScreens().virtualDesktop();
        JaNeiCentre = QPoint(d.left() + d.width() / 2, d.top() + d.height() / 2);
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    JaNeiForm form;
    QApplication::restoreOverrideCursor();
    form.InnBo = defaultYes;
    const QString text = QString::fromStdString(question);
    form.Label1->setText(text);
    const int needed = QFontMetrics(form.font()).horizontalAdvance(text) + 50;
    if (form.width() < needed) form.resize(needed, form.height());
    form.exec();
    const bool answer = form.InnBo;
    JaNeiTimedAnswer = false;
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
    Panel1 = new Panel("Panel1", Body);
    Panel1->setAutoFillBackground(false);
    layout->addWidget(Panel1);
    Edit1 = new QComboBox(Panel1);
    Edit1->setObjectName("Edit1");
    Edit1->setEditable(true);
    Edit1->setInsertPolicy(QComboBox::NoInsert);
    Edit1->setFont(FontInPixels("Segoe UI Light", 19));
    BitBtn1 = new QPushButton("O&k", Panel1);
    BitBtn1->setObjectName("BitBtn1");
    BitBtn1->setFixedSize(71, 34);
    BitBtn1->setDefault(true);
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::accept);
    auto* row = new QHBoxLayout(Panel1);
    row->setContentsMargins(30, 20, 30, 20);
    row->setSpacing(12);
    Edit1->setMinimumHeight(34);
    row->addWidget(Edit1, 1, Qt::AlignTop);
    row->addWidget(BitBtn1, 0, Qt::AlignTop);
}

void InputForm::showEvent(QShowEvent* event) {
    DialogForm::showEvent(event);
    // Filling the list would replace the text; keep what the caller put in the field.
    const QString text = Edit1->currentText();
    std::vector<std::string> history;
    LoadHistoryList("InputStr", history);
    Edit1->clear();
    QStringList items;
    for (const std::string& h : history) items << QString::fromStdString(h);
    items.sort();
    Edit1->addItems(items);
    Edit1->setCurrentIndex(-1);
    Edit1->setEditText(text);
    Edit1->lineEdit()->selectAll();
    Edit1->setFocus();
}

bool IsSecretPrompt(const std::string& prompt) {
    const QString upper = QString::fromStdString(prompt).toUpper();
    return upper.contains("PASSORD") || upper.contains("PASSWORD") ||
           prompt == "Skann/les inn kort" || prompt == "Kortkode:";
}

bool LooksNumeric(const std::string& text) {
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || c == ',' || c == '-' || c == '.')) return false;
    }
    return true;
}

bool InputTextEx(const std::string& prompt, const std::string& defaultText, bool secretIn,
                 std::string& result) {
    InputForm form;
    const bool secret = secretIn || IsSecretPrompt(prompt);
    std::string initial = defaultText;
    if (initial.empty() && !secret) initial = ReadString("LastInputStr");
    const QString qprompt = QString::fromStdString(prompt);
    if (prompt == "Perform SQL:") {
        form.setGeometry(0, form.y(), CurrentScreens().primary().width(), form.height());
    } else {
        form.resize(prompt == "Tal" ? 300 : 600, form.height());
    }
    form.HeaderLabel->setText(qprompt);
    const int needed = 2 * form.CloseImage->width() +
                       QFontMetrics(form.HeaderLabel->font()).horizontalAdvance(qprompt);
    if (form.width() < needed) form.resize(needed, form.height());
    if (initial == "BLANK") initial.clear();
    form.Edit1->setEditText(QString::fromStdString(initial));
    if (secret) {
        // Nothing typed may be read off the screen or copied out of the field, and the history
        // must not complete into a field the user cannot see.
        QLineEdit* line = form.Edit1->lineEdit();
        line->setEchoMode(QLineEdit::Password);
        line->setCompleter(nullptr);
        QPalette pal = line->palette();
        pal.setColor(QPalette::Text, Qt::white);
        pal.setColor(QPalette::Base, Qt::white);
        line->setPalette(pal);
    } else {
        SetTextColour(form.Edit1->lineEdit(), Qt::black);
    }
    const bool accepted = form.exec() == QDialog::Accepted;
    result.clear();
    if (accepted) {
        result = form.Edit1->currentText().toStdString();
        if (!secret) {
            LastInput = result;
            WriteString("LastInputStr", result);
            AddToHistoryList("InputStr", result);
        }
    } else {
        LastInput.clear();
    }
    InputIsNumeric = LooksNumeric(LastInput);
    return accepted;
}

std::string InputText(const std::string& prompt, const std::string& defaultText) {
    std::string result;
    InputTextEx(prompt, defaultText, false, result);
    return result;
}

// ---------------------------------------------------------------- stored line lists

RegTextForm::RegTextForm(QWidget* parent) : DialogForm("RegTextForm", QSize(603, 324), parent) {
    HeaderLabel->setText("Rediger linjer");
    auto* layout = new QVBoxLayout(Body);
    layout->setContentsMargins(10, 0, 10, 10);
    Memo1 = new QPlainTextEdit(Body);
    Memo1->setObjectName("Memo1");
    layout->addWidget(Memo1);
}

void RegTextForm::showEvent(QShowEvent* event) {
    DialogForm::showEvent(event);
    HeaderLabel->setText("Edit text lines");
    Memo1->clear();
    // Stored like a history list: the same numbered keys, empty ones left out.
    std::vector<std::string> values;
    LoadHistoryList(RegName.toStdString(), values);
    QStringList lines;
    for (const std::string& value : values) lines << QString::fromStdString(value);
    Memo1->setPlainText(lines.join('\n'));
}

void RegTextForm::FormClose() {
    DialogForm::FormClose();
    const QStringList lines = Memo1->toPlainText().split('\n');
    for (int i = 0; i < kRegLineCount; ++i) {
        const QString value = lines.size() > i ? lines[i] : QString();
        WriteString(RegName.toStdString() + std::to_string(i), value.toStdString());
    }
}

void EditRegLines(const std::string& prefix) {
    RegTextForm form;
    form.RegName = QString::fromStdString(prefix);
    form.exec();
}

void ClearRegLines(const std::string& prefix) {
    for (int i = 0; i < kRegLineCount; ++i) WriteString(prefix + std::to_string(i), "");
}

}  // namespace dalmoset
