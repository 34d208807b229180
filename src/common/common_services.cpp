/*
 * Shared services for the whole program. Two function-local statics hold process state: the start
 * values and the desktop colours in use. The start values (time separator and current year) are
 * filled by CommonStartup, or on first use by TimeSeparator and CurrentYear.
 * ResetCommonServicesForTests restores both. Folder lookups read and write the FOLDERS section of
 * the settings store and create missing folders, while name lookups fall back from environment
 * variables to host or account queries. Scramble and Descramble are inverse per-character shifts
 * over the Unicode scalar values.
 */
#include "common_services.h"

#include "dialogs.h"
#include "platform.h"
#include "program_log.h"
#include "settings_store.h"
#include "translation.h"
#include "work_state.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <arpa/inet.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <algorithm>
#include <cerrno>
#include <vector>

namespace dalmoset {

namespace {

// started tells the accessors whether ComputeStartValues has run since start-up or the last reset.
struct StartValues {
    bool started = false;
    std::string timeSeparator;
    std::string currentYear;
};

StartValues& Start() {
    static StartValues values;
    return values;
}

void ComputeStartValues() {
    StartValues& v = Start();
    // The current time is formatted in the long time format. A colon in it selects ":", anything
    // else selects ".".
    v.timeSeparator = LongTimeText(QTime::currentTime()).find(':') != std::string::npos ? ":" : ".";
    // The four-digit year straight from the date: cutting it out of a formatted date only
    // works for day.month.year layouts.
    v.currentYear = std::to_string(QDate::currentDate().year());
    v.started = true;
}

// The section of the folder settings.
constexpr const char* kFoldersSection = "FOLDERS";

// Only these names get a default folder under the suite root in GetFolder; any other name without
// a setting stays empty.
bool IsDefaultFolderName(const std::string& name) {
    for (const char* known : {"etc", "tmp", "log", "xml", "data", "export", "import"})
        if (name == known) return true;
    return false;
}

// mkpath creates every missing level; its result is ignored.
void MakePath(const std::string& path) { QDir().mkpath(QString::fromStdString(path)); }

// Code points are shifted over the Unicode scalar values, stepping over the surrogate range,
// so that every shifted value is a character again and shifting back restores the original.
constexpr char32_t kSurrogateStart = 0xD800;
// 0x110000 code points minus 0x800 surrogates leaves 0x10F800 scalar values, the ring in which
// Shift wraps.
constexpr char32_t kSurrogateCount = 0x800;
constexpr int64_t kScalarCount = 0x110000 - kSurrogateCount;

// Below 0xD800 the index equals the code point; above the surrogates it moves down by 0x800, so
// 0xE000 becomes index 0xD800. ScalarFromIndex undoes this.
int64_t ScalarIndex(char32_t c) { return c < kSurrogateStart ? c : c - kSurrogateCount; }
char32_t ScalarFromIndex(int64_t index) {
    return index < kSurrogateStart ? char32_t(index) : char32_t(index + kSurrogateCount);
}
char32_t Shift(char32_t c, int64_t by) {
    // The C++ remainder keeps the dividend's sign, so a negative shift can leave a negative index,
    // which is wrapped into range. Index 0 shifted by -1 gives -1, then 0x10F7FF, which maps back
    // to 0x10FFFF.
    int64_t index = (ScalarIndex(c) + by) % kScalarCount;
    if (index < 0) index += kScalarCount;
    return ScalarFromIndex(index);
}

std::u32string CodePoints(const std::string& utf8) {
    const QList<uint> ucs4 = QString::fromStdString(utf8).toUcs4();
    std::u32string out;
    out.reserve(size_t(ucs4.size()));
    for (uint c : ucs4) out.push_back(char32_t(c));
    return out;
}

std::string Utf8(const std::u32string& codes) {
    return QString::fromUcs4(codes.data(), qsizetype(codes.size())).toStdString();
}

// Quoting of the Exec key of a desktop entry.
std::string DesktopExecQuoted(const std::string& path) {
    std::string quoted = "\"";
    for (char c : path) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        if (c == '%') quoted += '%';
        quoted += c;
    }
    quoted += '"';
    // The key is a string value too, whose own escape is the backslash.
    std::string out;
    // Second layer: every backslash is doubled. The path a$b is written as "a\\$b"; the
    // string-value unescape gives "a\$b", and the Exec quoting then gives a$b.
    for (char c : quoted) {
        if (c == '\\') out += '\\';
        out += c;
    }
    return out;
}

}  // namespace

