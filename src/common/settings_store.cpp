#include "settings_store.h"

#include "common_services.h"
#include "program_log.h"
#include "work_state.h"

#include <QDir>
#include <QFileInfo>

#include <cstdlib>
#include <set>

namespace dalmoset {

namespace {

SettingsStore& GlobalStore() {
    static SettingsStore store;
    return store;
}

CommandLine& GlobalCommandLine() {
    static CommandLine options;
    return options;
}

ScreenRect& GlobalExtent() {
    static ScreenRect extent;
    return extent;
}

// A per-login file name comes from what the user typed at sign-in: it must stay a plain name
// inside the settings folder.
std::string PlainFileName(const std::string& name) {
    std::string out = name;
    for (char& c : out)
        if (c == kPathSeparator || c == '\\') c = '_';
    if (out.empty() || out == "." || out == "..") out = kMainIniName;
    return out;
}

}  // namespace

SettingsStore::SettingsStore() = default;

// ---- typed operations ----

std::string SettingsStore::ReadString(const std::string& key) const {
    if (aborting_) return std::string();
    return file_.ReadString(section_, key);
}

void SettingsStore::WriteString(const std::string& key, const std::string& value) {
    file_.WriteString(section_, key, value);
}

bool SettingsStore::ReadBool(const std::string& key) const { return file_.ReadBool(section_, key, false); }

void SettingsStore::WriteBool(const std::string& key, bool value) { file_.WriteBool(section_, key, value); }

int32_t SettingsStore::ReadInteger(const std::string& key) const { return file_.ReadInteger(section_, key, 0); }

void SettingsStore::WriteInteger(const std::string& key, int32_t value) { file_.WriteInteger(section_, key, value); }

std::string SettingsStore::ReadPath(const std::string& key) const { return ExpandFolderPlaceholders(ReadString(key)); }

// ---- files ----

std::string ResolveSettingsFileName(const std::string& path) {
    const QFileInfo info(QString::fromStdString(path));
    if (info.exists()) return path;
    const QDir dir = info.absoluteDir();
    if (!dir.exists()) return path;
    const QString wanted = info.fileName();
    const auto entries = dir.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QString& entry : entries)
        if (entry.compare(wanted, Qt::CaseInsensitive) == 0) return ExtractFilePath(path) + entry.toStdString();
    return path;
}

void SettingsStore::OpenSettings() {
    const std::string etcDefault = AppDataFolder() + "/Pelkmar/etc/";
    const std::string inWorkingFolder = ResolveSettingsFileName(ExpandFileName(std::string("./") + kMainIniName));
    if (FileExists(inWorkingFolder)) iniFolder_ = ExtractFilePath(inWorkingFolder);
    else iniFolder_ = etcDefault;

    iniIsNew_ = !FolderExists(iniFolder_);
    if (iniIsNew_) {
        iniFolder_ = etcDefault;
        QDir().mkpath(QString::fromStdString(iniFolder_));
    }

    iniFileName_ = ExpandFileName(iniFolder_ + kMainIniName);
    iniFolder_ = ExtractFilePath(iniFileName_);
    OpenIniFile(iniFileName_);

    if (ReadBool("UseLogonIniFile")) {
        std::string name = ReadString("LogonIniFile");
        if (name.empty()) name = "PELKMAR.INI";
        SwitchIniFile(name);
    }
    // The settings folder is the "etc" folder of the folder layout.
    const std::string previous = section_;
    SelectSection("FOLDERS");
    WriteString("etc_folder", WithTrailingSeparator(iniFolder_));
    SelectSection(previous);
}

void SettingsStore::OpenIniFile(const std::string& path) {
    iniFileName_ = ResolveSettingsFileName(path);
    if (!FileExists(iniFileName_)) iniIsNew_ = true;
    file_ = IniFile(iniFileName_);
    open_ = true;
    section_ = kStandardSection;

    Stamp();
    ValidateDefaultRectangle();
    if (iniIsNew_) SeedNewFile();
}

