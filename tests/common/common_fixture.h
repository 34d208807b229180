// A throwaway home for the tests of the settings, the log and the common services: APPDATA,
// USERPROFILE and HOME point into a temporary folder, and the working folder is one inside it,
// so nothing is ever written into the real home.
#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common_services.h"
#include "platform.h"
#include "program_log.h"
#include "scripted_dialogs.h"
#include "settings_store.h"
#include "work_state.h"

namespace dalmoset::testing {

class FixedAccountHooks : public PlatformHooks {
public:
    explicit FixedAccountHooks(std::string account) : account_(std::move(account)) {}
    std::string AccountName() override { return account_; }
    DesktopGeometry Desktop() override { return desktop; }
    DesktopGeometry desktop = DefaultDesktopGeometry();

private:
    std::string account_;
};

inline std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

inline void WriteWholeFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

class CommonHome : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tmp_.isValid());
        root = tmp_.path().toStdString();
        appdata = root + "/appdata";
        profile = root + "/profile";
        work = root + "/work";
        for (const auto& dir : {appdata, profile, work}) QDir().mkpath(QString::fromStdString(dir));
        ::setenv("APPDATA", appdata.c_str(), 1);
        ::setenv("USERPROFILE", profile.c_str(), 1);
        ::setenv("HOME", profile.c_str(), 1);
        ::unsetenv("XDG_STATE_HOME");  // the log goes under HOME
        ::setenv("COMPUTERNAME", "testnode", 1);
        ::setenv("USERDOMAIN", "example", 1);
        ::unsetenv("USERNAME");
        oldCwd_ = QDir::currentPath();
        QDir::setCurrent(QString::fromStdString(work));
        hooks = std::make_shared<FixedAccountHooks>("tester");
        SetHooks(hooks);
        SetCurrentDialogs(&dialogs);
        ResetAll();
    }

    void TearDown() override {
        ResetAll();
        SetCurrentDialogs(nullptr);
        SetHooks(nullptr);
        QDir::setCurrent(oldCwd_);
    }

    static void ResetAll() {
        ResetSettingsForTests();
        ResetLogForTests();
        ResetWorkState();
        ResetCommonServicesForTests();
    }

    // The start-up stages of one run of the program.
    void StartRun(std::vector<std::string> switches = {}) {
        ResetAll();
        switches.insert(switches.begin(), "dalmoset-backup");
        CommonStartup();
        SettingsStartup(switches);
    }

    // The shut-down stages of that run.
    void EndRun() {
        SettingsShutdown();
        ShowLogProblem(LogShutdown());
    }

    std::string EtcFolder() const { return appdata + "/Pelkmar/etc/"; }
    std::string MainIni() const { return EtcFolder() + "pelkmar.ini"; }

    std::string root, appdata, profile, work;
    std::shared_ptr<FixedAccountHooks> hooks;
    ScriptedDialogs dialogs;

private:
    QTemporaryDir tmp_;
    QString oldCwd_;
};

}  // namespace dalmoset::testing
