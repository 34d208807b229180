#include "common_fixture.h"
#include "dalmoset_version.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <thread>

using namespace dalmoset;
using namespace dalmoset::testing;

namespace {

class SettingsTest : public CommonHome {};

TEST_F(SettingsTest, FirstStartCreatesFolderStampsSeedsAndWholeWorkArea) {
    hooks->desktop.workArea = ScreenRect{0, 0, 1900, 1010};
    QDir().mkpath(QString::fromStdString(profile + "/Desktop"));
    ASSERT_FALSE(QFileInfo::exists(QString::fromStdString(EtcFolder())));

    StartRun();
    EXPECT_TRUE(IniIsNew());
    EXPECT_EQ(IniFileName(), MainIni());
    EXPECT_EQ(IniFolder(), EtcFolder());
    EXPECT_EQ(DesktopColor(), StandardPalette());
    EndRun();

    const IniFile ini(MainIni());
    ASSERT_TRUE(ini.Loaded());
    for (const char* prefix : {"CREATED_", "MODIFIED_"}) {
        const std::string p = prefix;
        EXPECT_FALSE(ini.ReadString("INI_SELF", p + "TIME").empty()) << p;
        EXPECT_EQ(ini.ReadString("INI_SELF", p + "NAME"), MainIni()) << p;
        EXPECT_EQ(ini.ReadString("INI_SELF", p + "PROGRAM"), ProgramFilePath()) << p;
        EXPECT_EQ(ini.ReadString("INI_SELF", p + "USER"), "tester") << p;
        EXPECT_EQ(ini.ReadString("INI_SELF", p + "INIVERSION"), DALMOSET_VERSION_NUMBER "/64") << p;
        EXPECT_EQ(ini.ReadString("INI_SELF", p + "BUILD"), DALMOSET_VERSION_BUILD) << p;
        EXPECT_EQ(ini.ReadString("INI_SELF", p + "LOGIN"), "LOGIN: tester  node: testnode.example") << p;
    }

    // The rectangle first (validation runs before seeding), then the colours in their order.
    const std::vector<std::string> keys = ini.Keys("STANDARD");
    const std::vector<std::string> firstKeys{"WinFrameLeft",
                                             "WinFrameHeight",
                                             "WinFrameTop",
                                             "WinFrameWidth",
                                             "DesktopColor_Message",
                                             "DesktopColor_Dialog",
                                             "DesktopColor_TopPanel",
                                             "DesktopColor_Smallpanel",
                                             "DesktopColor_Frame",
                                             "DesktopColor_MenuPanel",
                                             "DesktopColor_FormBackGround",
                                             "DesktopColor_DetailPanel"};
    ASSERT_GE(keys.size(), firstKeys.size());
    EXPECT_EQ(std::vector<std::string>(keys.begin(), keys.begin() + firstKeys.size()), firstKeys);

    const std::string sep = TimeSeparator();
    const std::pair<const char*, std::string> expected[] = {
        {"WinFrameLeft", "0"},
        {"WinFrameTop", "0"},
        {"WinFrameWidth", "1900"},
        {"WinFrameHeight", "1010"},
        {"DesktopColor_Message", "55295"},
        {"DesktopColor_Dialog", "14474460"},
        {"DesktopColor_TopPanel", "8421376"},
        {"DesktopColor_Smallpanel", "12632256"},
        {"DesktopColor_Frame", "2105344"},
        {"DesktopColor_MenuPanel", "5197568"},
        {"DesktopColor_FormBackGround", "15856098"},
        {"DesktopColor_DetailPanel", "10460928"},
        {"SQL_SlowLine", "1"},
        {"UseCloseMenu", "1"},
        {"AutoDocument_UsePicturePrefix", "1"},
        {"Skriver_ToppMarg", "10"},
        {"Skriver_HoyreMarg", "10"},
        {"PrintOwnerInfo", "1"},
        {"Skriver_BrevSidenummer", "1"},
        {"ORP_UseCalReg", "1"},
        {"FakturaDager", "10 dager"},
        {"Arbeid_ArbeidstidStart", "08" + sep + "00"},
        {"Arbeid_ArbeidstidSlutt", "16" + sep + "00"},
        {"Arbeid_PauseLengd1", "30"},
        {"Arbeid_PauseLengd2", "30"},
        {"Arbeid_PauseTid1", "12" + sep + "00"},
        {"Arbeid_PauseTid2", "16" + sep + "00"},
        {"AutoCorrectHours", "1"},
        {"SynkRekursiv", "1"},
        {"DocumentShowOnlyNew", "0"},
        {"DocumentShowOnlyNew2", "1"},
        // written by the shut-down stage
        {"TemperaryAutoLogon", "0"},
        {"LogonIniFile", "localhost.ini"},
    };
    for (const auto& [key, value] : expected) EXPECT_EQ(ini.ReadString("STANDARD", key), value) << key;
    EXPECT_EQ(ini.ReadString("FOLDERS", "etc_folder"), EtcFolder());

    const std::string shortcut = ReadWholeFile(profile + "/Desktop/" + ExtractFileName(ProgramFilePath()) + ".desktop");
    EXPECT_NE(shortcut.find("[Desktop Entry]\n"), std::string::npos);
    EXPECT_NE(shortcut.find("Exec=\"" + ProgramFilePath() + "\"\n"), std::string::npos);
}

TEST_F(SettingsTest, LaterStartKeepsCreatedStampAndSeedsNothing) {
    StartRun();
    EndRun();
    IniFile ini(MainIni());
    ini.WriteString("INI_SELF", "CREATED_TIME", "then");
    ini.DeleteKey("STANDARD", "FakturaDager");
    ASSERT_TRUE(ini.Flush());

    StartRun();
    EXPECT_FALSE(IniIsNew());
    EndRun();
    const IniFile after(MainIni());
    EXPECT_EQ(after.ReadString("INI_SELF", "CREATED_TIME"), "then");
    EXPECT_NE(after.ReadString("INI_SELF", "MODIFIED_TIME"), "then");
    EXPECT_FALSE(after.ValueExists("STANDARD", "FakturaDager"));
}

TEST_F(SettingsTest, DefaultRectangleIsValidatedOnEveryOpen) {
    struct Case {
        ScreenRect stored;  // left, top, width, height
        bool kept;
    };
    // The default desktop is one 1920 x 1080 monitor.
    const Case cases[] = {
        {{0, 0, 800, 600}, true},      {{0, 0, 799, 600}, false},    {{0, 0, 800, 599}, false},
        {{1120, 480, 800, 600}, true}, {{1121, 0, 800, 600}, false}, {{0, 481, 800, 600}, false},
        {{-1, 0, 800, 600}, false},    {{0, -1, 800, 600}, false},   {{100, 50, 1920, 1080}, true},
    };
    for (const Case& c : cases) {
        QDir(QString::fromStdString(EtcFolder())).mkpath(".");
        WriteWholeFile(MainIni(), "[STANDARD]\nWinFrameLeft=" + std::to_string(c.stored.left) +
                                      "\nWinFrameTop=" + std::to_string(c.stored.top) +
                                      "\nWinFrameWidth=" + std::to_string(c.stored.width) +
                                      "\nWinFrameHeight=" + std::to_string(c.stored.height) + "\n");
        ResetSettingsForTests();
        OpenSettings();
        const ScreenRect now{ReadInteger("WinFrameLeft"), ReadInteger("WinFrameTop"), ReadInteger("WinFrameWidth"),
                             ReadInteger("WinFrameHeight")};
        const ScreenRect expected = c.kept ? c.stored : ScreenRect{0, 0, 1920, 1080};
        EXPECT_EQ(now, expected) << c.stored.left << "," << c.stored.top << " " << c.stored.width << "x"
                                 << c.stored.height;
    }

    // A monitor left of the primary one widens what is acceptable to the left.
    hooks->desktop.virtualDesktop = ScreenRect{-1280, 0, 3200, 1080};
    WriteWholeFile(MainIni(), "[STANDARD]\nWinFrameLeft=-1280\nWinFrameTop=0\nWinFrameWidth=800\nWinFrameHeight=600\n");
    ResetSettingsForTests();
    OpenSettings();
    EXPECT_EQ(ReadInteger("WinFrameLeft"), -1280);
}

TEST_F(SettingsTest, SettingsFolderAndPerLoginFile) {
    struct Case {
        const char* inWorkingFolder;  // name of a settings file put in the working folder, or null
        const char* mainFileText;
        std::string expectedFile;  // relative to root
    };
    const Case cases[] = {
        {nullptr, "", "/appdata/Pelkmar/etc/pelkmar.ini"},
        {"pelkmar.ini", "", "/work/pelkmar.ini"},
        {"Pelkmar.INI", "", "/work/Pelkmar.INI"},
        // An empty per-login name means PELKMAR.INI: the main file itself, whatever its case.
        {"pelkmar.ini", "[STANDARD]\nUseLogonIniFile=1\nLogonIniFile=\n", "/work/pelkmar.ini"},
        {"pelkmar.ini", "[Standard]\nuselogoninifile=1\nLogonIniFile=ola@firma.no.ini\n", "/work/ola@firma.no.ini"},
        // What the user typed at sign-in cannot lead out of the settings folder.
        {"pelkmar.ini", "[STANDARD]\nUseLogonIniFile=1\nLogonIniFile=../../escape.ini\n", "/work/.._.._escape.ini"},
    };
    for (const Case& c : cases) {
        QDir(QString::fromStdString(work)).removeRecursively();
        QDir().mkpath(QString::fromStdString(work));
        QDir::setCurrent(QString::fromStdString(work));
        if (c.inWorkingFolder) WriteWholeFile(work + "/" + c.inWorkingFolder, c.mainFileText);
        ResetSettingsForTests();
        OpenSettings();
        EXPECT_EQ(IniFileName(), root + c.expectedFile) << c.mainFileText;
        EXPECT_EQ(IniFolder(), ExtractFilePath(root + c.expectedFile));
    }
}

TEST_F(SettingsTest, PerLoginFileIsSeededInAFirstRunAndKeepsUserChanges) {
    StartRun();
    ASSERT_TRUE(IniIsNew());
    SwitchIniFile("kari.ini");
    EXPECT_EQ(IniFileName(), EtcFolder() + "kari.ini");
    EXPECT_EQ(ReadString("FakturaDager"), "10 dager");
    EXPECT_EQ(DesktopColor(), StandardPalette());
    // Changed during the first run: the re-open at shut-down must not put the seed back.
    WriteInteger("Skriver_ToppMarg", 25);
    EndRun();
    EXPECT_EQ(IniFile(EtcFolder() + "kari.ini").ReadInteger("STANDARD", "Skriver_ToppMarg"), 25);
    // The main file was flushed when the store switched away from it.
    EXPECT_EQ(IniFile(MainIni()).ReadString("STANDARD", "FakturaDager"), "10 dager");
}

TEST_F(SettingsTest, ShutDownStampsAgainUnlessAborting) {
    for (bool aborting : {false, true}) {
        StartRun();
        Work().UserName = "ola";  // signed in during the run
        Work().LogonIniName = "ola.ini";
        WriteBool("TemperaryAutoLogon", true);
        SetAborting(aborting);
        EndRun();
        const IniFile ini(MainIni());
        // The first flush of the shut-down always happens...
        EXPECT_EQ(ini.ReadString("STANDARD", "TemperaryAutoLogon"), "0");
        EXPECT_EQ(ini.ReadString("STANDARD", "LogonIniFile"), "ola.ini");
        // ...and the stamp of the re-open alone changes no value: it never reaches the disk.
        EXPECT_EQ(ini.ReadString("INI_SELF", "MODIFIED_USER"), "tester");
    }
}

// A run that changes no value leaves the settings file as it was, bytes and time: configuration
// tools see no drift. A changed value is written, with the stamps of that run.
TEST_F(SettingsTest, WrittenOnlyWhenAValueChanged) {
    StartRun();
    EndRun();
    {
        IniFile ini(MainIni());
        ini.WriteString("INI_SELF", "MODIFIED_TIME", "then");
        ASSERT_TRUE(ini.Flush());
    }
    const struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, MainIni().c_str(), old, 0), 0);
    const std::string before = ReadWholeFile(MainIni());
    for (int run = 0; run < 2; ++run) {
        StartRun();
        WriteBool("TemperaryAutoLogon", false);  // the value it has already
        EndRun();
    }
    EXPECT_EQ(ReadWholeFile(MainIni()), before);
    struct stat st {};
    ASSERT_EQ(::stat(MainIni().c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, 1000000000);

    StartRun();
    WriteString("Changed", "yes");
    EndRun();
    const IniFile after(MainIni());
    EXPECT_EQ(after.ReadString("STANDARD", "Changed"), "yes");
    EXPECT_NE(after.ReadString("INI_SELF", "MODIFIED_TIME"), "then");
}