// ---- folders ----

std::string SuiteRootFolder() { return AppDataFolder() + "/Pelkmar/"; }

std::string GetFolder(const std::string& name) {
    std::string value;
    {
        const std::string key = name + "_folder";
        // Placeholders are expanded before the existence check, so a setting that points to a
        // removed folder is treated like no setting.
        value = ExpandFolderPlaceholders(Settings().ReadString(kFoldersSection, key));
        if (value.empty() || !FolderExists(value)) {
            const std::string root = SuiteRootFolder();
            // The root is made even for names that have no default.
            MakePath(root);
            if (IsDefaultFolderName(name)) {
                value = root + name;
                MakePath(value);
                // The default is recorded with its trailing separator, so the next lookup finds it
                // directly.
                Settings().WriteString(kFoldersSection, key, WithTrailingSeparator(value));
            }
        }
        // An unknown name without a setting stays empty rather than becoming the file system root.
        if (!value.empty()) value = WithTrailingSeparator(value);
        // The settings are flushed on every call, even when nothing was written.
        Settings().FlushSettings();
    }
    return value;
}

// The stored value always ends with a separator, matching what GetFolder returns.
void SetFolder(const std::string& name, const std::string& path) {
    Settings().WriteString(kFoldersSection, name + "_folder", WithTrailingSeparator(path));
}

int MakeFolder(const std::string& path) {
    // errno is cleared so that a failing mkdir that sets nothing is reported as EIO rather than as
    // a stale code.
    errno = 0;
    // mkdir narrows 0777 by the process umask. An existing folder fails with EEXIST and is logged
    // as an error.
    if (::mkdir(path.c_str(), 0777) == 0) {
        WriteLog(Tr("common", "Making the folder %1").arg(path));
        return 0;
    }
    const int code = errno ? errno : EIO;
    WriteLog(Tr("common", "ERROR: [mkdirsafe:%1] cannot make the folder %2").arg(code).arg(path));
    return code;
}

int MakeOwnerOnlyPath(const std::string& path) {
    if (path.empty()) return ENOENT;
    // Each prefix that ends at a separator, then the whole path.
    std::vector<std::string> levels;
    // The search starts at 1 so the root's leading slash gives no empty level. /a/b/c yields /a
    // and /a/b here and /a/b/c below; /a/b/ yields /a and /a/b and nothing more.
    for (size_t i = path.find('/', 1); i != std::string::npos; i = path.find('/', i + 1))
        levels.push_back(path.substr(0, i));
    if (!EndsWithSeparator(path)) levels.push_back(path);
    for (const std::string& level : levels) {
        // Existing levels keep their permissions; only levels made here get 0700, which the umask
        // can narrow further.
        if (level.empty() || FolderExists(level)) continue;
        errno = 0;
        if (::mkdir(level.c_str(), 0700) == 0) {
            WriteLog(Tr("common", "Making the folder %1").arg(level));
            continue;
        }
        const int code = errno ? errno : EIO;
        if (code == EEXIST && FolderExists(level)) continue;  // made meanwhile
        WriteLog(Tr("common", "ERROR: [mkdirsafe:%1] cannot make the folder %2").arg(code).arg(level));
        return code;
    }
    return 0;
}

void InstallFolders() {
    // The doc folder is the sibling "doc" of the program's own folder.
    SetFolder("doc", ExpandFileName(ExtractFilePath(ProgramFilePath()) + "../doc"));
    const std::string root = SuiteRootFolder();
    MakePath(root);
    // Parents come before their children, so one level at a time is enough. The module folders
    // belong to other programs of the suite.
    static const char* const names[] = {
        "archive",    "backup", "data",   "data/ordre", "data/lager", "data/timar", "data/kunde",  "data/docs",
        "data/arkiv", "etc",    "export", "export/xml", "export/pdf", "export/csv", "export/html", "export/html/varer",
        "import",     "images", "spool",  "tmp",        "xml",        "log",        "maler",       "maler/docs",
        "maler/ordre"};
    // Each name is recorded under name + "_folder" whatever MakeFolder returns, so folders that
    // already exist are still registered.
    for (const char* name : names) {
        MakeFolder(root + name);
        SetFolder(name, root + name);
    }
}

