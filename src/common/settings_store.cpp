/*
 * Keeps the program's settings in one process-wide store: an IniFile behind a shared_mutex. Reads
 * take the shared lock; writes, opens, switches and flushes take the unique lock, and the free
 * functions further down forward to the one GlobalStore instance. OpenSettings picks the settings
 * folder (the working folder if the main file is there, else the etc folder under the app data
 * folder), opens the file, may switch to a per-login file and records the folder. Every open
 * stamps the file, checks the saved window frame and seeds a new file under the lock, and then
 * does palette and shortcut work after releasing it. Flushing skips the write when only the
 * modification stamps differ from disk.
 */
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

// Function-local statics: each is built on first use, with initialisation the language makes
// thread-safe.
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
    // Both kinds of separator become '_', so "../x" turns into ".._x". Empty, "." and ".." fall
    // back to the main file name.
    std::string out = name;
    for (char& c : out)
        if (c == kPathSeparator || c == '\\') c = '_';
    if (out.empty() || out == "." || out == "..") out = kMainIniName;
    return out;
}

}  // namespace

SettingsStore::SettingsStore() = default;

// ---- state ----

std::string SettingsStore::IniFileName() const {
    std::shared_lock<std::shared_mutex> lock(mutex_);
    return iniFileName_;
}

std::string SettingsStore::IniFolder() const {
    std::shared_lock<std::shared_mutex> lock(mutex_);
    return iniFolder_;
}

bool SettingsStore::IniIsNew() const {
    std::shared_lock<std::shared_mutex> lock(mutex_);
    return iniIsNew_;
}

bool SettingsStore::IsOpen() const {
    std::shared_lock<std::shared_mutex> lock(mutex_);
    return open_;
}

// ---- typed operations ----

std::string SettingsStore::ReadUnlocked(const std::string& section, const std::string& key) const {
    // The caller holds mutex_. While aborting, every string read answers empty; the bool and
    // integer reads go to the file directly.
    if (aborting_.load()) return std::string();
    return file_.ReadString(section, key);
}

std::string SettingsStore::ReadString(const std::string& section, const std::string& key) const {
    std::shared_lock<std::shared_mutex> lock(mutex_);
    return ReadUnlocked(section, key);
}

void SettingsStore::WriteString(const std::string& section, const std::string& key, const std::string& value) {
    std::unique_lock<std::shared_mutex> lock(mutex_);
    file_.WriteString(section, key, value);
}

bool SettingsStore::ReadBool(const std::string& section, const std::string& key) const {
    std::shared_lock<std::shared_mutex> lock(mutex_);
    return file_.ReadBool(section, key, false);
}

void SettingsStore::WriteBool(const std::string& section, const std::string& key, bool value) {
    std::unique_lock<std::shared_mutex> lock(mutex_);
    file_.WriteBool(section, key, value);
}

int32_t SettingsStore::ReadInteger(const std::string& section, const std::string& key) const {
    std::shared_lock<std::shared_mutex> lock(mutex_);
    return file_.ReadInteger(section, key, 0);
}

void SettingsStore::WriteInteger(const std::string& section, const std::string& key, int32_t value) {
    std::unique_lock<std::shared_mutex> lock(mutex_);
    file_.WriteInteger(section, key, value);
}

std::string SettingsStore::ReadPath(const std::string& section, const std::string& key) const {
    // The value is read under the lock, and placeholders are expanded after it is released.
    return ExpandFolderPlaceholders(ReadString(section, key));
}

bool SettingsStore::ValueExists(const std::string& section, const std::string& key) const {
    std::shared_lock<std::shared_mutex> lock(mutex_);
    return file_.ValueExists(section, key);
}

void SettingsStore::DeleteKey(const std::string& section, const std::string& key) {
    std::unique_lock<std::shared_mutex> lock(mutex_);
    file_.DeleteKey(section, key);
}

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
    // A main file in the working folder wins; otherwise the app data etc folder is used.
    std::string folder = FileExists(inWorkingFolder) ? ExtractFilePath(inWorkingFolder) : etcDefault;
    // Only a folder that does not exist yet counts as new. It is then created, so the file can be
    // written there later.
    const bool isNew = !FolderExists(folder);
    if (isNew) {
        folder = etcDefault;
        QDir().mkpath(QString::fromStdString(folder));
    }
    const std::string fileName = ExpandFileName(folder + kMainIniName);
    {
        // The names are set under the lock before OpenIniFile, which takes the same lock itself,
        // so the two steps must not nest.
        std::unique_lock<std::shared_mutex> lock(mutex_);
        iniIsNew_ = isNew;
        iniFileName_ = fileName;
        iniFolder_ = ExtractFilePath(iniFileName_);
    }
    OpenIniFile(fileName);

    // Switching to the per-login file flushes the main file first (in SwitchIniFile). The folder
    // record below is then written into the per-login file.
    if (ReadBool("UseLogonIniFile")) {
        std::string name = ReadString("LogonIniFile");
        if (name.empty()) name = "PELKMAR.INI";
        SwitchIniFile(name);
    }
    // The settings folder is the "etc" folder of the folder layout.
    WriteString("FOLDERS", "etc_folder", WithTrailingSeparator(IniFolder()));
}

