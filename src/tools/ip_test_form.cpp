/*
 * Tests whether a TCP connection to a host and port can be opened, and shows the progress in one
 * shared frameless window. TestConnection fetches that window through FormSlot, creating it if
 * needed, and puts it in its checking state. It then blocks in CanConnect, which runs a local
 * event loop until the socket connects, reports an error or the kConnectTimeoutMs timer runs out.
 * If the test fails and reporting is asked for, the window turns red and shows its OK button,
 * whose OkClick restores the blue and closes it; otherwise the window closes at once.
 */
#include "ip_test_form.h"

#include <QApplication>
#include <QEventLoop>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <QVBoxLayout>

#include "platform.h"
#include "tool_windows.h"
#include "translation.h"

namespace dalmoset {

namespace {

const QColor kLightBlue(192, 192, 240);
const QColor kLightRed(240, 160, 160);

// A guarded pointer: the window may go with a modal owner it was lent to.
QPointer<IPTestForm>& FormSlot() {
    static QPointer<IPTestForm> form;
    return form;
}

// Connects and disconnects, keeping the window painted while the connect is under way.
bool CanConnect(const QString& host, int port) {
    // Rejects a port outside 1 to 65535 or an empty host before any socket exists, which also
    // keeps quint16(port) below from wrapping: 70000 would become 4464.
    if (port <= 0 || port > 65535 || host.isEmpty()) return false;
    QTcpSocket socket;
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    bool connected = false;
    QObject::connect(&socket, &QTcpSocket::connected, &loop, [&] {
        connected = true;
        loop.quit();
    });
    QObject::connect(&socket, &QTcpSocket::errorOccurred, &loop, [&] { loop.quit(); });
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    socket.connectToHost(host, quint16(port));
    timer.start(kConnectTimeoutMs);
    // Waits only while the attempt is still under way or has already succeeded, so an attempt that
    // ended at once does not sit out the whole timeout. User input is held back during the wait,
    // but windows keep painting.
    if (socket.state() != QAbstractSocket::UnconnectedState || connected) loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (connected) {
        socket.disconnectFromHost();
        // A graceful close gets at most one second.
        if (socket.state() != QAbstractSocket::UnconnectedState) socket.waitForDisconnected(1000);
    } else {
        socket.abort();
    }
    return connected;
}

}  // namespace

IPTestForm::IPTestForm(QWidget* parent) : QDialog(parent, Qt::Window | Qt::FramelessWindowHint) {
    setObjectName("IPTestForm");
    resize(420, 120);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    ContentPanel = new Panel("Panel1", this);
    ContentPanel->setColour(kLightBlue);
    outer->addWidget(ContentPanel);
    auto* layout = new QVBoxLayout(ContentPanel);
    StatusLabel = new QLabel("Sjekker ipadresse, vent .....", ContentPanel);
    StatusLabel->setObjectName("Label1");
    StatusLabel->setAlignment(Qt::AlignCenter);
    StatusLabel->setWordWrap(true);
    layout->addWidget(StatusLabel, 1);
    OkButton = new QPushButton("O&k", ContentPanel);
    OkButton->setObjectName("OkKnapp");
    layout->addWidget(OkButton, 0, Qt::AlignHCenter);
    connect(OkButton, &QPushButton::clicked, this, &IPTestForm::OkClick);
}

void IPTestForm::OkClick() {
    ContentPanel->setColour(kLightBlue);
    close();
}

IPTestForm* CurrentIPTestForm() { return FormSlot(); }

int TestConnection(const std::string& host, int port, bool report) {
    QPointer<IPTestForm>& form = FormSlot();
    if (!form) form = new IPTestForm;
    // Its OK button must answer while the window that asked (the mail settings) is modal.
    KeepUsableOverModalWindow(form);
    form->ContentPanel->setColour(kLightBlue);
    form->OkButton->hide();
    const QString where = QString::fromStdString(host) + ":" + QString::number(port);
    form->StatusLabel->setText(Tr("IPTestForm", "Checking %1 ....").arg(where).q());
    form->show();
    // Paints at once, so the checking text is visible before CanConnect blocks.
    form->repaint();
    Hooks().SetBusyCursor(true);
    const int result = CanConnect(QString::fromStdString(host), port) ? 0 : -1;
    Hooks().SetBusyCursor(false);
    if (result != 0 && report) {
        form->ContentPanel->setColour(kLightRed);
        form->StatusLabel->setText(Tr("IPTestForm", "Cannot connect to: %1").arg(where).q());
        form->OkButton->show();
        form->raise();
    } else {
        // Success, or a failure that is not to be reported, hides the window straight away.
        form->close();
    }
    return result;
}

}  // namespace dalmoset
