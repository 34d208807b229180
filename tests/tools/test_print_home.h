// A throwaway home for the printing, mail, menu and network tests: APPDATA, USERPROFILE and HOME
// point into a temporary folder that is also the working folder, the settings file is opened
// there, the log starts fresh and on, messages go to a scripted dialogs object, and the desktop
// hand-over is recorded instead of started.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "common_services.h"
#include "platform.h"
#include "print_engine.h"
#include "program_log.h"
#include "scripted_dialogs.h"
#include "settings_store.h"
#include "work_state.h"

namespace dalmoset::testing {

inline QApplication& PrintTestApp() {
    static int argc = 1;
    static char name[] = "dalmoset-print-test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QApplication(argc, argv);
    }();
    return *app;
}

class RecordingDesktop : public PlatformHooks {
public:
    struct Opened {
        std::string file, parameters, folder;
    };
    bool ShellOpen(const std::string& file, const std::string& parameters, const std::string& folder) override {
        opened.push_back({file, parameters, folder});
        return true;
    }
    bool CtrlDown() override { return ctrl; }
    std::string AccountName() override { return "tester"; }
    std::vector<Opened> opened;
    bool ctrl = false;
};

class PrintHome : public ::testing::Test {
protected:
    void SetUp() override {
        PrintTestApp();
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
        desktop = std::make_shared<RecordingDesktop>();
        SetHooks(desktop);
        SetCurrentDialogs(&dialogs);
        ResetAll();
        OpenSettings();
        SetLogToFile(true);
        Prn().Reset();
    }

    void TearDown() override {
        SetPrinterOutputFileForTests(QString());
        Prn().Reset();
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

    static bool LogHas(const std::string& text) {
        for (const auto& line : LogLines())
            if (line.find(text) != std::string::npos) return true;
        return false;
    }
    static int LogCount(const std::string& text) {
        int n = 0;
        for (const auto& line : LogLines())
            if (line.find(text) != std::string::npos) ++n;
        return n;
    }

    // Output of a poppler tool (pdftotext, pdfinfo) run on a file.
    static std::string Run(const QString& program, const QStringList& args) {
        QProcess p;
        p.start(program, args);
        if (!p.waitForFinished(30000)) return "<timeout>";
        return p.readAllStandardOutput().toStdString();
    }
    static std::string PdfText(const std::string& path, int page = 0) {
        QStringList args{"-layout"};
        if (page > 0) args << "-f" << QString::number(page) << "-l" << QString::number(page);
        args << QString::fromStdString(path) << "-";
        return Run("pdftotext", args);
    }
    // pdftotext's layout spacing is its own: compare texts with every run of blanks as one.
    static std::string Squeezed(const std::string& text) {
        return QString::fromStdString(text).simplified().toStdString();
    }
    static std::string PdfInfo(const std::string& path, bool meta = false) {
        QStringList args;
        if (meta) args << "-meta";
        args << QString::fromStdString(path);
        return Run("pdfinfo", args);
    }
    static int PdfPages(const std::string& path) {
        const std::string info = PdfInfo(path);
        const auto at = info.find("Pages:");
        if (at == std::string::npos) return -1;
        return std::atoi(info.c_str() + at + 6);
    }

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

    // Runs `action` once the next modal window is up (the call that opens it does not return
    // until it is closed).
    static void WhenModal(std::function<void(QWidget*)> action, int attempts = 200) {
        QTimer::singleShot(10, [action, attempts] {
            if (QWidget* w = QApplication::activeModalWidget()) {
                action(w);
                return;
            }
            if (attempts > 0) WhenModal(action, attempts - 1);
        });
    }

    std::string root, appdata, work;
    std::shared_ptr<RecordingDesktop> desktop;
    ScriptedDialogs dialogs;

private:
    QTemporaryDir tmp_;
    QString oldCwd_;
};

}  // namespace dalmoset::testing