TEST_F(SettingsTest, ReadOnlyFileIsNotRewritten) {
    StartRun();
    EndRun();
    ::chmod(MainIni().c_str(), 0400);
    const std::string before = ReadWholeFile(MainIni());
    StartRun();
    WriteString("Changed", "yes");
    EndRun();
    EXPECT_EQ(ReadWholeFile(MainIni()), before);
}

TEST_F(SettingsTest, AbortingEmptiesStringReadsAndSkipsTheShortcut) {
    QDir().mkpath(QString::fromStdString(profile + "/Desktop"));
    SetAborting(true);
    OpenSettings();
    EXPECT_TRUE(IniIsNew());
    EXPECT_EQ(ReadString("FakturaDager"), "");
    EXPECT_EQ(ReadInteger("Skriver_ToppMarg"), 10);
    EXPECT_TRUE(QDir(QString::fromStdString(profile + "/Desktop")).isEmpty());
    SetAborting(false);
    EXPECT_EQ(ReadString("FakturaDager"), "10 dager");
}

TEST_F(SettingsTest, TypedReadsAndPaths) {
    SettingsStore store;  // a store without a file works on its memory copy
    store.WriteString("Mixed", "Text", "Blåbær");
    store.WriteBool("Mixed", "Flag", true);
    store.WriteInteger("Mixed", "Number", -3);
    store.WriteString("Mixed", "Folder", "%APPDATA%/x/%APPDATA%/%USERPROFILE%/%USERPROFILE%");
    store.WriteString("Plain", "in standard");
    EXPECT_EQ(store.ReadString("Text"), "");  // the short form is "STANDARD"
    EXPECT_EQ(store.ReadString("STANDARD", "plain"), "in standard");
    EXPECT_EQ(store.ReadString("MIXED", "text"), "Blåbær");
    EXPECT_TRUE(store.ReadBool("mixed", "FLAG"));
    EXPECT_EQ(store.ReadInteger("Mixed", "number"), -3);
    EXPECT_EQ(store.ReadInteger("Mixed", "missing"), 0);
    EXPECT_EQ(store.ReadPath("Mixed", "Folder"), appdata + "/x/%APPDATA%/" + profile + "/%USERPROFILE%");
    EXPECT_TRUE(store.ValueExists("mixed", "TEXT"));
    store.DeleteKey("Mixed", "Text");
    EXPECT_FALSE(store.ValueExists("Mixed", "Text"));
    EXPECT_EQ(store.Inspect([](const IniFile& file) { return file.Text(); }),
              "[Mixed]\nFlag=1\nNumber=-3\nFolder=%APPDATA%/x/%APPDATA%/%USERPROFILE%/%USERPROFILE%\n"
              "\n[STANDARD]\nPlain=in standard\n");
}

