#include "db.h"

#include <errmsg.h>
#include <mariadb_version.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace dalmoset::db {

namespace {

bool EqualNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

[[noreturn]] void ThrowFrom(MYSQL* mysql) {
    throw DbError(mysql_errno(mysql), mysql_sqlstate(mysql), mysql_error(mysql));
}

// Connector/C keeps global state; initialise it once for the process.
struct LibraryInit {
    LibraryInit() { mysql_library_init(0, nullptr, nullptr); }
    ~LibraryInit() { mysql_library_end(); }
};

void EnsureLibrary() { static LibraryInit init; }

}  // namespace

std::pair<std::string, unsigned int> SplitHostPort(const std::string& host, unsigned int defaultPort) {
    if (!host.empty() && host.front() == '[') {  // [v6]:port
        auto close = host.find(']');
        if (close != std::string::npos) {
            std::string name = host.substr(1, close - 1);
            if (close + 1 < host.size() && host[close + 1] == ':') {
                try {
                    return {name, static_cast<unsigned>(std::stoul(host.substr(close + 2)))};
                } catch (...) {}
            }
            return {name, defaultPort};
        }
    }
    auto colon = host.rfind(':');
    // More than one colon without brackets is a bare IPv6 address.
    if (colon == std::string::npos || host.find(':') != colon) return {host, defaultPort};
    std::string port = host.substr(colon + 1);
    if (port.empty() || !std::all_of(port.begin(), port.end(), ::isdigit)) return {host, defaultPort};
    try {
        unsigned long p = std::stoul(port);
        if (p == 0 || p > 65535) return {host, defaultPort};
        return {host.substr(0, colon), static_cast<unsigned>(p)};
    } catch (...) {
        return {host, defaultPort};
    }
}

bool IsLocalHost(const std::string& host) {
    std::string name = SplitHostPort(host, 0).first;
    return name.empty() || EqualNoCase(name, "localhost") || name == "::1" || name.rfind("127.", 0) == 0 || name == ".";
}

