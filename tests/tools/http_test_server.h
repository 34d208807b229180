// A tiny HTTP/1.1 server on 127.0.0.1 for the download tests, plain or over TLS with the tests'
// own certificate. It runs on the test's own thread: the code under test waits in a local event
// loop, which also serves this server's sockets. Each answer closes its connection.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QLocale>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "test_signing.h"

namespace dalmoset::testing {

class HttpTestServer : public QObject {
public:
    struct File {
        QByteArray body;
        QDateTime modified = {};  // sent as Last-Modified when valid
        int getStatus = 200;      // a GET can fail while its HEAD succeeds
        int chunkDelayMs = 0;     // > 0: the body goes out in 1 KiB pieces with this pause
    };
    struct Request {
        std::string method;
        std::string path;  // as sent, still percent-encoded
        std::string accept;
    };

    enum class Protocol { Http, Https };
    explicit HttpTestServer(Protocol protocol = Protocol::Http) : protocol_(protocol) {
        if (protocol == Protocol::Https) {
            auto* tls = new QSslServer(this);
            QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
            configuration.setLocalCertificate(QSslCertificate(TestTlsCertificate().certificatePem));
            configuration.setPrivateKey(QSslKey(TestTlsCertificate().keyPem, QSsl::Ec));
            tls->setSslConfiguration(configuration);
            server_ = tls;
        } else {
            server_ = new QTcpServer(this);
        }
        // A TLS connection is pending only once its handshake is done, which newConnection
        // does not wait for.
        connect(server_, &QTcpServer::pendingConnectionAvailable, this, [this] {
            while (QTcpSocket* socket = server_->nextPendingConnection()) Serve(socket);
        });
        if (!server_->listen(QHostAddress::LocalHost, 0)) qFatal("test server cannot listen");
    }

    // "http://127.0.0.1:<port>/ftp/64/", or "https://..." over TLS
    std::string Base() const {
        return std::string(protocol_ == Protocol::Https ? "https" : "http") +
               "://127.0.0.1:" + std::to_string(server_->serverPort()) + "/ftp/64/";
    }
    // Keyed by the decoded path below /ftp/64/, e.g. "kveldeen" or "a file.txt", or by the whole
    // path for a file elsewhere ("/ftp/textfiles/language.en").
    std::map<std::string, File> files;
    std::vector<Request> requests;

    int Count(const std::string& method, const std::string& path) const {
        int n = 0;
        for (const auto& r : requests) n += r.method == method && r.path == path;
        return n;
    }

private:
    static QByteArray HttpDate(const QDateTime& t) {
        return QLocale::c().toString(t.toUTC(), "ddd, dd MMM yyyy hh:mm:ss 'GMT'").toLatin1();
    }

    void Serve(QTcpSocket* socket) {
        auto* buffer = new QByteArray;
        connect(socket, &QTcpSocket::disconnected, socket, [socket, buffer] {
            delete buffer;
            socket->deleteLater();
        });
        auto handle = [this, socket, buffer] {
            buffer->append(socket->readAll());
            const qsizetype end = buffer->indexOf("\r\n\r\n");
            if (end < 0) return;
            const QList<QByteArray> lines = buffer->left(end).split('\n');
            buffer->clear();
            const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
            Request request{first.value(0).toStdString(), first.value(1).toStdString(), {}};
            for (const QByteArray& line : lines) {
                if (line.toLower().startsWith("accept:")) request.accept = line.mid(7).trimmed().toStdString();
            }
            requests.push_back(request);
            Answer(socket, request);
        };
        connect(socket, &QTcpSocket::readyRead, socket, handle);
        // The request may have arrived before the connection was handed over.
        if (socket->bytesAvailable() > 0) handle();
    }

    void Answer(QTcpSocket* socket, const Request& request) {
        const std::string prefix = "/ftp/64/";
        // Below /ftp/64/ by the name, elsewhere by the whole path.
        std::string name = request.path.rfind(prefix, 0) == 0 ? request.path.substr(prefix.size()) : request.path;
        name = QByteArray::fromPercentEncoding(QByteArray::fromStdString(name)).toStdString();
        const auto it = files.find(name);
        const bool head = request.method == "HEAD";
        int status = it == files.end() ? 404 : (head ? 200 : it->second.getStatus);
        QByteArray body = status == 200 ? it->second.body : QByteArray("not here");
        QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + (status == 200 ? " OK" : " Error") + "\r\n";
        out += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
        const bool html = QByteArray::fromStdString(name).endsWith(".html");
        out += html ? "Content-Type: text/html; charset=utf-8\r\n" : "Content-Type: application/octet-stream\r\n";
        out += "Connection: close\r\n";
        if (it != files.end() && it->second.modified.isValid())
            out += "Last-Modified: " + HttpDate(it->second.modified) + "\r\n";
        out += "\r\n";
        socket->write(out);
        if (head) {
            socket->disconnectFromHost();
            return;
        }
        const int delay = status == 200 ? it->second.chunkDelayMs : 0;
        if (delay <= 0) {
            socket->write(body);
            socket->disconnectFromHost();
            return;
        }
        // Paced body: the client sees progress and has time to abort.
        auto* timer = new QTimer(socket);
        auto offset = std::make_shared<qsizetype>(0);
        connect(timer, &QTimer::timeout, socket, [socket, timer, body, offset] {
            if (socket->state() != QAbstractSocket::ConnectedState) {
                timer->stop();
                return;
            }
            socket->write(body.mid(*offset, 1024));
            *offset += 1024;
            if (*offset >= body.size()) {
                timer->stop();
                socket->disconnectFromHost();
            }
        });
        timer->start(delay);
    }

    Protocol protocol_;
    QTcpServer* server_ = nullptr;
};

}  // namespace dalmoset::testing
