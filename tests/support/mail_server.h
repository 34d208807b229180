// A small SMTP server for the tests: python3's aiosmtpd on 127.0.0.1 at a free port, filing each
// message it receives into a maildir.
#pragma once

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <string>
#include <vector>

namespace dalmoset::testing {

// A mail server on 127.0.0.1 that files each message it receives into a maildir.
class MailServer {
public:
    explicit MailServer(const std::string& folder) : folder_(folder) {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        port_ = probe.serverPort();
        probe.close();
        process_.start("/usr/bin/python3", {"-m", "aiosmtpd", "-n", "-l", "127.0.0.1:" + QString::number(port_), "-c",
                                            "aiosmtpd.handlers.Mailbox", QString::fromStdString(folder)});
        // Ready once it accepts a connection.
        for (int i = 0; i < 100 && !ready_; ++i) {
            QTcpSocket s;
            s.connectToHost(QHostAddress::LocalHost, port_);
            ready_ = s.waitForConnected(100);
            if (!ready_) QThread::msleep(100);
        }
    }
    ~MailServer() {
        process_.kill();
        process_.waitForFinished(5000);
    }
    bool ready() const { return ready_; }
    int port() const { return port_; }
    std::vector<std::string> Messages() const {
        std::vector<std::string> out;
        QDirIterator it(QString::fromStdString(folder_ + "/new"), QDir::Files);
        while (it.hasNext()) {
            QFile f(it.next());
            if (f.open(QIODevice::ReadOnly)) out.push_back(f.readAll().toStdString());
        }
        return out;
    }

private:
    std::string folder_;
    QProcess process_;
    int port_ = 0;
    bool ready_ = false;
};

// The value of a header of a received message (unfolded headers only).
inline std::string HeaderValue(const std::string& message, const std::string& name) {
    const size_t at = message.find("\n" + name + ": ");
    if (at == std::string::npos) return {};
    const size_t start = at + name.size() + 3;
    std::string value = message.substr(start, message.find('\n', start) - start);
    if (!value.empty() && value.back() == '\r') value.pop_back();
    return value;
}

}  // namespace dalmoset::testing