void SettingsStore::OpenIniFile(const std::string& path) {
    // Resolved before the lock: it asks the file system only.
    const std::string resolved = ResolveSettingsFileName(path);
    OpenEffects effects;
    {
        std::unique_lock<std::shared_mutex> lock(mutex_);
        effects = OpenUnlocked(resolved);
    }
    // Runs outside the lock, because the palette and shortcut code may call back into the store.
    AfterOpen(effects);
}

SettingsStore::OpenEffects SettingsStore::OpenUnlocked(const std::string& path) {
    iniFileName_ = path;
    // iniIsNew_ is only ever set here (and cleared by Reset), so once a file was missing it stays
    // new for the rest of the run.
    if (!FileExists(iniFileName_)) iniIsNew_ = true;
    file_ = IniFile(iniFileName_);
    open_ = true;

    OpenEffects effects;
    // Stamping comes before the frame check and the seeding; freshColors is true when the file had
    // no modification stamp yet.
    effects.freshColors = Stamp();
    ValidateDefaultRectangle();
    if (iniIsNew_) {
        SeedNewFile();
        effects.seeded = true;
    }
    return effects;
}

void SettingsStore::AfterOpen(const OpenEffects& effects) {
    // The palette and the desktop shortcut belong to other parts of the program: done once the
    // store answers again.
    if (effects.freshColors) SetNewFileColors();
    if (effects.seeded) {
        SetNewFileColors();
        // While aborting, no desktop shortcut is made.
        if (!aborting_.load()) CreateDesktopShortcut();
    }
}

// Writes the CREATED_ keys only on the first stamp of a file and the MODIFIED_ keys on every open,
// and returns whether the file was fresh.
bool SettingsStore::Stamp() {
    // Read the file itself: while aborting, ReadString answers empty and would make every
    // file look fresh.
    const bool fresh = file_.ReadString(kIniSelfSection, "MODIFIED_TIME").empty();
    const std::string now = NowText();
    const std::string program = ProgramFilePath();
    const std::string user = CurrentUserName();
    const std::string login = LoginNodeText();
    auto stamp = [&](const std::string& prefix) {
        file_.WriteString(kIniSelfSection, prefix + "TIME", now);
        file_.WriteString(kIniSelfSection, prefix + "NAME", iniFileName_);
        file_.WriteString(kIniSelfSection, prefix + "PROGRAM", program);
        file_.WriteString(kIniSelfSection, prefix + "USER", user);
        file_.WriteString(kIniSelfSection, prefix + "INIVERSION", kIniVersion);
        file_.WriteString(kIniSelfSection, prefix + "BUILD", kIniBuild);
        file_.WriteString(kIniSelfSection, prefix + "LOGIN", login);
    };
    if (fresh) stamp("CREATED_");
    stamp("MODIFIED_");
    return fresh;
}

void SettingsStore::ValidateDefaultRectangle() {
    const DesktopGeometry desktop = Hooks().Desktop();
    const ScreenRect& virt = desktop.virtualDesktop;
    const int left = file_.ReadInteger(kStandardSection, "WinFrameLeft");
    const int top = file_.ReadInteger(kStandardSection, "WinFrameTop");
    const int width = file_.ReadInteger(kStandardSection, "WinFrameWidth");
    const int height = file_.ReadInteger(kStandardSection, "WinFrameHeight");
    // The saved frame must be at least 800 by 600 and sit where an 800 by 600 window still fits.
    // On a 1920 by 1080 desktop at 0,0, a left of 1200 exceeds 1120, so the frame is reset to 0,0
    // with the work area's size.
    const bool fits = height >= 600 && width >= 800 && top >= virt.top && left >= virt.left &&
                      top <= virt.height - 600 && left <= virt.width - 800;
    if (fits) return;
    file_.WriteInteger(kStandardSection, "WinFrameLeft", 0);
    file_.WriteInteger(kStandardSection, "WinFrameHeight", desktop.workArea.height);
    file_.WriteInteger(kStandardSection, "WinFrameTop", 0);
    file_.WriteInteger(kStandardSection, "WinFrameWidth", desktop.workArea.width);
}

