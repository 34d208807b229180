/*
 * Reads the signed-in account's users row into the work and sign-in state, records the sign-in
 * there, and decides whether the account may run the program. RetrieveUser looks the row up by
 * email or by server user name, refuses an inactive row, and passes the row to TakeUser, which
 * first checks that every column exists and then fills WorkState and SignInState and counts the
 * sign-in. CheckAdministrator decides from the row's parameter text, and interactive runs get a
 * fallback password prompt. UpdateUserAtEnd marks the row at shut-down. RightsQuery and
 * OpenWithRights open table queries as read-only or writable, based on the user's W right, and
 * build quoted UPDATE, INSERT and DELETE statements.
 */
#include "user_information.h"

#include <QLocale>
#include <QString>
#include <algorithm>
#include <charconv>

#include "common_services.h"
#include "company_connection.h"
#include "dialogs.h"
#include "errors.h"
#include "platform.h"
#include "program_log.h"
#include "rights.h"
#include "settings_store.h"
#include "signin_state.h"
#include "translation.h"
#include "work_state.h"

namespace dalmoset {

namespace {

// Goes through CurrentDialogs, so the answers of whatever Dialogs scope is active (for example an
// unattended run's) receive the message instead of a window.
void Message(const std::string& text) { CurrentDialogs().ShowMessage(kSignInCaption, text, MessageKind::Information); }

// Raised when a column of the users row is missing or its value does not read.
struct UnreadableUser : DatabaseError {
    using DatabaseError::DatabaseError;
};

// Typed reads from the row the caller's Result is currently on. A missing column or an unparsable
// value throws UnreadableUser, so a schema mismatch becomes one error that RetrieveUser catches.
class UserRow {
public:
    explicit UserRow(db::Result& result) : result_(result) {}

    // fieldIndex gives a negative index for a column the result lacks.
    int Index(const char* column) const {
        const int i = result_.fieldIndex(column);
        if (i < 0) throw UnreadableUser(std::string("users has no column ") + column);
        return i;
    }
    std::string Text(const char* column) const { return result_.text(size_t(Index(column))); }
    // NULL reads as 0. Otherwise the whole text must parse: "7" gives 7, while "7a" or a value out
    // of int64 range throws.
    int64_t Integer(const char* column) const {
        const size_t i = size_t(Index(column));
        if (result_.isNull(i)) return 0;
        const std::string_view v = result_.value(i);
        int64_t out = 0;
        auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), out);
        if (ec != std::errc() || end != v.data() + v.size())
            throw UnreadableUser(std::string("users.") + column + " does not read as a number");
        return out;
    }
    double Real(const char* column) const {
        const size_t i = size_t(Index(column));
        if (result_.isNull(i)) return 0;
        bool ok = false;
        const double d = QString::fromStdString(result_.text(i)).toDouble(&ok);
        if (!ok) throw UnreadableUser(std::string("users.") + column + " does not read as a number");
        return d;
    }
    // Unlike the number readers, text in any form other than "yyyy-MM-dd HH:mm:ss" gives an
    // invalid QDateTime and does not throw.
    QDateTime DateTime(const char* column) const {
        const size_t i = size_t(Index(column));
        if (result_.isNull(i)) return QDateTime();
        return QDateTime::fromString(QString::fromStdString(result_.text(i)), "yyyy-MM-dd HH:mm:ss");
    }

private:
    // Held by reference: a UserRow must not outlive the Result it reads.
    db::Result& result_;
};

// Every column TakeUser reads. It checks them all up front, even the schedule columns it skips for
// users without a schedule.
constexpr const char* kUserColumns[] = {"id",
                                        "activ",
                                        "username",
                                        "email",
                                        "realname",
                                        "initials",
                                        "checked",
                                        "parameter",
                                        "workschedule",
                                        "h_normalstart",
                                        "h_normalend",
                                        "orgcode",
                                        "pause1",
                                        "pause2",
                                        "pause3",
                                        "pause4",
                                        "pause1minute",
                                        "pause2minute",
                                        "pause3minute",
                                        "pause4minute",
                                        "saldo1",
                                        "saldo2",
                                        "saldo3",
                                        "saldo4",
                                        "saldo1_date",
                                        "saldo2_date",
                                        "saldo3_date",
                                        "saldo4_date",
                                        "defaultgroup",
                                        "usergroup2",
                                        "meetinggroup",
                                        "passwd",
                                        "passwdvariant",
                                        "computername",
                                        "department",
                                        "costcenter",
                                        "defaultprojectid",
                                        "companyid",
                                        "persons",
                                        "object_tag",
                                        "logoncount"};

