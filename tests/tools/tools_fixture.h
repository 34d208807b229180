// A throwaway home for the tools' tests: APPDATA, USERPROFILE and HOME point into a temporary
// folder that is also the working folder, the settings and log start fresh, messages go to a
// scripted dialogs object, and one offscreen QApplication serves every test of the program.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdlib>
#include <memory>
#include <string>

#include "common_services.h"
#include "platform.h"
#include "program_log.h"
#include "scripted_dialogs.h"
#include "settings_store.h"
#include "work_state.h"

namespace dalmoset::testing {

inline QApplication& TestApp() {
    static int argc = 1;
    static char name[] = "dalmoset-tools-test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        // No GPU here. The web reader's own tests decide about its sandbox when they run as root.
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
        return new QApplication(argc, argv);
    }();
    return *app;
}

// Records what the program hands to the desktop instead of starting anything.
class RecordingHooks : public PlatformHooks {
public:
    struct Opened {
        std::string file, parameters, folder;
    };
    bool ShellOpen(const std::string& file, const std::string& parameters, const std::string& folder) override {
        opened.push_back({file, parameters, folder});
        return openSucceeds;
    }
    bool CtrlDown() override { return ctrl; }
    std::string AccountName() override { return "tester"; }
    std::vector<Opened> opened;
    bool ctrl = false;
    bool openSucceeds = true;  // false: the desktop could not start what it was handed
};

class ToolsHome : public ::testing::Test {
protected:
    // Before any member: a socket or widget of a derived fixture needs the application.
    ToolsHome() { TestApp(); }

    void SetUp() override {
        ASSERT_TRUE(tmp_.isValid());
        root = tmp_.path().toStdString();
        appdata = root + "/appdata";
        work = root + "/work";
        for (const auto& dir : {appdata, work}) QDir().mkpath(QString::fromStdString(dir));
        ::setenv("APPDATA", appdata.c_str(), 1);
        ::setenv("USERPROFILE", root.c_str(), 1);
        ::setenv("HOME", root.c_str(), 1);
        ::unsetenv("XDG_STATE_HOME");  // the log goes under HOME
        oldCwd_ = QDir::currentPath();
        QDir::setCurrent(QString::fromStdString(work));
        hooks = std::make_shared<RecordingHooks>();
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

    std::string Path(const std::string& name) const { return work + "/" + name; }

    static std::string ReadAll(const std::string& path) {
        QFile f(QString::fromStdString(path));
        if (!f.open(QIODevice::ReadOnly)) return "<missing>";
        return f.readAll().toStdString();
    }
    static void WriteAll(const std::string& path, const std::string& bytes) {
        QFile f(QString::fromStdString(path));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes.data(), qint64(bytes.size()));
    }

    std::string root, appdata, work;
    std::shared_ptr<RecordingHooks> hooks;
    ScriptedDialogs dialogs;

private:
    QTemporaryDir tmp_;
    QString oldCwd_;
};

}  // namespace dalmoset::testing
