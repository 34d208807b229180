/*
 * Holds the single company server connection in file-level state. PrepareCompanyConnection creates
 * the connection object and the base parameters read from settings: port, charset, compression and
 * time-outs. ConnectCompanyTo copies those base parameters, adds the work state's host, socket,
 * account and the requested database, and connects. When that works it builds the command object
 * and fills the company link with the tables and document layout. The reason of a failed connect
 * stays readable afterwards, and ExpectMissingCompanyDatabase turns an unknown database into a
 * quiet answer. Every path that disconnects or replaces the connection drops the command object
 * first, because that object refers to the connection.
 */
#include "company_connection.h"

#include <QString>

#include "backup_rules.h"
#include "dialogs.h"
#include "program_log.h"
#include "server_errors.h"
#include "settings_store.h"
#include "signin_state.h"
#include "translation.h"
#include "work_state.h"

namespace dalmoset {

namespace {

// Null before PrepareCompanyConnection and after ReleaseCompanyConnection; CompanyConnection hands
// out a closed placeholder in that time.
std::unique_ptr<db::Connection> g_connection;
// Holds a reference into *g_connection, so it is reset before that connection is disconnected,
// reconnected or destroyed.
std::unique_ptr<CompanyCommandObject> g_command;
// Base parameters only; each connect copies them and adds host, account and database, so nothing
// of one connect is kept for the next.
db::ConnectParams g_prepared;
// Cleared at the start of each ConnectCompanyTo, so these are empty and 0 after a connect that
// worked.
std::string g_lastConnectError;
unsigned int g_lastConnectErrorCode = 0;
// True only while an ExpectMissingCompanyDatabase guard lives.
bool g_expectMissingDatabase = false;

// Case-insensitive through QString, so "Document_Data" matches "document_data".
bool SameName(const std::string& a, const std::string& b) {
    return QString::fromStdString(a).compare(QString::fromStdString(b), Qt::CaseInsensitive) == 0;
}

bool Contains(const std::vector<std::string>& list, const std::string& name) {
    for (const auto& item : list)
        if (SameName(item, name)) return true;
    return false;
}

}  // namespace

db::Connection& CompanyConnection() {
    // A reference is always returned, never null; on this placeholder connected() is simply false.
    static db::Connection closed;
    return g_connection ? *g_connection : closed;
}

CompanyCommandObject::CompanyCommandObject(db::Connection& connection) : connection_(connection) {
    // Runs when the object is made, so each later Execute commits on its own; it can throw, which
    // ConnectCompanyTo catches.
    connection_.execute("SET autocommit=1");
}

uint64_t CompanyCommandObject::Execute(const std::string& sql) { return connection_.execute(sql); }

CompanyCommandObject* CompanyCommand() { return g_command.get(); }

void PrepareCompanyConnection() {
    WriteLog(Tr("signin", "iConnect: Preparing the connection to the SQL server"));
    // The old command object goes before make_unique replaces the connection it refers to.
    g_command.reset();
    g_connection = std::make_unique<db::Connection>();
    g_prepared = db::ConnectParams();
    g_prepared.port = 3306;
    g_prepared.charset = "utf8mb4";
    // On unless a deployment switches it off; the data layer never compresses towards this machine.
    const std::string compression = ReadString("SQL_Compression");
    // A missing or empty key means on; only a stored value is handed to ReadBool.
    g_prepared.compression = compression.empty() ? true : ReadBool("SQL_Compression");
    // A stalled network or server must not hang a scheduled run: a read or write that waits
    // longer than this many seconds fails the statement (missing or not above 0: 600).
    const int timeout = ReadInteger(kSqlTimeoutKey);
    // For example, SQL_Timeout 0 or -5 gives 600 seconds, and 30 gives 30 seconds for both reads
    // and writes.
    g_prepared.readTimeoutSec = g_prepared.writeTimeoutSec =
        timeout > 0 ? static_cast<unsigned int>(timeout) : kDefaultSqlTimeoutSec;
    // State 0: prepared, not connected. ConnectCompanyTo uses -1 for a failed or running attempt
    // and 1 for connected.
    ChangeCompanyLink([](CompanyLinkState& l) { l.connectionState = 0; });
}

DocumentLayout DetectDocumentLayout(const std::vector<std::string>& documentColumns,
                                    const std::vector<std::string>& tables, bool documentTableExists) {
    DocumentLayout layout;
    // Without a document table there are no documents, whichever layout the database would have.
    if (!documentTableExists) return layout;
    // A document table without a "document_data" column is taken as the blob layout. Columns {id,
    // name} and a table "Document_Blob_1" give true and true; columns {id, document_data} give
    // false and false.
    layout.hasDocumentBlob = !Contains(documentColumns, "document_data");
    if (layout.hasDocumentBlob) layout.hasDocumentBlob1 = Contains(tables, "document_blob_1");
    return layout;
}

RunContext CompanyRunContext() {
    return RunContext{CompanyConnection(), Settings(), Work(), CurrentDialogs(),
                      [](const std::string& line) { WriteLog(line); }};
}

bool ConnectCompany() { return ConnectCompanyTo(Work().ServerDatabase); }

bool ConnectCompanyTo(const std::string& database) {
    // An ending program gets false at once; no state or error text is touched.
    if (Aborting()) return false;
    if (!g_connection) PrepareCompanyConnection();
    const WorkState& work = Work();
    g_lastConnectError.clear();
    g_lastConnectErrorCode = 0;
    // The link stays at -1 unless the success path below replaces it, which is what the final
    // check reads.
    ChangeCompanyLink([](CompanyLinkState& l) {
        l.connectionState = -1;
        l.hasDocumentBlob = false;
        l.hasDocumentBlob1 = false;
    });

    db::ConnectParams params = g_prepared;
    params.host = work.ServerHost;
    params.unixSocket = work.ServerSocket;
    params.database = database;
    params.user = work.ServerUser;
    params.password = work.ServerPassword;
    // TLS whenever the server offers it; a deployment can require it with a verified certificate.
    params.tls = ReadBool(kCompanyTlsVerifyKey) ? db::TlsMode::Verified : db::TlsMode::Preferred;
    params.tlsCaFile = ReadString(kCompanyTlsCaKey);
    WriteLog("iConnect: " + work.ServerUser + "@" + work.ServerHost + " DB: " + database);
    g_command.reset();
    try {
        // Reconnecting an open connection closes it first, so a connection may be pointed at
        // another database.
        if (g_connection->connected()) g_connection->disconnect();
        g_connection->connect(params);
    } catch (const db::DbError& e) {
        g_lastConnectError = e.what();
        g_lastConnectErrorCode = e.code();
        // Only under the guard, and only for the unknown-database code: a plain log line, no
        // question, and an early return that also skips the final "Cannot connect" message. The
        // state stays -1.
        if (g_expectMissingDatabase && e.code() == db::error::kUnknownDatabase) {
            WriteLog("iConnect: " + std::string(e.what()));
            SignIn().LastError = e.what();
            return false;
        }
        WriteLog(Tr("signin", "iConnect: ERROR: %1").arg(e.what()));
        SignIn().LastError = e.what();
        // Nobody answers an unattended run: it ends through its own shut-down instead.
        if (!SignIn().Unattended &&
            CurrentDialogs().AskYesNo(kSignInCaption,
                                      Tr("signin",
                                         "Connetion to validation server failed. Possible no network "
                                         "connection. Do you want to terminate the program?"),
                                      true)) {
            // Answering yes ends the program with code 1. Answering no falls through, and because
            // the connection is not connected the final check reports the failure.
            SetAborting(true);
            EndProgramAtOnce(1);
        }
    }

    if (!Aborting() && g_connection->connected()) {
        // A server that lets the user in but not at the table list is no usable connection.
        try {
            // Made inside the try because its SET autocommit can throw.
            g_command = std::make_unique<CompanyCommandObject>(*g_connection);
            const std::string& socket = g_connection->socketPath();
            // Suffix: the socket path when one is used, else " (TLS)" when a cipher was
            // negotiated, else nothing.
            WriteLog(Tr("signin", "iConnect: Connected") + (!socket.empty() ? " (socket " + socket + ")"
                                                            : g_connection->tlsCipher().empty()
                                                                ? std::string()
                                                                : std::string(" (TLS)")));
            // Built apart and assigned whole, so every link field not set here returns to its
            // default.
            CompanyLinkState now;
            now.tables = g_connection->tables();
            const bool hasDocument = now.HasTable("document");
            std::vector<std::string> columns;
            if (hasDocument) columns = g_connection->columnNames("document");
            const DocumentLayout layout = DetectDocumentLayout(columns, now.tables, hasDocument);
            now.hasDocumentBlob = layout.hasDocumentBlob;
            now.hasDocumentBlob1 = layout.hasDocumentBlob1;
            now.connectionState = 1;
            // The link names the database the company connection is on, for whoever opens it
            // again (a lost connection, another window).
            now.database = database;
            ChangeCompanyLink([&now](CompanyLinkState& l) { l = std::move(now); });
        } catch (const db::DbError& e) {
            NoteSignInError("iConnect: the tables of " + database + " cannot be read", e);
            g_command.reset();
            g_connection->disconnect();
            ChangeCompanyLink([](CompanyLinkState& l) { l.tables.clear(); });
            CurrentDialogs().ShowMessage(kSignInCaption, "Cannot read the tables of " + database + ": " + e.what(),
                                         MessageKind::Error);
            return false;
        }
    }

    const int32_t state = CompanyLink().connectionState;
    // An unattended run reports the failure itself, with the server's reason, in its last line;
    // the window's message box would only say it a second time on standard error.
    if (state == -1 && SignIn().Unattended) WriteLog("iConnect: Cannot connect to " + work.ServerHost);
    else if (state == -1)
        CurrentDialogs().ShowMessage(kSignInCaption, "Cannot connect to " + work.ServerHost, MessageKind::Error);
    // Only state 1 counts as success; state -1 was reported just above, as a log line when
    // unattended and as a message otherwise.
    return state == 1;
}

const std::string& LastCompanyConnectError() { return g_lastConnectError; }

unsigned int LastCompanyConnectErrorCode() { return g_lastConnectErrorCode; }

// Keeps the outer value, so nested guards restore it in order.
ExpectMissingCompanyDatabase::ExpectMissingCompanyDatabase() : was_(g_expectMissingDatabase) {
    g_expectMissingDatabase = true;
}

ExpectMissingCompanyDatabase::~ExpectMissingCompanyDatabase() { g_expectMissingDatabase = was_; }

// False when the connection was never prepared or is not open; otherwise the command is dropped
// before the disconnect and the state becomes 0.
bool DisconnectCompany() {
    if (!g_connection || !g_connection->connected()) return false;
    g_command.reset();
    g_connection->disconnect();
    ChangeCompanyLink([](CompanyLinkState& l) { l.connectionState = 0; });
    WriteLog(Tr("signin", "iConnect: Disconnected"));
    return true;
}

void ReleaseCompanyConnection() {
    g_command.reset();
    // After this, CompanyConnection returns the placeholder, and a later ConnectCompanyTo prepares
    // a fresh object.
    g_connection.reset();
    ChangeCompanyLink([](CompanyLinkState& l) { l.connectionState = 0; });
}

int ConnectionsForRun(db::Connection& connection, int wanted, std::string* note) {
    if (note) note->clear();
    long long maxConnections = 0, connected = 0;
    try {
        // The "0" prefix turns an empty answer into 0 instead of an error, and "151" becomes
        // "0151", which is 151. A query failure or stoll error that arrives as a std::exception
        // leaves wanted unchanged.
        maxConnections = std::stoll("0" + connection.queryValue("SELECT @@max_connections"));
        connected =
            std::stoll("0" + connection.queryValue("SELECT VARIABLE_VALUE FROM information_schema.GLOBAL_STATUS "
                                                   "WHERE VARIABLE_NAME = 'THREADS_CONNECTED'"));
    } catch (const std::exception&) {
        return wanted;
    }
    const int allowed = ConnectionsTheServerAllows(wanted, maxConnections, connected);
    // The note is written only when the server allows fewer than asked; otherwise it stays empty
    // from the top.
    if (allowed < wanted && note)
        *note = "the server allows " + std::to_string(maxConnections) + " connections and " +
                std::to_string(connected) + " are in use: this run takes " + std::to_string(allowed) + " of the " +
                std::to_string(wanted) + " asked for, leaving room for other clients";
    return allowed;
}

}  // namespace dalmoset