void SettingsStore::Stamp() {
    SelectSection(kIniSelfSection);
    // Read the file itself: while aborting, ReadString answers empty and would make every
    // file look fresh.
    const bool fresh = file_.ReadString(kIniSelfSection, "MODIFIED_TIME").empty();
    const std::string now = NowText();
    const std::string program = ProgramFilePath();
    const std::string user = CurrentUserName();
    const std::string login = LoginNodeText();
    auto stamp = [&](const std::string& prefix) {
        WriteString(prefix + "TIME", now);
        WriteString(prefix + "NAME", iniFileName_);
        WriteString(prefix + "PROGRAM", program);
        WriteString(prefix + "USER", user);
        WriteString(prefix + "INIVERSION", kIniVersion);
        WriteString(prefix + "BUILD", kIniBuild);
        WriteString(prefix + "LOGIN", login);
    };
    if (fresh) stamp("CREATED_");
    stamp("MODIFIED_");
    ResetSection();
    if (fresh) SetNewFileColors();
}

void SettingsStore::ValidateDefaultRectangle() {
    const DesktopGeometry desktop = Hooks().Desktop();
    const ScreenRect& virt = desktop.virtualDesktop;
    const int left = ReadInteger("WinFrameLeft");
    const int top = ReadInteger("WinFrameTop");
    const int width = ReadInteger("WinFrameWidth");
    const int height = ReadInteger("WinFrameHeight");
    const bool fits = height >= 600 && width >= 800 && top >= virt.top && left >= virt.left &&
                      top <= virt.height - 600 && left <= virt.width - 800;
    if (fits) return;
    WriteInteger("WinFrameLeft", 0);
    WriteInteger("WinFrameHeight", desktop.workArea.height);
    WriteInteger("WinFrameTop", 0);
    WriteInteger("WinFrameWidth", desktop.workArea.width);
}

void SettingsStore::SeedNewFile() {
    // A key already present keeps its value: IniIsNew stays set for the whole first run, and
    // every later open in that run (the per-login switches, the shut-down) would otherwise put
    // back the seeds over what the user changed.
    auto seedInt = [&](const char* key, int32_t value) {
        if (!file_.ValueExists(section_, key)) WriteInteger(key, value);
    };
    auto seedBool = [&](const char* key, bool value) {
        if (!file_.ValueExists(section_, key)) WriteBool(key, value);
    };
    auto seedString = [&](const char* key, const std::string& value) {
        if (!file_.ValueExists(section_, key)) WriteString(key, value);
    };

    SetNewFileColors();
    const DesktopColors c = DesktopColor();
    seedInt("DesktopColor_Message", int32_t(c.Message));
    seedInt("DesktopColor_Dialog", int32_t(c.Dialog));
    seedInt("DesktopColor_TopPanel", int32_t(c.TopPanel));
    seedInt("DesktopColor_Smallpanel", int32_t(c.Smallpanel));
    seedInt("DesktopColor_Frame", int32_t(c.Frame));
    seedInt("DesktopColor_MenuPanel", int32_t(c.MenuPanel));
    seedInt("DesktopColor_FormBackGround", int32_t(c.FormBackGround));
    seedInt("DesktopColor_DetailPanel", int32_t(c.DetailPanel));

    for (const char* key : {"SQL_SlowLine", "LoadDBGridValues", "DB_Version", "UseCloseMenu", "AutoDocumentInsertData",
                            "AutoDocumentCreateTumb", "AutoDocumentConfirmOverwrite", "AutoDocument_PrivateEmail",
                            "AutoDocument_UseDatePrefix", "AutoDocument_UsePicturePrefix"})
        seedBool(key, true);
    for (const char* key : {"Skriver_ToppMarg", "Skriver_BunnMarg", "Skriver_VenstreMarg", "Skriver_HoyreMarg"})
        seedInt(key, 10);
    seedBool("PrintOwnerInfo", true);
    seedInt("Skriver_BrevSidenummer", 1);
    for (const char* key : {"SumHourInOrder", "CheckHourInOrder", "CheckCostCenterInOrder", "ORP_ShowCalReg",
                            "ORP_ShowCal", "ORP_UseCalReg"})
        seedBool(key, true);
    seedString("FakturaDager", "10 dager");
    const std::string& sep = TimeSeparator();
    seedString("Arbeid_ArbeidstidStart", "08" + sep + "00");
    seedString("Arbeid_ArbeidstidSlutt", "16" + sep + "00");
    seedInt("Arbeid_PauseLengd1", 30);
    seedInt("Arbeid_PauseLengd2", 30);
    seedString("Arbeid_PauseTid1", "12" + sep + "00");
    seedString("Arbeid_PauseTid2", "16" + sep + "00");
    seedBool("AutoCorrectHours", true);
    seedBool("SynkRekursiv", true);
    seedBool("DocumentShowOnlyNew", false);
    seedBool("DocumentShowOnlyNew2", true);

    if (!aborting_) CreateDesktopShortcut();
}