// A run reads its settings on its own thread while the window writes other sections (the mail
// settings), flushes, and closes and reopens the file (a download of the settings). The run sees
// its own keys, or nothing while the file is closed: never another section's value, never memory
// the close let go of. Run under ThreadSanitizer this is also the proof that no access goes
// around the store's lock.
TEST_F(SettingsTest, ARunReadsWhileTheWindowWritesClosesAndReopens) {
    QDir().mkpath(QString::fromStdString(EtcFolder()));
    const std::string path = MainIni();
    SettingsStore& store = Settings();
    store.OpenIniFile(path);
    store.WriteString("SQL_Threads", "4");
    store.WriteString("Shared", "standard");
    store.WriteString("Smtp", "Shared", "smtp");
    store.WriteString("Backup", "/srv/backup");
    ASSERT_TRUE(store.FlushSettings());

    std::atomic<bool> done{false};
    std::atomic<int> seen{0};
    std::vector<std::string> wrong;  // the reader's alone until it is joined
    std::thread run([&] {
        while (!done.load()) {
            const std::string threads = store.ReadString("SQL_Threads");
            const std::string shared = store.ReadString("Shared");
            const int32_t count = store.ReadInteger("SQL_Threads");
            const std::string folder = store.ReadPath("Backup");
            std::vector<std::string> history;
            store.LoadHistoryList("PersonalEmailList", history);
            if (threads != "4" && !threads.empty()) wrong.push_back("SQL_Threads=" + threads);
            if (shared != "standard" && !shared.empty()) wrong.push_back("Shared=" + shared);
            if (count != 4 && count != 0) wrong.push_back("count " + std::to_string(count));
            if (folder != "/srv/backup" && !folder.empty()) wrong.push_back("Backup=" + folder);
            if (store.IniFileName() != path) wrong.push_back("file " + store.IniFileName());
            if (threads == "4") seen.fetch_add(1);
        }
    });
    for (int i = 0; i < 150; ++i) {
        store.WriteString("Email", "PersonalEmail", "kari" + std::to_string(i) + "@fjordlaks.no");
        store.WriteString("Smtp", "Shared", "smtp " + std::to_string(i));
        store.WriteInteger("Smtp", "SMTP_Port", 25 + i);
        store.AddToHistoryList("PersonalEmailList", "kari" + std::to_string(i) + "@fjordlaks.no");
        store.FlushSettings();
        store.CloseSettings();
        store.OpenIniFile(path);
        // Until the reader has seen the file open at least once, so the two overlap.
        while (i == 149 && seen.load() == 0) std::this_thread::yield();
    }
    done.store(true);
    run.join();
    EXPECT_TRUE(wrong.empty()) << wrong.size() << " wrong reads, the first: " << wrong.front();
    EXPECT_GT(seen.load(), 0);
    EXPECT_EQ(store.ReadString("Smtp", "Shared"), "smtp 149");
    EXPECT_EQ(store.ReadString("Shared"), "standard");
}