void SettingsStore::SeedNewFile() {
    // A key already present keeps its value: IniIsNew stays set for the whole first run, and
    // every later open in that run (the per-login switches, the shut-down) would otherwise put
    // back the seeds over what the user changed.
    const char* const section = kStandardSection;
    auto seedInt = [&](const char* key, int32_t value) {
        if (!file_.ValueExists(section, key)) file_.WriteInteger(section, key, value);
    };
    auto seedBool = [&](const char* key, bool value) {
        if (!file_.ValueExists(section, key)) file_.WriteBool(section, key, value);
    };
    auto seedString = [&](const char* key, const std::string& value) {
        if (!file_.ValueExists(section, key)) file_.WriteString(section, key, value);
    };

    // Each palette colour is stored as a 32-bit integer.
    const DesktopColors c = NewFilePalette();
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
}

void SettingsStore::SwitchIniFile(const std::string& name) {
    std::string failedFile, error;
    OpenEffects effects;
    {
        // One step for the other threads: they see the old file or the new one.
        std::unique_lock<std::shared_mutex> lock(mutex_);
        // A failed flush is remembered and reported only after the lock is released, because the
        // log's sinks may read settings.
        if (open_ && !FlushUnlocked(&error)) failedFile = iniFileName_;
        file_ = IniFile();
        open_ = false;
        // The new name is flattened to a plain name and always placed in the main file's folder;
        // iniFolder_ itself does not change.
        const std::string path = ResolveSettingsFileName(iniFolder_ + PlainFileName(name));
        effects = OpenUnlocked(path);
    }
    if (!failedFile.empty()) ReportFlushFailure(failedFile, error);
    AfterOpen(effects);
    // Standard colours are set last, after the palette work of AfterOpen.
    SetStandardColors();
}

bool SettingsStore::FlushUnlocked(std::string* error) const {
    // Every open stamps the "MODIFIED_" keys; a file that differs from the one on disk in those
    // alone has no value changed and is not written, so it stays still from run to run (and its
    // stamps say when a value last changed).
    const IniFile onDisk(file_.FileName());
    if (onDisk.Loaded()) {
        IniFile stampedDisk = onDisk;
        for (const std::string& key : file_.Keys(kIniSelfSection))
            if (FoldName(key).rfind(FoldName("MODIFIED_"), 0) == 0)
                stampedDisk.WriteString(kIniSelfSection, key, file_.ReadString(kIniSelfSection, key));
        if (stampedDisk.Text() == file_.Text()) return true;
    }
    return file_.Flush(error);
}

// The set of files already reported lives for the whole process, so only the first failure for
// each file name is logged.
void SettingsStore::ReportFlushFailure(const std::string& fileName, const std::string& error) {
    // A run flushes a file several times (a switch of files, the shut-down twice): once said is
    // enough. What a run backs up or restores does not depend on it.
    static std::mutex toldMutex;
    static std::set<std::string> told;
    bool first = false;
    {
        std::lock_guard<std::mutex> lock(toldMutex);
        first = told.insert(fileName).second;
    }
    if (first)
        WriteLog("ERROR: The settings cannot be saved in " + fileName + ": " + error +
                 " (the backups and restores of this run are not affected by it)");
}

bool SettingsStore::FlushSettings() {
    std::string error, fileName;
    {
        // Alone: two flushes at once would race to rename their copies over the file.
        std::unique_lock<std::shared_mutex> lock(mutex_);
        // A closed store reports false without touching the disk.
        if (!open_) return false;
        if (FlushUnlocked(&error)) return true;
        fileName = iniFileName_;
    }
    // Logged after the lock: the log's sinks may read settings.
    ReportFlushFailure(fileName, error);
    return false;
}

// Discards the in-memory file without writing; a caller that wants the changes kept must flush
// first.
void SettingsStore::CloseSettings() {
    std::unique_lock<std::shared_mutex> lock(mutex_);
    file_ = IniFile();
    open_ = false;
}

// Back to the starting state, with a relative folder and aborting cleared, so tests do not see
// each other's store.
void SettingsStore::Reset() {
    std::unique_lock<std::shared_mutex> lock(mutex_);
    file_ = IniFile();
    open_ = false;
    iniFileName_ = kMainIniName;
    iniFolder_ = "../etc/";
    iniIsNew_ = false;
    aborting_.store(false);
}

// ---- lists ----

void SettingsStore::LoadHistoryList(const std::string& prefix, std::vector<std::string>& list) const {
    list.clear();
    std::shared_lock<std::shared_mutex> lock(mutex_);
    for (int i = 0; i <= 20; ++i) {
        std::string value = ReadUnlocked(kStandardSection, prefix + std::to_string(i));
        if (!value.empty()) list.push_back(std::move(value));
    }
}