void SettingsStore::SwitchIniFile(const std::string& name) {
    FlushSettings();
    CloseSettings();
    iniFileName_ = iniFolder_ + PlainFileName(name);
    OpenIniFile(iniFileName_);
    SetStandardColors();
}

bool SettingsStore::FlushSettings() {
    if (!open_) return false;
    std::string error;
    if (file_.Flush(&error)) return true;
    // A run flushes a file several times (a switch of files, the shut-down twice): once said is
    // enough. What a run backs up or restores does not depend on it.
    static std::set<std::string> told;
    if (told.insert(iniFileName_).second)
        WriteLog("ERROR: The settings cannot be saved in " + iniFileName_ + ": " + error +
                 " (the backups and restores of this run are not affected by it)");
    return false;
}

void SettingsStore::CloseSettings() {
    file_ = IniFile();
    open_ = false;
}

// ---- lists ----

void SettingsStore::LoadHistoryList(const std::string& prefix, std::vector<std::string>& list) const {
    list.clear();
    for (int i = 0; i <= 20; ++i) {
        std::string value = ReadString(prefix + std::to_string(i));
        if (!value.empty()) list.push_back(std::move(value));
    }
}

void SettingsStore::AddToHistoryList(const std::string& prefix, const std::string& value) {
    if (value.empty()) return;
    for (int i = 0; i <= 20; ++i)
        if (ReadString(prefix + std::to_string(i)) == value) return;
    for (int i = 20; i >= 1; --i) WriteString(prefix + std::to_string(i), ReadString(prefix + std::to_string(i - 1)));
    WriteString(prefix + "0", value);
}

void SettingsStore::AddRecentFile(const std::string& section, const std::string& file) {
    const std::string previous = section_;
    SelectSection(section);
    std::string entries[9];
    for (int i = 0; i <= 8; ++i) {
        entries[i] = ReadString("SISTEFIL" + std::to_string(i));
        if (entries[i] == file) entries[i].clear();
    }
    WriteString("SISTEFIL1", file);
    int next = 2;
    for (int i = 0; i <= 7; ++i)
        if (!entries[i].empty()) WriteString("SISTEFIL" + std::to_string(next++), entries[i]);
    SelectSection(previous);
}

// ---- the store of the run ----

SettingsStore& Settings() { return GlobalStore(); }

void ResetSettingsForTests() {
    GlobalStore() = SettingsStore();
    GlobalCommandLine() = CommandLine();
    GlobalExtent() = ScreenRect();
}