// The active user's row into the work state; the caller has checked activ.
void TakeUser(const UserRow& row) {
    WorkState& w = Work();
    SignInState& s = SignIn();
    // A missing column throws here, before any shared field changes. A value that fails to parse
    // further down can still throw after some fields are set.
    for (const char* column : kUserColumns) row.Index(column);

    w.UserId = int32_t(row.Integer("id"));
    w.UserInitials = row.Text("initials");
    w.UserRealName = row.Text("realname");
    w.UserName = row.Text("username");
    w.LoginEmail = row.Text("email");
    // The value is capped at 12, so a stored 15 becomes 12 and then takes the 12 case below.
    w.UserChecked = int32_t(std::min<int64_t>(row.Integer("checked"), 12));
    w.UserTableRights = row.Text("parameter");
    if (w.UserTableRights.empty()) WriteLog(Tr("signin", "The parameter list of table rights is empty"));
    UserExtras& x = s.User;
    x.defaultgroup = int(row.Integer("defaultgroup"));
    x.usergroup2 = int(row.Integer("usergroup2"));
    x.meetinggroup = int(row.Integer("meetinggroup"));
    x.passwd = row.Text("passwd");
    x.passwdvariant = int(row.Integer("passwdvariant"));
    x.computername = row.Text("computername");
    x.department = row.Text("department");
    x.costcenter = row.Text("costcenter");
    x.defaultprojectid = int(row.Integer("defaultprojectid"));
    x.companyid = int(row.Integer("companyid"));
    x.persons = int(row.Integer("persons"));
    // Read only so that an unparsable logoncount throws now, before the update that increments it.
    row.Integer("logoncount");
    // A value of 1 only writes a log line; the sign-in goes on.
    if (row.Integer("object_tag") == 1)
        WriteLog(Tr("signin", "%1 is already connected in another program or session").arg(w.UserRealName));

    // Work schedule, read before anything is recorded so that an unreadable row changes nothing.
    dalmoset::WorkInfo info;
    info.workschedule = int32_t(row.Integer("workschedule"));
    // Below 1, info keeps its defaults. Of the schedule values, only 20, 25 and 30 set
    // ScheduleStep5.
    if (info.workschedule >= 1) {
        // With the WorkOverrideHR setting on, ScheduleActive is false, and EndOfWorkingDay then
        // reads the stored end time instead of h_normalend.
        info.ScheduleActive = !ReadBool("WorkOverrideHR");
        info.ScheduleStep5 = info.workschedule == 20 || info.workschedule == 25 || info.workschedule == 30;
        info.h_normalstart = row.Text("h_normalstart");
        info.h_normalend = row.Text("h_normalend");
        info.orgcode = int32_t(row.Integer("orgcode"));
        info.pause1 = row.Text("pause1");
        info.pause1minute = int32_t(row.Integer("pause1minute"));
        info.pause2 = row.Text("pause2");
        info.pause2minute = int32_t(row.Integer("pause2minute"));
        info.pause3 = row.Text("pause3");
        info.pause3minute = int32_t(row.Integer("pause3minute"));
        info.pause4 = row.Text("pause4");
        info.pause4minute = int32_t(row.Integer("pause4minute"));
        info.saldo1 = row.Real("saldo1");
        info.saldo2 = row.Real("saldo2");
        info.saldo3 = row.Real("saldo3");
        info.saldo4 = row.Real("saldo4");
        info.saldo1_date = row.DateTime("saldo1_date");
        info.saldo2_date = row.DateTime("saldo2_date");
        info.saldo3_date = row.DateTime("saldo3_date");
        info.saldo4_date = row.DateTime("saldo4_date");
    }

    std::string extra;
    // A 12, which UpdateUserAtEnd writes at the end of a run, is turned back into 3 in both the
    // row and memory. This happens only when the sign-in is recorded, so a dry run keeps 12.
    if (w.UserChecked == 12 && SignIn().RecordSignIn) {
        extra = ", checked=3";
        w.UserChecked = 3;
    }
    // A failed update does not stop the sign-in: TakeUser completes and RetrieveUser still returns
    // true. UserLookupFailed and LastError tell the caller, and CheckUsersRow refuses on that
    // flag.
    try {
        if (SignIn().RecordSignIn)
            RunSQL("UPDATE users set logoncount=logoncount+1" + extra + " WHERE id=" + std::to_string(w.UserId));
    } catch (const db::DbError& e) {
        // An account that may not update the users row still signs in; the caller decides.
        NoteSignInError("the sign-in could not be recorded in users", e);
        SignIn().UserLookupFailed = true;
    }
    WriteLog(
        Tr("signin", "iConnect: %1 signed in as %2, %3").arg(w.UserRealName).arg(w.UserInitials).arg(w.LoginEmail));
    // WorkInfo and UsersRowDatabase are assigned last. UpdateUserAtEnd writes only when
    // UsersRowDatabase names the current database.
    w.WorkInfo = info;
    s.UsersRowDatabase = CurrentCompanyDatabase();
}

}  // namespace