namespace {

constexpr unsigned int kDefaultPort = 3306;

bool IsLocalHostName(const std::string& name) { return name.empty() || EqualNoCase(name, "localhost"); }

bool IsSocket(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

}  // namespace

std::string DefaultSocketPath() {
    const char* env = std::getenv("MYSQL_UNIX_PORT");
    return env && *env ? std::string(env) : std::string(MARIADB_UNIX_ADDR);
}

std::string SocketFor(const ConnectParams& params) {
    auto [name, port] = SplitHostPort(params.host, params.port);
    if (!IsLocalHostName(name)) return {};
    if (!params.unixSocket.empty()) return params.unixSocket;
    // Another port names another server than the one of the default socket; and a machine whose
    // server listens on TCP only is still reached as before.
    if (port != kDefaultPort) return {};
    const std::string path = DefaultSocketPath();
    return IsSocket(path) ? path : std::string();
}

bool FieldInfo::isNumeric() const {
    switch (type) {
    case MYSQL_TYPE_DECIMAL:
    case MYSQL_TYPE_NEWDECIMAL:
    case MYSQL_TYPE_TINY:
    case MYSQL_TYPE_SHORT:
    case MYSQL_TYPE_INT24:
    case MYSQL_TYPE_LONG:
    case MYSQL_TYPE_LONGLONG:
    case MYSQL_TYPE_FLOAT:
    case MYSQL_TYPE_DOUBLE:
    case MYSQL_TYPE_YEAR:
        return true;
    default:
        return false;
    }
}

// ---------------------------------------------------------------- Result

Result::Result(MYSQL* mysql, MYSQL_RES* res, bool streaming) : mysql_(mysql), res_(res), streaming_(streaming) {
    unsigned int n = mysql_num_fields(res_);
    MYSQL_FIELD* f = mysql_fetch_fields(res_);
    fields_.reserve(n);
    for (unsigned int i = 0; i < n; ++i) {
        FieldInfo info;
        info.name.assign(f[i].name, f[i].name_length);
        info.orgName.assign(f[i].org_name, f[i].org_name_length);
        info.table.assign(f[i].org_table, f[i].org_table_length);
        info.type = f[i].type;
        info.flags = f[i].flags;
        info.length = f[i].length;
        info.charsetNr = f[i].charsetnr;
        info.decimals = f[i].decimals;
        fields_.push_back(std::move(info));
    }
}

Result::Result(Result&& other) noexcept { *this = std::move(other); }

Result& Result::operator=(Result&& other) noexcept {
    if (this != &other) {
        close();
        mysql_ = std::exchange(other.mysql_, nullptr);
        res_ = std::exchange(other.res_, nullptr);
        row_ = std::exchange(other.row_, nullptr);
        lengths_ = std::exchange(other.lengths_, nullptr);
        streaming_ = other.streaming_;
        ended_ = other.ended_;
        fields_ = std::move(other.fields_);
    }
    return *this;
}

Result::~Result() { close(); }

int Result::fieldIndex(std::string_view name) const {
    for (size_t i = 0; i < fields_.size(); ++i)
        if (EqualNoCase(fields_[i].name, name)) return static_cast<int>(i);
    return -1;
}

bool Result::next() {
    if (!res_) return false;
    row_ = mysql_fetch_row(res_);
    if (!row_) {
        lengths_ = nullptr;
        ended_ = true;
        // A streaming fetch that ends with an error is a broken result, not the end.
        if (streaming_ && mysql_errno(mysql_) != 0) ThrowFrom(mysql_);
        return false;
    }
    lengths_ = mysql_fetch_lengths(res_);
    return true;
}

uint64_t Result::rowCount() const { return res_ ? mysql_num_rows(res_) : 0; }

void Result::close() {
    if (res_) {
        // mysql_free_result would read what is left of an unbuffered result; shut the socket
        // first so that it has nothing to wait for.
        if (streaming_ && !ended_ && mysql_) mariadb_cancel(mysql_);
        mysql_free_result(res_);
        res_ = nullptr;
    }
    row_ = nullptr;
    lengths_ = nullptr;
}

// ---------------------------------------------------------------- Connection

Connection::Connection() { EnsureLibrary(); }

Connection::~Connection() { disconnect(); }

namespace {

bool Readable(const std::string& path) { return std::ifstream(path, std::ios::binary).good(); }

// Before the connect: what the library is to do about TLS. The library's own default differs
// between its versions, so each mode says everything.
void ApplyTls(MYSQL* m, TlsMode mode, const std::string& caFile) {
    my_bool on = 1, off = 0;
    if (mode == TlsMode::Off) {
        mysql_options(m, MYSQL_OPT_SSL_VERIFY_SERVER_CERT, &off);
        return;
    }
    // Asked for in both modes; without verification the library goes on unencrypted when the
    // server offers no TLS.
    mysql_options(m, MYSQL_OPT_SSL_ENFORCE, &on);
    mysql_options(m, MYSQL_OPT_SSL_VERIFY_SERVER_CERT, mode == TlsMode::Verified ? &on : &off);
    if (mode == TlsMode::Verified && !caFile.empty()) mysql_options(m, MYSQL_OPT_SSL_CA, caFile.c_str());
}

std::string TrustedText(const std::string& caFile) {
    return caFile.empty() ? std::string("the system's certificate authorities") : "the CA file " + caFile;
}

}  // namespace

void Connection::connect(const ConnectParams& params) {
    disconnect();
    const std::string socket = SocketFor(params);
    if (!socket.empty()) {
        // A Unix socket is local to this machine and guarded by its file permissions: no TLS is
        // negotiated over it, whatever the mode (it would only cost the handshake and the cipher).
        connectOnce(params, TlsMode::Off, socket);
        return;
    }
    if (params.tls == TlsMode::Verified && !params.tlsCaFile.empty() && !Readable(params.tlsCaFile))
        throw DbError(
            CR_SSL_CONNECTION_ERROR, "HY000",
            "Secure connection to " + params.host + " refused: the CA file " + params.tlsCaFile + " cannot be read");
    TlsMode tls = params.tls;
    for (;;) {
        try {
            connectOnce(params, tls, std::string());
            return;
        } catch (const DbError& e) {
            // A server without TLS is still reached when TLS was only preferred.
            if (tls != TlsMode::Preferred || e.code() != CR_SSL_CONNECTION_ERROR) throw;
            tls = TlsMode::Off;
        }
    }
}

void Connection::connectOnce(const ConnectParams& params, TlsMode tls, const std::string& socket) {
    params_ = params;
    socket_.clear();
    if (!socket.empty()) {
        // Said plainly before the library's "(2)": the path is what the administrator gave.
        struct stat st {};
        const bool found = ::stat(socket.c_str(), &st) == 0;
        const int error = errno;
        if (!found || !S_ISSOCK(st.st_mode))
            throw DbError(CR_CONNECTION_ERROR, "HY000",
                          "Cannot reach the server on this machine through the socket " + socket + ": " +
                              (found ? std::string("that is no socket")
                                     : std::string(std::strerror(error)) +
                                           " (is the server running, and is this the socket it listens on?)"));
    }
    MYSQL* m = mysql_init(nullptr);
    if (!m) throw DbError(2008, "HY000", "MySQL client ran out of memory");
    auto [hostName, port] = SplitHostPort(params.host, params.port);
    unsigned int timeout = params.connectTimeoutSec;
    mysql_options(m, MYSQL_OPT_CONNECT_TIMEOUT, &timeout);
    if (params.readTimeoutSec) {
        unsigned int rt = params.readTimeoutSec;
        mysql_options(m, MYSQL_OPT_READ_TIMEOUT, &rt);
    }
    if (params.writeTimeoutSec) {
        unsigned int wt = params.writeTimeoutSec;
        mysql_options(m, MYSQL_OPT_WRITE_TIMEOUT, &wt);
    }
    // No character set option: the library's default, as the server agrees it.
    if (!params.charset.empty()) mysql_options(m, MYSQL_SET_CHARSET_NAME, params.charset.c_str());
    compressed_ = params.compression && socket.empty() && !IsLocalHost(params.host);
    if (compressed_) mysql_options(m, MYSQL_OPT_COMPRESS, nullptr);
    // The protocol is said outright, so the library never swaps one for the other: "localhost"
    // without a socket to use goes by TCP to 127.0.0.1.
    unsigned int protocol = socket.empty() ? MYSQL_PROTOCOL_TCP : MYSQL_PROTOCOL_SOCKET;
    mysql_options(m, MYSQL_OPT_PROTOCOL, &protocol);
    const char* hostArg = !socket.empty() ? "localhost" : IsLocalHostName(hostName) ? "127.0.0.1" : hostName.c_str();
    // Multi results so that a CALL can be replayed; affected rows counted as the stock client does.
    unsigned long flags = CLIENT_MULTI_RESULTS;
    ApplyTls(m, tls, params.tlsCaFile);
    if (!mysql_real_connect(m, hostArg, params.user.c_str(), params.password.c_str(),
                            params.database.empty() ? nullptr : params.database.c_str(), port,
                            socket.empty() ? nullptr : socket.c_str(), flags)) {
        std::string message = mysql_error(m);
        if (tls == TlsMode::Verified && mysql_errno(m) == CR_SSL_CONNECTION_ERROR) {
            const bool noTls = message.find("not support") != std::string::npos;
            message =
                "Secure connection to " + params.host + " refused: " +
                (noTls ? std::string("the server offers no TLS")
                       : "the server's certificate could not be verified against " + TrustedText(params.tlsCaFile)) +
                " (" + message + ")";
        }
        if (!socket.empty() && mysql_errno(m) == CR_CONNECTION_ERROR)
            message = "Cannot reach the server on this machine through the socket " + socket + ": " + message;
        DbError err(mysql_errno(m), mysql_sqlstate(m), message);
        mysql_close(m);
        throw err;
    }
    // Checked, not assumed: a verified connection that is not encrypted is no connection at all.
    if (tls == TlsMode::Verified && !mysql_get_ssl_cipher(m)) {
        mysql_close(m);
        throw DbError(CR_SSL_CONNECTION_ERROR, "HY000",
                      "Secure connection to " + params.host + " refused: the server offers no TLS");
    }
    mysql_ = m;
    socket_ = socket;
}

std::string Connection::tlsCipher() const {
    if (!mysql_) return {};
    const char* cipher = mysql_get_ssl_cipher(mysql_);
    return cipher ? cipher : "";
}

void Connection::disconnect() {
    if (mysql_) {
        mysql_close(mysql_);
        mysql_ = nullptr;
    }
    compressed_ = false;
    socket_.clear();
}

void Connection::resetSession() {
    require();
    if (mysql_reset_connection(mysql_) != 0) ThrowFrom(mysql_);
    // The server is back at the character set of the sign-in, while the library may still hold
    // one a statement set: both agree again here.
    if (!params_.charset.empty() && mysql_set_character_set(mysql_, params_.charset.c_str()) != 0) ThrowFrom(mysql_);
}

void Connection::require() const {
    if (!mysql_) throw DbError(2006, "HY000", "Not connected to a server");
}

void Connection::throwError() const { ThrowFrom(mysql_); }

bool Connection::alive() const { return mysql_ && mysql_ping(mysql_) == 0; }

bool Connection::inTransaction() const {
    if (!mysql_) return false;
    unsigned int status = 0;
    mariadb_get_infov(mysql_, MARIADB_CONNECTION_SERVER_STATUS, &status);
    return status & SERVER_STATUS_IN_TRANS;
}

std::string Connection::serverVersion() const {
    require();
    return mysql_get_server_info(mysql_);
}

unsigned long Connection::serverVersionNumber() const {
    require();
    return mysql_get_server_version(mysql_);
}

std::string Connection::host() const { return params_.host; }

std::string Connection::currentDatabase() { return queryValue("SELECT DATABASE()"); }

void Connection::selectDatabase(const std::string& name) {
    require();
    if (mysql_select_db(mysql_, name.c_str()) != 0) ThrowFrom(mysql_);
    params_.database = name;
}

std::vector<std::string> Connection::databases() {
    std::vector<std::string> out;
    Result r = query("SHOW DATABASES");
    while (r.next()) out.push_back(r.text(0));
    return out;
}

std::vector<std::string> Connection::tables() {
    std::vector<std::string> out;
    Result r = query("SHOW FULL TABLES");
    while (r.next()) out.push_back(r.text(0));
    return out;
}

std::vector<std::string> Connection::columnNames(const std::string& table) {
    std::vector<std::string> out;
    Result r = query("SHOW COLUMNS FROM " + quoteIdentifier(table));
    while (r.next()) out.push_back(r.text(0));
    return out;
}

uint64_t Connection::execute(std::string_view sql) {
    require();
    if (mysql_real_query(mysql_, sql.data(), sql.size()) != 0) ThrowFrom(mysql_);
    uint64_t affected = 0;
    bool first = true;
    for (;;) {
        MYSQL_RES* res = mysql_store_result(mysql_);
        if (res) {
            mysql_free_result(res);
        } else if (mysql_field_count(mysql_) != 0) {
            ThrowFrom(mysql_);
        }
        if (first) {
            my_ulonglong a = mysql_affected_rows(mysql_);
            affected = a == static_cast<my_ulonglong>(-1) ? 0 : a;
            first = false;
        }
        int more = mysql_next_result(mysql_);
        if (more > 0) ThrowFrom(mysql_);
        if (more < 0) break;
    }
    return affected;
}

Result Connection::query(std::string_view sql, bool streaming) {
    require();
    if (mysql_real_query(mysql_, sql.data(), sql.size()) != 0) ThrowFrom(mysql_);
    MYSQL_RES* res = streaming ? mysql_use_result(mysql_) : mysql_store_result(mysql_);
    if (!res) {
        if (mysql_field_count(mysql_) != 0 || mysql_errno(mysql_) != 0) ThrowFrom(mysql_);
        // A statement without a result set: give back an empty result.
        return Result();
    }
    return Result(mysql_, res, streaming);
}

std::string Connection::queryValue(std::string_view sql) {
    Result r = query(sql);
    if (r.valid() && r.next() && r.fieldCount() > 0) return r.text(0);
    return {};
}

std::string Connection::escape(std::string_view value) const {
    std::string out;
    escapeAppend(out, value);
    return out;
}

void Connection::escapeAppend(std::string& out, std::string_view value) const {
    require();
    size_t start = out.size();
    out.resize(start + value.size() * 2 + 1);
    unsigned long n = mysql_real_escape_string(mysql_, out.data() + start, value.data(), value.size());
    if (n == static_cast<unsigned long>(-1)) {
        // NO_BACKSLASH_ESCAPES and the quote character: fall back to doubling quotes.
        out.resize(start);
        for (char c : value) {
            if (c == '\'') out.push_back('\'');
            out.push_back(c);
        }
        return;
    }
    out.resize(start + n);
}

size_t Connection::escapeWithBackslashes(char* out, std::string_view value) const {
    require();
    // Connector/C chooses quote doubling from the server status of the last reply; hide that flag
    // for the call and put it back, so the session's own escaping still follows its mode.
    const unsigned int status = mysql_->server_status;
    mysql_->server_status &= ~SERVER_STATUS_NO_BACKSLASH_ESCAPES;
    const unsigned long n = mysql_real_escape_string(mysql_, out, value.data(), value.size());
    mysql_->server_status = status;
    return n;
}

std::string Connection::quoteString(std::string_view value) const {
    std::string out = "'";
    escapeAppend(out, value);
    out.push_back('\'');
    return out;
}

std::string Connection::quoteIdentifier(std::string_view name) {
    std::string out = "`";
    for (char c : name) {
        if (c == '`') out.push_back('`');
        out.push_back(c);
    }
    out.push_back('`');
    return out;
}

std::string Connection::characterSet() const {
    require();
    return mysql_character_set_name(mysql_);
}

void Connection::setCharacterSet(const std::string& charset) {
    require();
    if (mysql_set_character_set(mysql_, charset.c_str()) != 0) ThrowFrom(mysql_);
    params_.charset = charset;
}

bool Connection::noBackslashEscapes() const {
    require();
    unsigned int status = 0;
    mariadb_get_infov(mysql_, MARIADB_CONNECTION_SERVER_STATUS, &status);
    return status & SERVER_STATUS_NO_BACKSLASH_ESCAPES;
}

unsigned long Connection::threadId() const {
    require();
    return mysql_thread_id(mysql_);
}

uint64_t Connection::lastInsertId() const {
    require();
    return mysql_insert_id(mysql_);
}

unsigned int Connection::warningCount() const {
    require();
    return mysql_warning_count(mysql_);
}

}  // namespace dalmoset::db
