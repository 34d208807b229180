// The connection test against a listener the test opens on 127.0.0.1, and a port nobody listens on.
#include <QTcpServer>

#include "ip_test_form.h"
#include "test_print_home.h"

namespace dalmoset {
namespace {

using testing::PrintHome;

// A port that was free a moment ago: bound, noted and released again.
quint16 ClosedPort() {
    QTcpServer probe;
    EXPECT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

class IPTest : public PrintHome {};

TEST_F(IPTest, ListenerAnswersZeroAndTheWindowCloses) {
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    EXPECT_EQ(TestConnection("127.0.0.1", server.serverPort(), true), 0);
    // The connection really reached the listener.
    EXPECT_TRUE(server.hasPendingConnections() || server.waitForNewConnection(2000));
    IPTestForm* form = CurrentIPTestForm();
    ASSERT_NE(form, nullptr);
    EXPECT_FALSE(form->isVisible());
    EXPECT_TRUE(form->OkButton->isHidden());
}

TEST_F(IPTest, ClosedPortWithReportLeavesTheRedMessageUntilOk) {
    const quint16 port = ClosedPort();
    EXPECT_EQ(TestConnection("127.0.0.1", port, true), -1);
    IPTestForm* form = CurrentIPTestForm();
    ASSERT_NE(form, nullptr);
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(form->ContentPanel->colour(), QColor(240, 160, 160));
    EXPECT_EQ(form->StatusLabel->text(), QString("Cannot connect to: 127.0.0.1:%1").arg(port));
    EXPECT_FALSE(form->OkButton->isHidden());

    form->OkButton->click();
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(form->ContentPanel->colour(), QColor(192, 192, 240));

    // The kept window starts light blue and without the button on the next test.
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    EXPECT_EQ(TestConnection("127.0.0.1", server.serverPort(), true), 0);
    EXPECT_EQ(CurrentIPTestForm(), form);
    EXPECT_TRUE(form->OkButton->isHidden());
    EXPECT_EQ(form->ContentPanel->colour(), QColor(192, 192, 240));
}

TEST_F(IPTest, FailureWithoutReportClosesAtOnce) {
    EXPECT_EQ(TestConnection("127.0.0.1", ClosedPort(), false), -1);
    EXPECT_FALSE(CurrentIPTestForm()->isVisible());
    EXPECT_EQ(TestConnection("", 25, false), -1);
    EXPECT_EQ(TestConnection("127.0.0.1", 0, false), -1);
    EXPECT_EQ(TestConnection("no-such-host.invalid", 25, false), -1);
}

}  // namespace
}  // namespace dalmoset