TEST_F(SettingsTest, HistoryLists) {
    SettingsStore store;
    for (int i = 20; i >= 0; --i) store.AddToHistoryList("Email", "user" + std::to_string(i) + "@x.no");
    std::vector<std::string> list;
    store.LoadHistoryList("Email", list);
    ASSERT_EQ(list.size(), 21u);
    EXPECT_EQ(list.front(), "user0@x.no");
    EXPECT_EQ(list.back(), "user20@x.no");

    // A value already present (here at key 7) keeps its place.
    store.AddToHistoryList("Email", "user7@x.no");
    store.AddToHistoryList("Email", "");
    std::vector<std::string> same;
    store.LoadHistoryList("Email", same);
    EXPECT_EQ(same, list);

    // A 22nd value drops the one in key 20.
    store.AddToHistoryList("Email", "new@x.no");
    store.LoadHistoryList("Email", list);
    ASSERT_EQ(list.size(), 21u);
    EXPECT_EQ(list.front(), "new@x.no");
    EXPECT_EQ(list[7], "user6@x.no");
    EXPECT_EQ(list.back(), "user19@x.no");

    // Gaps are skipped when loading.
    store.WriteString("Email3", "");
    store.LoadHistoryList("Email", list);
    EXPECT_EQ(list.size(), 20u);
}