std::string ReadString(const std::string& key) { return Settings().ReadString(key); }
void WriteString(const std::string& key, const std::string& value) { Settings().WriteString(key, value); }
bool ReadBool(const std::string& key) { return Settings().ReadBool(key); }
void WriteBool(const std::string& key, bool value) { Settings().WriteBool(key, value); }
int32_t ReadInteger(const std::string& key) { return Settings().ReadInteger(key); }
void WriteInteger(const std::string& key, int32_t value) { Settings().WriteInteger(key, value); }
std::string ReadPath(const std::string& key) { return Settings().ReadPath(key); }
void SelectSection(const std::string& section) { Settings().SelectSection(section); }
void ResetSection() { Settings().ResetSection(); }
void OpenSettings() { Settings().OpenSettings(); }
void OpenIniFile(const std::string& path) { Settings().OpenIniFile(path); }
void SwitchIniFile(const std::string& name) { Settings().SwitchIniFile(name); }
bool FlushSettings() { return Settings().FlushSettings(); }
void LoadHistoryList(const std::string& prefix, std::vector<std::string>& list) {
    Settings().LoadHistoryList(prefix, list);
}
void AddToHistoryList(const std::string& prefix, const std::string& value) {
    Settings().AddToHistoryList(prefix, value);
}
void AddRecentFile(const std::string& section, const std::string& file) { Settings().AddRecentFile(section, file); }
std::string IniFileName() { return Settings().IniFileName(); }
std::string IniFolder() { return Settings().IniFolder(); }
bool IniIsNew() { return Settings().IniIsNew(); }
bool Aborting() { return Settings().Aborting(); }
void SetAborting(bool aborting) { Settings().SetAborting(aborting); }

// ---- command line and start-up ----

CommandLine ParseCommandLine(const std::vector<std::string>& args) {
    CommandLine options;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--debug") {
            options.debug = true;
        } else if (arg == "-install") {
            options.debug = true;
            options.install = true;
        } else if (arg == "--caption") {
            if (i + 1 < args.size()) options.caption = args[i + 1];
        } else if (arg == "--user") {
            if (i + 1 < args.size()) options.user = args[i + 1];
        }
    }
    return options;
}

const CommandLine& CommandLineOptions() { return GlobalCommandLine(); }

void SetCommandLineOptions(const CommandLine& options) { GlobalCommandLine() = options; }

ScreenRect ComputeDesktopExtent(const std::vector<ScreenRect>& monitors) {
    ScreenRect extent;
    for (const ScreenRect& m : monitors) {
        extent.left = std::min(extent.left, m.left);
        extent.top = std::min(extent.top, m.top);
        if (m.width - std::abs(m.left) > extent.width) extent.width = m.width;
        if (m.height - std::abs(m.top) > extent.height) extent.height = m.height;
    }
    return extent;
}

ScreenRect DesktopExtent() { return GlobalExtent(); }

void SettingsStartup(const std::vector<std::string>& args) {
    AppendStartupTrace("INI_START");
    GlobalExtent() = ComputeDesktopExtent(Hooks().Desktop().monitors);
    GlobalCommandLine() = ParseCommandLine(args);
    if (GlobalCommandLine().debug) ForceLogging();

    Settings().OpenSettings();

    AppendStartupTrace("INI_STOPP");
    SetStandardColors();

    ShowLogProblem(SetupLog());

    WriteLog("START: " + ProgramFilePath());
    WriteLog("INIFIL: " + Settings().IniFileName());
    WriteLog("BRUKER: " + CurrentUserName());
    if (VerboseLogging()) WriteLog(LoginNodeText());

    if (GlobalCommandLine().install) InstallFolders();
}

void SettingsShutdown() {
    SettingsStore& store = Settings();
    store.ResetSection();
    store.WriteBool("TemperaryAutoLogon", false);
    store.WriteString("LogonIniFile", Work().LogonIniName);
    store.FlushSettings();
    store.CloseSettings();

    store.OpenIniFile(store.IniFileName());
    if (!store.Aborting()) {
        if (!IniFile::IsReadOnly(store.IniFileName())) store.FlushSettings();
    }
    store.CloseSettings();
}

}  // namespace dalmoset