std::string DocumentsFolder() {
    // A non-empty home documents folder wins over the setting.
    if (std::string home = HomeDocumentsFolder(); !home.empty()) return home;
    const std::string setting = ReadString("MineDokumenter");
    return setting.empty() ? std::string("./") : setting;
}

// ---- names ----

std::string ComputerName() {
    // The environment value wins; the host name is used when it is empty.
    const std::string v = EnvironmentValue("COMPUTERNAME");
    return v.empty() ? HostName() : v;
}

std::string UserDomain() {
    const std::string v = EnvironmentValue("USERDOMAIN");
    return v.empty() ? DomainName() : v;
}

std::string WindowsLoginName() {
    // The account reported by Hooks() comes first, and USERNAME only when that is empty.
    const std::string account = Hooks().AccountName();
    return account.empty() ? EnvironmentValue("USERNAME") : account;
}

std::string CurrentUserName() {
    // The name is cached in the work state: once set, later calls return it regardless of the
    // command line or login.
    std::string& name = Work().UserName;
    if (name.empty()) {
        const std::string& given = CommandLineOptions().user;
        name = given.empty() ? WindowsLoginName() : given;
    }
    // "anonymous" also lands in the cache, since name refers into Work().
    if (name.empty()) name = "anonymous";
    return name;
}

std::string LoginNodeText() {
    return "LOGIN: " + WindowsLoginName() + "  node: " + ComputerName() + "." + UserDomain();
}

namespace {

// An address as text: dotted for IPv4, the short form with its zone for IPv6.
std::string AddressText(const sockaddr* a) {
    // Room for the longest IPv6 text plus '%', an interface name and the terminator.
    char text[INET6_ADDRSTRLEN + IF_NAMESIZE + 2] = {0};
    if (a->sa_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(a);
        if (!::inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text)) return std::string();
        return text;
    }
    // Any family other than AF_INET is read as IPv6; LocalIPAddress passes only those two
    // families.
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(a);
    if (!::inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text)) return std::string();
    std::string out = text;
    char zone[IF_NAMESIZE] = {0};
    if (v6->sin6_scope_id != 0) {
        // A scope id that maps to no interface name is written as its number.
        if (::if_indextoname(v6->sin6_scope_id, zone)) out += std::string("%") + zone;
        else out += "%" + std::to_string(v6->sin6_scope_id);
    }
    return out;
}

}  // namespace

std::string LocalIPAddress() {
    // The addresses the machine's own name resolves to, in the resolver's order without
    // repeats; the last IPv4 one is the one the directory knows this machine by.
    const std::string host = HostName();
    if (host.empty()) return std::string();
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // AI_ADDRCONFIG limits results to families the machine has configured. A resolver that rejects
    // the flag with EAI_BADFLAGS is asked again without flags.
    hints.ai_flags = AI_ADDRCONFIG;
    addrinfo* found = nullptr;
    int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
    if (rc == EAI_BADFLAGS) {
        hints.ai_flags = 0;
        rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
    }
    if (rc != 0 || !found) return std::string();
    std::vector<std::string> addresses;
    std::string lastV4;
    for (const addrinfo* p = found; p; p = p->ai_next) {
        if (!p->ai_addr || (p->ai_family != AF_INET && p->ai_family != AF_INET6)) continue;
        const std::string text = AddressText(p->ai_addr);
        // Empty or repeated address texts are skipped, so each address appears once.
        if (text.empty() || std::find(addresses.begin(), addresses.end(), text) != addresses.end()) continue;
        addresses.push_back(text);
        if (p->ai_family == AF_INET) lastV4 = text;
    }
    ::freeaddrinfo(found);
    if (!lastV4.empty()) return lastV4;
    // With no IPv4 address, the last distinct IPv6 one is returned.
    return addresses.empty() ? std::string() : addresses.back();
}

// ---- scrambled passwords ----

std::string Scramble(const std::string& text) {
    // Each code point moves forward by its 1-based position: "ab" becomes "b" (a + 1) and "d" (b +
    // 2), framed as "zbd2".
    std::u32string codes = CodePoints(text);
    for (size_t i = 0; i < codes.size(); ++i) codes[i] = Shift(codes[i], int64_t(i + 1));
    return "z" + Utf8(codes) + "2";
}