// Returns true only when an active row was read into the state. UserLookupFailed is cleared first,
// so a failure from an earlier call does not carry over.
bool RetrieveUser() {
    WorkState& w = Work();
    SignInState& s = SignIn();
    s.UserLookupFailed = false;
    db::Connection& c = CompanyConnection();
    if (!c.connected()) {
        WriteLog("ERROR: Retrieving User Data: no connection to the company database");
        s.UserLookupFailed = true;
        return false;
    }
    // A directory sign-in is looked up by email, any other by the server account name. Both values
    // are quoted by the connection.
    const std::string key =
        s.SignedInViaDirectory ? "email=" + c.quoteString(w.LoginEmail) : "username=" + c.quoteString(w.ServerUser);
    WriteLog("Retrieving User Data (" + key + ")");

    const std::string suffix = !s.CompanyName.empty()
                                   ? " is not registered in the staff list of " + s.CompanyName
                                   : std::string(" is not registered in the staff list of  dette firmaet");
    // Shared by the no-row case and the unreadable-table case. It sets UserId to 0, and only an
    // unattended run gets the message that spells out what row to add.
    auto notRegistered = [&]() {
        WriteLog("Can not find " + key + " on Pelkmar server");
        w.UserId = 0;
        // No one reads a window in an unattended run: the line says what was looked up where,
        // and what the row needs, so that the administrator can add it.
        if (s.Unattended)
            Message(Tr("signin",
                       "the users table of the database %1 has no row with %2: the run needs a row there with that "
                       "%3, activ=1 and the administrator right in its parameter column (system=...A...;)")
                        .arg(CurrentCompanyDatabase())
                        .arg(key)
                        .arg(s.SignedInViaDirectory ? "email" : "username"));
        else
            Message(s.SignedInViaDirectory ? "Email Address " + w.LoginEmail + suffix
                                           : "Username" + w.UserName + suffix);
    };

    db::Result result;
    try {
        // A failing query, such as a database without a users table, is reported like a missing
        // row, but with UserLookupFailed set, so the caller can tell the two apart.
        result = c.query("SELECT * FROM users WHERE " + key);
    } catch (const db::DbError& e) {
        NoteSignInError("the users table cannot be read", e);
        s.UserLookupFailed = true;
        notRegistered();
        return false;
    }
    // Only the first matching row is used; any further rows with the same key are ignored.
    if (!result.next()) {
        notRegistered();
        return false;
    }
    UserRow row(result);
    try {
        // An inactive row also ends the run through RequestTermination. TakeUser has not run, so
        // the work state stays unchanged and UserLookupFailed stays false.
        if (row.Integer("activ") != 1) {
            if (s.Unattended)
                Message(
                    Tr("signin", "the users row with %1 in the database %2 is not active: its column activ must be 1")
                        .arg(key)
                        .arg(CurrentCompanyDatabase()));
            else Message(row.Text("realname") + " is not activated in the users list");
            RequestTermination();
            return false;
        }
        TakeUser(row);
    } catch (const UnreadableUser& e) {
        WriteLog(Tr("log", "ERROR: %1").arg(e.what()));
        Message(Tr("signin", "An error occurred while the user data was fetched"));
        return false;
    }
    return true;
}

// Checks a right against the signed-in user's parameter text, as TakeUser stored it.
bool HasRight(const std::string& entry, const std::string& letter) {
    return RightsListGrants(Work().UserTableRights, entry, letter);
}

bool HasWriteRight(const std::string& table) { return HasRight(table, "W"); }

bool CheckAdministrator() { return CheckAdministrator(Work(), CurrentDialogs()); }

