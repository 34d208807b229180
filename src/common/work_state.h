// The values the windows share for the whole run: who is signed in, the server account, the
// database the sign-in named, and the user's record. There is no lock: they are written during
// the sign-in only, before any run starts, and only read after it.
//
// What the company connection is on at the moment (its state, database, tables and document
// layout) is not part of it: that changes whenever the connection is moved to another database,
// also on a run's thread ("Backup all databases"), so it is the CompanyLink below, behind a lock.
// A run takes the database it works on and its tables from its own connection.
//
// Two values of the run live elsewhere: the company connection object belongs to the connection
// code (common knows no database layer), and the Aborting flag belongs to the settings store,
// which is the first to act on it (see settings_store.h: Aborting()).
#pragma once

#include <QDateTime>
#include <cstdint>
#include <functional>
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
    std::string ServerDatabase;  // the company database the sign-in opens

    // The signed-in user.
    int32_t UserId = 1;
    std::string UserName;
    std::string UserRealName;
    std::string UserInitials = "NNN";
    std::string UserTableRights;
    int32_t UserChecked = 0;
    dalmoset::WorkInfo WorkInfo;  // the user's work schedule
};

// The one instance of the run.
WorkState& Work();
// Back to the initial values (start of the program, and tests); the company link too.
void ResetWorkState();

// What the company connection is on now. Written by the code that opens, moves and closes that
// connection, on whichever thread does so; read from any thread. Each call takes the link's lock.
struct CompanyLinkState {
    int32_t connectionState = 0;  // -1 connecting or failed, 1 connected, 0 disconnected
    std::string database;         // the database it is on; empty before it was first opened
    std::vector<std::string> tables;
    bool hasDocumentBlob = false;
    bool hasDocumentBlob1 = false;

    bool Connected() const { return connectionState == 1; }
    // Table look-ups compare without regard to case.
    bool HasTable(const std::string& name) const;
    // The document tables' layout as the tables now stand: a restore may have made them.
    void DocumentLayoutFromTables();
};

// A copy of the link as it stands.
CompanyLinkState CompanyLink();
// Changes the link under its lock.
void ChangeCompanyLink(const std::function<void(CompanyLinkState&)>& change);
// The database the company connection is on, or else the one the sign-in names.
std::string CurrentCompanyDatabase();

}  // namespace dalmoset