// A value already present in any slot leaves the list as it is. Otherwise slots 0..19 move up one,
// the old slot 20 is dropped, and the value goes into slot 0. With H0="a" and H1="b", adding "c"
// gives H0="c", H1="a", H2="b".
void SettingsStore::AddToHistoryList(const std::string& prefix, const std::string& value) {
    if (value.empty()) return;
    std::unique_lock<std::shared_mutex> lock(mutex_);
    const char* const section = kStandardSection;
    for (int i = 0; i <= 20; ++i)
        if (ReadUnlocked(section, prefix + std::to_string(i)) == value) return;
    for (int i = 20; i >= 1; --i)
        file_.WriteString(section, prefix + std::to_string(i), ReadUnlocked(section, prefix + std::to_string(i - 1)));
    file_.WriteString(section, prefix + "0", value);
}

// Reads SISTEFIL0..8 and blanks any copy of file. It writes file into SISTEFIL1, then the
// non-empty old entries 0..7, packed from SISTEFIL2 up. With 1="a" and 2="b", adding "c" gives
// 1="c", 2="a", 3="b".
void SettingsStore::AddRecentFile(const std::string& section, const std::string& file) {
    std::unique_lock<std::shared_mutex> lock(mutex_);
    std::string entries[9];
    for (int i = 0; i <= 8; ++i) {
        entries[i] = ReadUnlocked(section, "SISTEFIL" + std::to_string(i));
        if (entries[i] == file) entries[i].clear();
    }
    file_.WriteString(section, "SISTEFIL1", file);
    int next = 2;
    for (int i = 0; i <= 7; ++i)
        if (!entries[i].empty()) file_.WriteString(section, "SISTEFIL" + std::to_string(next++), entries[i]);
}

// ---- the store of the run ----

SettingsStore& Settings() { return GlobalStore(); }

// Also empties the parsed command line and the desktop extent held beside the store.
void ResetSettingsForTests() {
    GlobalStore().Reset();
    GlobalCommandLine() = CommandLine();
    GlobalExtent() = ScreenRect();
}

std::string ReadString(const std::string& key) { return Settings().ReadString(key); }
std::string ReadString(const std::string& section, const std::string& key) {
    return Settings().ReadString(section, key);
}
void WriteString(const std::string& key, const std::string& value) { Settings().WriteString(key, value); }
void WriteString(const std::string& section, const std::string& key, const std::string& value) {
    Settings().WriteString(section, key, value);
}
bool ReadBool(const std::string& key) { return Settings().ReadBool(key); }
bool ReadBool(const std::string& section, const std::string& key) { return Settings().ReadBool(section, key); }
void WriteBool(const std::string& key, bool value) { Settings().WriteBool(key, value); }
void WriteBool(const std::string& section, const std::string& key, bool value) {
    Settings().WriteBool(section, key, value);
}
int32_t ReadInteger(const std::string& key) { return Settings().ReadInteger(key); }
int32_t ReadInteger(const std::string& section, const std::string& key) { return Settings().ReadInteger(section, key); }
void WriteInteger(const std::string& key, int32_t value) { Settings().WriteInteger(key, value); }
void WriteInteger(const std::string& section, const std::string& key, int32_t value) {
    Settings().WriteInteger(section, key, value);
}
std::string ReadPath(const std::string& key) { return Settings().ReadPath(key); }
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
        if (arg == "--") break;  // the end of the switches
        if (arg.rfind("--caption=", 0) == 0) {
            options.caption = arg.substr(10);
        } else if (arg.rfind("--user=", 0) == 0) {
            options.user = arg.substr(7);
        } else if (arg == "--debug") {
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

// Left and top become the smallest of any monitor's. Width and height are each taken whole from
// one monitor whose size minus its offset exceeds the current extent, not added up.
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
    // Extent and command line come before the store opens, so a debug switch can force logging
    // before anything is read.
    GlobalExtent() = ComputeDesktopExtent(Hooks().Desktop().monitors);
    GlobalCommandLine() = ParseCommandLine(args);
    if (GlobalCommandLine().debug) ForceLogging();

    Settings().OpenSettings();

    AppendStartupTrace("INI_STOPP");
    SetStandardColors();

    // The log is set up only after the store is open.
    ShowLogProblem(SetupLog());

    WriteLog("START: " + ProgramFilePath());
    WriteLog("INIFIL: " + Settings().IniFileName());
    WriteLog("BRUKER: " + CurrentUserName());
    if (VerboseLogging()) WriteLog(LoginNodeText());

    if (GlobalCommandLine().install) InstallFolders();
}

// Saves the logon state, flushes and closes, then reopens the same file (which stamps it again)
// and flushes once more unless the run is aborting or the file is read-only. The second flush
// writes only if a value other than the MODIFIED_ stamps changed.
void SettingsShutdown() {
    SettingsStore& store = Settings();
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