// The letter A under "system" passes. Otherwise an unattended run explains which row lacks the
// right and ends. An interactive run may instead type the server account's password, and a match
// lets the run go on without the right.
bool CheckAdministrator(const WorkState& w, Dialogs& dialogs) {
    if (RightsListGrants(w.UserTableRights, "system", "A")) return true;
    const auto tell = [&dialogs](const std::string& text) {
        dialogs.ShowMessage(kSignInCaption, text, MessageKind::Information);
    };
    if (SignIn().Unattended) {
        // A password prompt no one can answer would only hide the reason.
        tell(Tr("signin",
                "the users row of %1 in the database %2 has no administrator right: its parameter column needs "
                "\"system=\" with the letter A (system=...A...;)")
                 .arg(SignIn().SignedInViaDirectory ? w.LoginEmail : w.ServerUser)
                 .arg(w.ServerDatabase));
        RequestTermination();
        return false;
    }
    tell(
        "Only the system administrator has privileges to run this program.Ask an administrator who has access "
        "to staff to make you a system administrator if you have access to this program.You can also enter the "
        "password for " +
        w.ServerUser);
    const std::string prompt = "Password to " + w.ServerUser + ":" + w.ServerDatabase + "@" + w.ServerHost;
    // A cancelled prompt counts as an empty answer.
    const std::string answer = dialogs.InputText(prompt, prompt, "", true).value_or(std::string());
    if (answer != w.ServerPassword) {
        tell("The password is incorrect. The program will end ");
        RequestTermination();
        return false;
    }
    return true;
}

// The destructor turns the busy cursor off even when Execute throws, so an exception reaches
// TakeUser or UpdateUserAtEnd with the cursor restored. Without a command object the statement is
// only logged. In every case the function returns true.
bool RunSQL(const std::string& sql) {
    Hooks().SetBusyCursor(true);
    struct NormalCursor {
        ~NormalCursor() { Hooks().SetBusyCursor(false); }
    } normal;
    if (CompanyCommandObject* command = CompanyCommand()) {
        WriteLog("RunSQL: " + sql);
        command->Execute(sql);
    } else {
        WriteLog("SQLERROR: CompanyCommand=Nil");
    }
    return true;
}

// WorkDate is fixed on the first call, so a run that passes midnight still measures against the
// day it started. Example: with no schedule and an empty setting, "16:00" is stored and the result
// is 16:00 on that day.
QDateTime EndOfWorkingDay() {
    SignInState& s = SignIn();
    if (s.WorkDate.isNull()) s.WorkDate = QDate::currentDate();
    // An empty platform separator falls back to ":", so the default is "16:00" and the time format
    // is "hh:mm".
    const std::string sep = TimeSeparator().empty() ? std::string(":") : TimeSeparator();
    const WorkInfo& info = Work().WorkInfo;
    std::string end = NormaliseTime(info.ScheduleActive ? info.h_normalend : ReadString("Arbeid_ArbeidstidSlutt"), sep);
    if (end.empty()) {
        end = "16" + sep + "00";
        WriteString("Arbeid_ArbeidstidSlutt", end);
    }
    const QTime time = QTime::fromString(QString::fromStdString(end), QString::fromStdString("hh" + sep + "mm"));
    // An end time that does not parse gives the current moment in place of a day's end.
    if (!time.isValid()) return QDateTime::currentDateTime();
    return QDateTime(s.WorkDate, time);
}

// Past the end of the working day, and unless checked is 11, the row gets checked=12, which the
// next recorded sign-in turns into 3.
void UpdateUserAtEnd() {
    // No users row was read (a restore onto a new server), or the run moved to another database
    // (a restore into a copy): no row there is this user's.
    const std::string& usersDatabase = SignIn().UsersRowDatabase;
    // A dry run (RecordSignIn false) also skips this, keeping its promise to change nothing.
    if (usersDatabase.empty() || usersDatabase != CurrentCompanyDatabase() || !SignIn().RecordSignIn) return;
    if (QDateTime::currentDateTime() > EndOfWorkingDay() && Work().UserChecked != 11) {
        // The shut-down stages after this one must run whatever the server says.
        try {
            RunSQL("UPDATE users SET checked=12 WHERE id=" + std::to_string(Work().UserId));
        } catch (const db::DbError& e) {
            WriteLog("SQLERROR: " + std::string(e.what()));
        }
    }
}

// ---- RightsQuery ----

std::string_view RightsQuery::Value(std::string_view column) const {
    // A column the result lacks reads as empty; IsNull reports such a column as null.
    const int i = result_.fieldIndex(column);
    return i < 0 ? std::string_view() : result_.value(size_t(i));
}

bool RightsQuery::IsNull(std::string_view column) const {
    const int i = result_.fieldIndex(column);
    return i < 0 || result_.isNull(size_t(i));
}

