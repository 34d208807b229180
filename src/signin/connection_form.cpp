#include "connection_form.h"

#include <QApplication>
#include <QPainter>
#include <QPixmap>
#include <QVBoxLayout>

#include "frame_env.h"
#include "translation.h"

namespace dalmoset {

namespace {

// A small cat face, drawn rather than shipped as a picture.
QPixmap CatPicture() {
    QPixmap pixmap(105, 65);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor green(46, 139, 87);
    p.setBrush(green);
    p.setPen(Qt::NoPen);
    p.drawEllipse(QRect(30, 12, 45, 45));
    QPolygon left{{34, 24}, {38, 2}, {52, 14}};
    QPolygon right{{71, 24}, {67, 2}, {53, 14}};
    p.drawPolygon(left);
    p.drawPolygon(right);
    p.setBrush(Qt::white);
    p.drawEllipse(QRect(40, 28, 8, 10));
    p.drawEllipse(QRect(57, 28, 8, 10));
    p.setPen(QPen(Qt::white, 1.5));
    p.drawLine(30, 44, 46, 42);
    p.drawLine(59, 42, 75, 44);
    return pixmap;
}

class ConnectionFormView : public ConnectionWindowView {
public:
    ConnectionFormView() : form_(new ConnectionForm()) {}
    ~ConnectionFormView() override { delete form_; }
    void Present() override {
        form_->show();
        form_->raise();
        QApplication::processEvents();
    }
    void ShowStatusText(const std::string& text, bool) override { form_->SetStatus(QString::fromStdString(text)); }
    void Dismiss() override {
        if (form_->isVisible()) form_->hide();
    }

private:
    ConnectionForm* form_;
};

}  // namespace

// "SQLform" stays the name of the stored placement and of the widget, as the suite knows them.
ConnectionForm::ConnectionForm(QWidget* parent) : DialogForm("SQLform", QSize(537, 278), parent) {
    setObjectName("SQLform");
    QFont font = this->font();
    font.setPixelSize(19);
    setFont(font);
    HeaderLabel->setText(QString());

    auto* layout = new QVBoxLayout(Body);
    layout->setContentsMargins(24, 8, 10, 8);
    GreenCat = new QLabel(Body);
    GreenCat->setObjectName("GreenCat");
    GreenCat->setFixedSize(105, 65);
    GreenCat->setPixmap(CatPicture());
    layout->addWidget(GreenCat, 0, Qt::AlignHCenter);

    MessageLabel = new QLabel(Tr("ConnectionForm", "Connecting to Pelkmar, please wait .....").q(), Body);
    MessageLabel->setObjectName("MessageLabel");
    MessageLabel->setAlignment(Qt::AlignCenter);
    MessageLabel->setWordWrap(true);
    MessageLabel->setMinimumSize(503, 73);
    QFont labelFont("Segoe UI Light");
    labelFont.setPixelSize(16);
    MessageLabel->setFont(labelFont);
    MessageLabel->setStyleSheet("color: navy;");
    layout->addWidget(MessageLabel, 1);
}

void ConnectionForm::SetStatus(const QString& text) {
    MessageLabel->setText(text);
    // The directory calls block the loop: paint now so the status is seen during them.
    MessageLabel->repaint();
    repaint();
}

void ConnectionForm::FormClose() {
    DialogForm::FormClose();
    // A close by the user disconnects the directory; a close by the directory code already did.
    ConnectionWindowClosed();
}

void InstallConnectionWindow() {
    SetConnectionWindowFactory([] { return std::make_unique<ConnectionFormView>(); });
}

}  // namespace dalmoset