TEST_F(SettingsTest, RecentFiles) {
    struct Case {
        std::vector<std::string> before;  // SISTEFIL0..n
        std::vector<std::string> after;   // SISTEFIL0..8 ("" = missing or empty)
    };
    const Case cases[] = {
        {{}, {"", "x", "", "", "", "", "", "", ""}},
        {{"a", "b", "c", "x", "d", "e", "f", "g", "h"}, {"a", "x", "a", "b", "c", "d", "e", "f", "g"}},
        {{"", "x", "b"}, {"", "x", "b", "", "", "", "", "", ""}},
        // Keys beyond the last one written keep what they held.
        {{"", "", "", "", "", "", "", "", "old"}, {"", "x", "", "", "", "", "", "", "old"}},
    };
    for (const Case& c : cases) {
        SettingsStore store;
        for (size_t i = 0; i < c.before.size(); ++i)
            store.WriteString("log", "SISTEFIL" + std::to_string(i), c.before[i]);
        store.AddRecentFile("log", "x");
        std::vector<std::string> after;
        for (int i = 0; i <= 8; ++i) after.push_back(store.ReadString("LOG", "SISTEFIL" + std::to_string(i)));
        EXPECT_EQ(after, c.after);
    }
}

TEST(CommandLine, Switches) {
    struct Case {
        std::vector<std::string> args;
        bool debug, install;
        std::string caption, user;
    };
    const Case cases[] = {
        {{"prog"}, false, false, "", ""},
        {{"--debug"}, false, false, "", ""},  // argument 0 is the program
        {{"prog", "--debug"}, true, false, "", ""},
        {{"prog", "--DEBUG", "-Install"}, false, false, "", ""},
        {{"prog", "auto", "-install"}, true, true, "", ""},
        {{"prog", "--caption", "Nettlesar", "--user", "ola"}, false, false, "Nettlesar", "ola"},
        // A value that looks like a switch is taken as the value and looked at as a switch too.
        {{"prog", "--user", "--debug"}, true, false, "", "--debug"},
        {{"prog", "--caption", "--user", "kari"}, false, false, "--user", "kari"},
        {{"prog", "--user"}, false, false, "", ""},
        // GNU forms: the value after "=", and "--" ends the switches.
        {{"prog", "--caption=Nettlesar", "--user=--ola"}, false, false, "Nettlesar", "--ola"},
        {{"prog", "--", "--debug", "--user", "kari"}, false, false, "", ""},
    };
    for (const Case& c : cases) {
        const CommandLine options = ParseCommandLine(c.args);
        EXPECT_EQ(options.debug, c.debug) << c.args.size();
        EXPECT_EQ(options.install, c.install);
        EXPECT_EQ(options.caption, c.caption);
        EXPECT_EQ(options.user, c.user);
    }
}

TEST(DesktopExtent, OverAllMonitors) {
    struct Case {
        std::vector<ScreenRect> monitors;
        ScreenRect extent;
    };
    const Case cases[] = {
        {{}, {0, 0, 0, 0}},
        {{{0, 0, 1920, 1080}}, {0, 0, 1920, 1080}},
        {{{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}}, {0, 0, 1920, 1080}},
        // A monitor counts with its whole width once its width less its offset is the larger.
        {{{0, 0, 1920, 1080}, {-2560, -200, 2560, 1440}}, {-2560, -200, 1920, 1440}},
        {{{0, 0, 1280, 800}, {-100, 0, 1920, 1080}}, {-100, 0, 1920, 1080}},
        {{{0, 0, 1280, 800}, {-1000, 0, 1920, 1080}}, {-1000, 0, 1280, 1080}},
    };
    for (const Case& c : cases) EXPECT_EQ(ComputeDesktopExtent(c.monitors), c.extent);
}

}  // namespace