// Any earlier result is closed first. The stored sql_ runs as it is; table and readOnly govern
// only the later write calls.
void RightsQuery::Open(db::Connection& connection, const std::string& table, bool readOnly) {
    Close();
    connection_ = &connection;
    table_ = table;
    readOnly_ = readOnly;
    result_ = connection.query(sql_, streaming_);
}

void RightsQuery::Close() {
    if (result_.valid()) result_.close();
    result_ = db::Result();
}

// Writes are refused when the query was opened read-only, was never opened, or has no table name.
void RightsQuery::RequireWritable() const {
    if (readOnly_ || !connection_ || table_.empty()) throw ReadOnlyDataset(table_);
}

namespace {
// An absent value becomes an unquoted NULL; a present one is quoted by the connection.
std::string SqlValue(db::Connection& c, const std::optional<std::string>& v) {
    return v ? c.quoteString(*v) : std::string("NULL");
}
}  // namespace

// Empty values return 0 and no statement runs. Example: values a="x" and b absent, with key
// id="5", give UPDATE t SET a='x', b=NULL WHERE id='5' (names quoted). The result is execute's
// count.
uint64_t RightsQuery::UpdateRow(const std::string& keyColumn, const std::string& keyValue, const Values& values) {
    RequireWritable();
    if (values.empty()) return 0;
    db::Connection& c = *connection_;
    std::string sql = "UPDATE " + db::Connection::quoteIdentifier(table_) + " SET ";
    bool first = true;
    for (const auto& [column, value] : values) {
        if (!first) sql += ", ";
        first = false;
        sql += db::Connection::quoteIdentifier(column) + "=" + SqlValue(c, value);
    }
    sql += " WHERE " + db::Connection::quoteIdentifier(keyColumn) + "=" + c.quoteString(keyValue);
    return c.execute(sql);
}

uint64_t RightsQuery::InsertRow(const Values& values) {
    RequireWritable();
    db::Connection& c = *connection_;
    std::string columns, data;
    for (const auto& [column, value] : values) {
        // A quoted column name is never empty, so columns.empty() is true only before the first
        // pair, and no comma comes before it.
        if (!columns.empty()) {
            columns += ", ";
            data += ", ";
        }
        columns += db::Connection::quoteIdentifier(column);
        data += SqlValue(c, value);
    }
    return c.execute("INSERT INTO " + db::Connection::quoteIdentifier(table_) + " (" + columns + ") VALUES (" + data +
                     ")");
}

// Deletes every row whose key column equals keyValue and returns execute's count.
uint64_t RightsQuery::DeleteRow(const std::string& keyColumn, const std::string& keyValue) {
    RequireWritable();
    db::Connection& c = *connection_;
    return c.execute("DELETE FROM " + db::Connection::quoteIdentifier(table_) + " WHERE " +
                     db::Connection::quoteIdentifier(keyColumn) + "=" + c.quoteString(keyValue));
}

// Opens on the company connection.
int OpenWithRights(RightsQuery& query, const std::string& table) {
    return OpenWithRights(query, CompanyConnection(), table);
}

// Returns 0 on success, when the run is aborting, and when the connection stays closed; in that
// last case the query is left as it was. Any std::exception is logged and shown, and gives -1. The
// busy cursor is set outside the try so that both paths turn it off.
int OpenWithRights(RightsQuery& query, db::Connection& c, const std::string& table) {
    if (Aborting()) return 0;
    // The rights name decides the W check and appears in the error message; the log lines use the
    // name as given.
    const std::string mapped = RightsTableFor(table);
    Hooks().SetBusyCursor(true);
    int result = 0;
    try {
        // Only the company connection knows how to open itself again.
        if (!c.connected() && &c == &CompanyConnection()) ConnectCompanyTo(CurrentCompanyDatabase());
        if (c.connected()) {
            query.Close();
            // An empty table name always opens read-only, which RequireWritable would enforce
            // anyway.
            const bool readOnly = table.empty() ? true : !HasWriteRight(mapped);
            WriteLog(
                (readOnly ? Tr("signin", "Opening query %1 (READ)") : Tr("signin", "Opening query %1 (READ/WRITE)"))
                    .arg(table));
            query.Open(c, table, readOnly);
            WriteLog(Tr("signin", "Query on %1 is done").arg(table));
        }
    } catch (const std::exception& e) {
        WriteLog("SQLERROR: " + query.SQL());
        WriteLog("SQLERROR: " + std::string(e.what()));
        Message("An error occurred while opening the table " + mapped);
        result = -1;
    }
    Hooks().SetBusyCursor(false);
    return result;
}

}  // namespace dalmoset
