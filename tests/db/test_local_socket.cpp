// A server on this machine reached by its Unix socket: which names go by the socket and which by
// TCP, what each is on the server's side (the session's host, its TLS), and a socket that is not
// there refused with the path and the reason.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "db.h"
#include "sandbox_env.h"

using namespace dalmoset;
using dalmoset::testing::SandboxParams;

namespace {

std::string SandboxSocket() {
    const char* socket = std::getenv("DALMOSET_DB_SOCKET");
    if (!socket || !*socket) throw std::runtime_error("DALMOSET_DB_SOCKET is not set: run scripts/sandbox.sh env");
    return socket;
}

// The session's client address as the server sees it: "localhost" over the socket, an address
// with a port over TCP.
std::string ServerSideHost(db::Connection& c) {
    return c.queryValue("SELECT HOST FROM information_schema.PROCESSLIST WHERE ID = CONNECTION_ID()");
}

std::string SslCipherOf(db::Connection& c) {
    db::Result r = c.query("SHOW STATUS LIKE 'Ssl_cipher'");
    return r.next() ? r.text(1) : std::string();
}

// MYSQL_UNIX_PORT for the scope of one case.
class ScopedUnixPort {
public:
    explicit ScopedUnixPort(const std::string& path) {
        if (const char* old = std::getenv("MYSQL_UNIX_PORT")) old_ = old, had_ = true;
        ::setenv("MYSQL_UNIX_PORT", path.c_str(), 1);
    }
    ~ScopedUnixPort() {
        if (had_) ::setenv("MYSQL_UNIX_PORT", old_.c_str(), 1);
        else ::unsetenv("MYSQL_UNIX_PORT");
    }

private:
    std::string old_;
    bool had_ = false;
};

}  // namespace

TEST(LocalSocket, WhichNamesGoByTheSocket) {
    const std::string socket = SandboxSocket();
    struct Case {
        const char* host;
        unsigned port;
        std::string given;
        std::string expected;
    } cases[] = {
        {"localhost", 3306, socket, socket},
        {"LOCALHOST:3307", 3306, socket, socket},  // a socket given: the port says nothing more
        {"", 3306, socket, socket},
        {"127.0.0.1", 3306, socket, ""},  // an address is TCP, as the stock tools read it
        {"::1", 3306, socket, ""},
        {"db.example.com", 3306, socket, ""},
        {"localhost:3307", 3306, "", ""},  // another port than the default socket's server
        {"localhost", 33070, "", ""},
    };
    for (const Case& c : cases) {
        db::ConnectParams p;
        p.host = c.host;
        p.port = c.port;
        p.unixSocket = c.given;
        EXPECT_EQ(db::SocketFor(p), c.expected) << c.host << " " << c.given;
    }
    // The default socket: MYSQL_UNIX_PORT when set, and only when a socket is there.
    db::ConnectParams byDefault;
    byDefault.host = "localhost";
    {
        ScopedUnixPort env(socket);
        EXPECT_EQ(db::DefaultSocketPath(), socket);
        EXPECT_EQ(db::SocketFor(byDefault), socket);
    }
    {
        ScopedUnixPort env(socket + ".missing");
        EXPECT_EQ(db::SocketFor(byDefault), "") << "no server there: TCP to 127.0.0.1 as before";
    }
}

TEST(LocalSocket, TheSocketCarriesNoTlsAndTcpKeepsIt) {
    const std::string socket = SandboxSocket();
    const db::ConnectParams sandbox = SandboxParams();
    ASSERT_EQ(sandbox.tls, db::TlsMode::Verified) << "the sandbox env names no CA (DALMOSET_DB_SSL_CA)";
    struct Case {
        const char* what;
        std::string host;
        std::string socket;
        bool viaSocket;
    } cases[] = {
        {"localhost by the socket", "localhost", socket, true},
        {"the default socket", "localhost", "", true},  // MYSQL_UNIX_PORT below
        {"127.0.0.1 with a socket set", sandbox.host + ":" + std::to_string(sandbox.port), socket, false},
        {"localhost at the sandbox's port", "localhost:" + std::to_string(sandbox.port), "", false},
    };
    ScopedUnixPort env(socket);
    for (const Case& c : cases) {
        db::ConnectParams p = sandbox;  // TLS verified against the sandbox's CA
        p.host = c.host;
        p.port = 3306;
        p.unixSocket = c.socket;
        db::Connection connection;
        connection.connect(p);
        const std::string host = ServerSideHost(connection);
        if (c.viaSocket) {
            EXPECT_EQ(host, "localhost") << c.what;
            EXPECT_EQ(connection.socketPath(), socket) << c.what;
            EXPECT_EQ(SslCipherOf(connection), "") << c.what;
            EXPECT_EQ(connection.tlsCipher(), "") << c.what;
        } else {
            EXPECT_NE(host.find(':'), std::string::npos) << c.what << ": " << host;
            EXPECT_EQ(connection.socketPath(), "") << c.what;
            EXPECT_FALSE(SslCipherOf(connection).empty()) << c.what;
            EXPECT_EQ(connection.tlsCipher(), SslCipherOf(connection)) << c.what;
        }
        EXPECT_FALSE(connection.usesCompression()) << c.what;
    }
}

TEST(LocalSocket, ASocketThatIsNotThereIsRefusedWithItsPath) {
    const std::string socket = SandboxSocket();
    const std::string folder = socket.substr(0, socket.rfind('/') + 1);
    const std::string plainFile = folder + "not-a-socket.txt";
    std::ofstream(plainFile) << "x";
    struct Case {
        std::string path;
        std::string reason;
    } cases[] = {
        {folder + "no-such.sock", "No such file or directory"},
        {"/no/such/folder/mysqld.sock", "No such file or directory"},
        {plainFile, "that is no socket"},
    };
    for (const Case& c : cases) {
        db::ConnectParams p = SandboxParams();
        p.host = "localhost";
        p.unixSocket = c.path;
        db::Connection connection;
        try {
            connection.connect(p);
            ADD_FAILURE() << "connected through " << c.path;
        } catch (const db::DbError& e) {
            const std::string message = e.what();
            EXPECT_EQ(e.code(), 2002u) << message;
            EXPECT_NE(message.find("through the socket " + c.path + ": " + c.reason), std::string::npos) << message;
        }
        EXPECT_FALSE(connection.connected());
    }
    std::remove(plainFile.c_str());
}