std::string Descramble(const std::string& text) {
    // Any text of at least two bytes that starts with 'z' and ends with '2' is taken as scrambled;
    // other text is returned unchanged.
    if (text.size() < 2 || text.front() != 'z' || text.back() != '2') return text;
    std::u32string codes = CodePoints(text.substr(1, text.size() - 2));
    for (size_t i = 0; i < codes.size(); ++i) codes[i] = Shift(codes[i], -int64_t(i + 1));
    return Utf8(codes);
}

// ---- file names ----

std::string SanitizeFileName(const std::string& name) {
    std::string out;
    out.reserve(name.size());
    for (char c : name)
        if (std::string_view("'*/:<>?\\|").find(c) == std::string_view::npos) out += c;
    if (!out.empty()) return out;
    // When nothing is left, the name is "FIL_" plus the current date and time, formatted in the
    // system locale as day, month abbreviation, year, hour and minute.
    return "FIL_" +
           QLocale::system().toString(QDateTime::currentDateTime(), QStringLiteral("dd_MMM_yyyy hh_mm")).toStdString();
}

std::string ChooseFolder(const std::string& startFolder) {
    const std::string chosen = CurrentDialogs().ChooseFolder(Tr("common", "Choose folder"), startFolder);
    // An empty result stays empty instead of becoming a lone separator.
    return chosen.empty() ? chosen : WithTrailingSeparator(chosen);
}

// ---- desktop colours ----

DesktopColors StandardPalette() {
    return DesktopColors{ColorValue(80, 96, 80),    ColorValue(64, 80, 64),    ColorValue(226, 241, 241),
                         ColorValue(176, 186, 176), ColorValue(208, 216, 208), ColorValue(16, 16, 16),
                         ColorValue(220, 220, 220), ColorValue(255, 215, 0)};
}

DesktopColors NewFilePalette() {
    return DesktopColors{ColorValue(0, 128, 128),   ColorValue(0, 79, 79),     ColorValue(226, 241, 241),
                         ColorValue(0, 159, 159),   ColorValue(192, 192, 192), ColorValue(0, 32, 32),
                         ColorValue(220, 220, 220), ColorValue(255, 215, 0)};
}

DesktopColors& DesktopColor() {
    // Starts as the standard palette. The setters overwrite it in place, so references handed out
    // earlier see the change.
    static DesktopColors colors = StandardPalette();
    return colors;
}

void SetStandardColors() { DesktopColor() = StandardPalette(); }
void SetNewFileColors() { DesktopColor() = NewFilePalette(); }

// ---- start-up ----

void CommonStartup() {
    // Recomputes the start values even when an accessor has already filled them.
    ComputeStartValues();
    AppendStartupTrace("BASIS_START");
    AppendStartupTrace("BASIS_STOPP");
}

const std::string& TimeSeparator() {
    // Filled lazily, so calls made before CommonStartup still get values.
    if (!Start().started) ComputeStartValues();
    return Start().timeSeparator;
}

const std::string& CurrentYear() {
    if (!Start().started) ComputeStartValues();
    return Start().currentYear;
}

void CreateDesktopShortcut() {
    const std::string program = ProgramFilePath();
    if (program.empty()) return;
    const QString path = QString::fromStdString(DesktopFolder() + ExtractFileName(program) + ".desktop");
    QFile file(path);
    // Truncate replaces an earlier launcher of the same name; when opening fails, nothing is
    // written.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return;
    // Windows' icon index has no counterpart in a desktop entry.
    const std::string text =
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Name=" +
        ExtractFileName(program) +
        "\n"
        "Exec=" +
        DesktopExecQuoted(program) +
        "\n"
        "Path=" +
        ExtractFilePath(program) +
        "\n"
        "Terminal=false\n";
    // A short write returns before the launcher is marked executable, so a partial file is never
    // made executable.
    if (file.write(text.data(), qint64(text.size())) != qint64(text.size())) return;
    file.close();
    // Desktops start only launchers marked executable.
    MarkExecutable(path.toStdString());
}

void ResetCommonServicesForTests() {
    // Clearing started makes the next accessor call compute the values again.
    Start() = StartValues();
    SetStandardColors();
}

}  // namespace dalmoset
