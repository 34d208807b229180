// Shared set-up of the frames tests: one QApplication, a fresh in-memory settings store, and a
// desktop of monitors chosen by each test (one 1920x1080 monitor with a 40-pixel task bar unless
// told otherwise). Keyboard state comes from the test.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <memory>
#include <string>
#include <vector>

#include "common_services.h"
#include "platform.h"
#include "scripted_dialogs.h"
#include "settings_store.h"
#include "test_application.h"

namespace dalmoset::testing {

inline QApplication& App() { return TestApplication<QApplication>("frames_tests"); }

class TestHooks : public PlatformHooks {
public:
    bool ctrl = false;
    bool shift = false;
    DesktopGeometry desktop;
    bool CtrlDown() override { return ctrl; }
    bool ShiftDown() override { return shift; }
    DesktopGeometry Desktop() override { return desktop; }
};

inline DesktopGeometry OneMonitor(int width = 1920, int height = 1080, int taskbar = 40) {
    DesktopGeometry d;
    d.monitors = {ScreenRect{0, 0, width, height}};
    d.virtualDesktop = ScreenRect{0, 0, width, height};
    d.workArea = ScreenRect{0, 0, width, height - taskbar};
    return d;
}

class FramesTest : public ::testing::Test {
protected:
    void SetUp() override {
        App();
        ResetSettingsForTests();
        SetStandardColors();
        hooks = std::make_shared<TestHooks>();
        hooks->desktop = OneMonitor();
        SetHooks(hooks);
        SetCurrentDialogs(&dialogs);
    }
    void TearDown() override {
        SetHooks(nullptr);
        SetCurrentDialogs(nullptr);
    }
    // The keys of the standard section that begin with the prefix, in the order first written.
    static std::vector<std::string> KeysWithPrefix(const std::string& prefix) {
        std::vector<std::string> keys;
        for (const std::string& k : Settings().Inspect([](const IniFile& file) { return file.Keys(kStandardSection); }))
            if (k.rfind(prefix, 0) == 0) keys.push_back(k);
        return keys;
    }

    std::shared_ptr<TestHooks> hooks;
    ScriptedDialogs dialogs;
};

}  // namespace dalmoset::testing
