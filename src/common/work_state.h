// The values the windows share for the whole run: who is signed in, which server and database
// the program works on, its tables, and the user's record. There is no lock; the rule that makes
// that safe:
// - the sign-in's values (login, server account, the user's record) are written during the
//   sign-in only, before any run starts, and only read after it;
// - the values of the company connection's current database (ServerDatabase, ConnectionState,
//   DatabaseTables, HasDocumentBlob, HasDocumentBlob1) are written when that connection is opened,
//   on the thread that owns the connection then: the window's thread when idle, a run's worker
//   while it runs (the window disables whatever would use the connection or show these then).
//   A run takes the database it works on and its tables from its connection, not from here.
//
// Two values of the run live elsewhere: the company connection object belongs to the connection
// code (common knows no database layer), and the Aborting flag belongs to the settings store,
// which is the first to act on it (see settings_store.h: Aborting()).
#pragma once

#include <QDateTime>
#include <cstdint>
#include <string>
#include <vector>

namespace dalmoset {

struct WorkInfo {
    bool ScheduleActive = false;
    bool ScheduleStep5 = false;
    int32_t workschedule = 0;
    int32_t orgcode = 0;
    std::string h_normalstart;
    std::string h_normalend;
    std::string pause1;
    int32_t pause1minute = 0;
    std::string pause2;
    int32_t pause2minute = 0;
    std::string pause3;
    int32_t pause3minute = 0;
    std::string pause4;
    int32_t pause4minute = 0;
    double saldo1 = 0;
    double saldo2 = 0;
    double saldo3 = 0;
    double saldo4 = 0;
    QDateTime saldo1_date;
    QDateTime saldo2_date;
    QDateTime saldo3_date;
    QDateTime saldo4_date;
};

struct WorkState {
    // Sign-in and connection.
    std::string LoginEmail;
    std::string LoginPassword;
    std::string LoginCardCode;
    std::string LogonIniName = "localhost.ini";
    std::string ServerHost = "localhost";
    // The Unix socket of a server on this machine, used when ServerHost is "localhost"; empty:
    // the machine's default socket, or TCP where there is none.
    std::string ServerSocket;
    std::string ServerUser = "root";
    std::string ServerPassword;  // raw bytes
    std::string ServerDatabase;
    int32_t ConnectionState = 0;  // -1 connecting or failed, 1 connected, 0 disconnected
    std::vector<std::string> DatabaseTables;
    bool HasDocumentBlob = false;
    bool HasDocumentBlob1 = false;

    // The signed-in user.
    int32_t UserId = 1;
    std::string UserName;
    std::string UserRealName;
    std::string UserInitials = "NNN";
    std::string UserTableRights;
    int32_t UserChecked = 0;
    dalmoset::WorkInfo WorkInfo;  // the user's work schedule

    // Table look-ups compare without regard to case.
    bool HasTable(const std::string& name) const;
};

// The one instance of the run.
WorkState& Work();
// Back to the initial values (start of the program, and tests).
void ResetWorkState();

}  // namespace dalmoset
