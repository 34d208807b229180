// Shared set-up of the backup tests: a settings file in a temporary APPDATA, the company
// connection opened on a scratch database of the sandbox, and a view that records what the
// window would show.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "backup_session.h"
#include "company_connection.h"
#include "program_log.h"
#include "sandbox_env.h"
#include "scripted_dialogs.h"
#include "settings_store.h"
#include "signin_state.h"
#include "work_state.h"

namespace dalmoset::backup::testing {

// Records the view calls the tests look at; onEvent runs a test's action in the run's pauses,
// which is how a click during a run is simulated: after each table of a run on one connection,
// before each document, and as a run on several connections shows its next table.
class RecordingView : public BackupView {
public:
    std::vector<int> selected;
    int steps = 0;
    int events = 0;
    std::vector<std::string> progress;
    std::function<void(int)> onEvent;  // called with the number of the pause
    void SelectTable(int index) override { selected.push_back(index); }
    void StepProgress() override {
        ++steps;
        Pause();
    }
    void DocumentProgress(int, const std::string& text) override {
        progress.push_back(text);
        Pause();
    }
    void TableStartedEstimated(const std::string&, uint64_t, uint64_t) override { Pause(); }

private:
    void Pause() {
        ++events;
        if (onEvent) onEvent(events);
    }
};

inline std::string ReadFileBytes(const std::string& path) {
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll().toStdString();
}

inline void WriteFileBytes(const std::string& path, const std::string& bytes) {
    QFile f(QString::fromStdString(path));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path;
    ASSERT_EQ(f.write(bytes.data(), static_cast<qint64>(bytes.size())), static_cast<qint64>(bytes.size()));
}

inline bool Exists(const std::string& path) { return QFile::exists(QString::fromStdString(path)); }

// The permission bits of a file or folder; -1 when there is none.
inline int Mode(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// The names in a folder, sorted.
inline std::vector<std::string> Entries(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A table file without its header's date line, the only line two runs may differ in.
inline std::string WithoutDate(const std::string& bytes) {
    std::string out;
    size_t pos = 0;
    while (pos < bytes.size()) {
        size_t end = bytes.find('\n', pos);
        end = end == std::string::npos ? bytes.size() : end + 1;
        if (bytes.compare(pos, 15, "-- Script date ") != 0) out.append(bytes, pos, end - pos);
        pos = end;
    }
    return out;
}

// The run log's texts without their time stamps (the date, whatever the locale makes of it,
// then the time "hh:mm:ss" and one blank).
inline std::vector<std::string> LogTexts(const std::vector<std::string>& lines) {
    static const QRegularExpression stamp(QStringLiteral("^.*?\\d\\d:\\d\\d:\\d\\d "));
    std::vector<std::string> texts;
    for (const auto& l : lines) texts.push_back(QString::fromStdString(l).remove(stamp).toStdString());
    return texts;
}

class BackupTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(home.isValid());
        qputenv("APPDATA", home.path().toUtf8());
        ResetSettingsForTests();
        ResetWorkState();
        ResetSignInState();
        SetSignInArguments({"dalmoset-backup"});
        Settings().OpenIniFile(home.filePath("test.ini").toStdString());
        // A test's own database, when it made one before this.
        if (!scratch) scratch = std::make_unique<dalmoset::testing::ScratchDatabase>("backup");
        dialogsGuard = std::make_unique<ScopedDialogs>(dialogs);
    }

    void TearDown() override {
        DisconnectCompany();
        if (!lister.empty()) Sql("DROP USER IF EXISTS '" + lister + "'@'%'");
        dialogsGuard.reset();
        scratch.reset();
    }

    // What a session of the test works with: the connection given and the process's settings,
    // work state and program log, with the test's scripted dialogs.
    RunContext Context(db::Connection& connection) {
        return RunContext{connection, Settings(), Work(), dialogs, [](const std::string& line) { WriteLog(line); }};
    }

    // Runs statements on the scratch database with a connection of the test's own.
    void Sql(const std::string& sql) {
        db::Connection c;
        c.connect(scratch->params());
        c.execute(sql);
    }

    // Opens the company connection on the scratch database as the given user rights.
    db::Connection& Connect(const std::string& rights = "system=A;document=RW;") {
        db::ConnectParams p = scratch->params();
        WorkState& w = Work();
        w.ServerHost = p.host + ":" + std::to_string(p.port);
        w.ServerUser = p.user;
        w.ServerPassword = p.password;
        w.ServerDatabase = p.database;
        w.UserTableRights = rights;
        PrepareCompanyConnection();
        EXPECT_TRUE(ConnectCompany());
        return CompanyConnection();
    }

    // Opens the company connection on the scratch database as a server user of the test's own
    // that sees only the given databases (and "mysql", which the list leaves out): the server's
    // list is then the same whatever other tests create and drop meanwhile.
    db::Connection& ConnectSeeingOnly(const std::vector<std::string>& databases) {
        lister = "dalmoset_lister_" + std::to_string(getpid());
        Sql("DROP USER IF EXISTS '" + lister + "'@'%'");
        Sql("CREATE USER '" + lister + "'@'%' IDENTIFIED BY 'Lister-pw1'");
        for (const std::string& db : databases) Sql("GRANT ALL ON `" + db + "`.* TO '" + lister + "'@'%'");
        Sql("GRANT SELECT ON mysql.db TO '" + lister + "'@'%'");
        db::Connection& c = Connect();
        DisconnectCompany();
        Work().ServerUser = lister;
        Work().ServerPassword = "Lister-pw1";
        EXPECT_TRUE(ConnectCompany());
        return c;
    }

    // Opens the company connection again on the work state's database; the connection object
    // stays the same, so a session keeps working with it.
    void Reconnect() {
        DisconnectCompany();
        EXPECT_TRUE(ConnectCompany());
    }

    std::string Folder(const std::string& name) {
        QDir(home.path()).mkpath(QString::fromStdString(name));
        return home.filePath(QString::fromStdString(name)).toStdString() + "/";
    }

    QTemporaryDir home;
    std::unique_ptr<dalmoset::testing::ScratchDatabase> scratch;
    std::string lister;
    ScriptedDialogs dialogs;
    std::unique_ptr<ScopedDialogs> dialogsGuard;
};

}  // namespace dalmoset::backup::testing
