/*
 * Provides the suite's portable layer on Linux: folders resolved from environment variables with
 * fallbacks, path string helpers built on QDir and QFileInfo, host and domain names from the C
 * library, locale date and time texts, and opening of files and settings tools. A process-wide
 * PlatformHooks object, held in a function-local shared_ptr, answers what only a GUI knows. The
 * free CtrlDown, ShiftDown and ShellOpen forward to whichever hooks SetHooks installed. The
 * default hooks report the geometry stored by SetDesktopGeometry, which starts as
 * DefaultDesktopGeometry.
 */
#include "platform.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

#include <netinet/in.h>
#include <pwd.h>
#include <resolv.h>
#include <sys/utsname.h>
#include <unistd.h>
#include <cstdlib>

namespace dalmoset {

namespace {

std::string FromQ(const QString& s) { return s.toStdString(); }
QString ToQ(const std::string& s) { return QString::fromStdString(s); }

std::string WithoutTrailingSeparator(std::string path) {
    while (path.size() > 1 && path.back() == kPathSeparator) path.pop_back();
    return path;
}

// Drops the time-zone fields ("t") of a Qt time format and the blanks in front of them,
// leaving quoted literals alone.
QString TimeFormatWithoutZone(const QString& format) {
    QString out;
    bool quoted = false;
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format[i];
        if (c == u'\'') {
            quoted = !quoted;
            out += c;
            continue;
        }
        // An unquoted t also chops the blanks already written before it, so "HH:mm:ss t" becomes
        // "HH:mm:ss"; each t of "tttt" is dropped in turn.
        if (!quoted && c == u't') {
            while (!out.isEmpty() && out.back() == u' ') out.chop(1);
            continue;
        }
        out += c;
    }
    // Trimming removes a blank left in front when the zone led the format: "t HH:mm" gives "
    // HH:mm", then "HH:mm".
    return out.trimmed();
}

DesktopGeometry& StoredGeometry() {
    // Built on the first call and kept until SetDesktopGeometry overwrites it.
    static DesktopGeometry geometry = DefaultDesktopGeometry();
    return geometry;
}

std::shared_ptr<PlatformHooks>& HookSlot() {
    // Never null: it starts as default hooks and SetHooks substitutes a default for nullptr, so
    // Hooks may dereference it without a check.
    static std::shared_ptr<PlatformHooks> hooks = std::make_shared<PlatformHooks>();
    return hooks;
}

}  // namespace

std::string EnvironmentValue(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

std::string AppDataFolder() {
    std::string v = EnvironmentValue("APPDATA");
    if (v.empty()) v = EnvironmentValue("XDG_CONFIG_HOME");
    // With HOME unset as well this yields "/.config".
    if (v.empty()) v = EnvironmentValue("HOME") + "/.config";
    return WithoutTrailingSeparator(v);
}

std::string StateHomeFolder() {
    // A relative value is to be ignored, as the base directory rules say.
    std::string v = EnvironmentValue("XDG_STATE_HOME");
    // A relative value such as "state" falls back here too; with HOME unset the result is
    // "/.local/state".
    if (v.empty() || v[0] != '/') v = EnvironmentValue("HOME") + "/.local/state";
    return WithoutTrailingSeparator(v);
}

std::string UserProfileFolder() {
    std::string v = EnvironmentValue("USERPROFILE");
    if (v.empty()) v = EnvironmentValue("HOME");
    return WithoutTrailingSeparator(v);
}

std::string ExpandFolderPlaceholders(const std::string& text) {
    std::string out = text;
    static const std::string appdata = "%APPDATA%";
    static const std::string profile = "%USERPROFILE%";
    // Each placeholder is replaced at its first occurrence only: "%APPDATA%/x" becomes
    // "/home/u/.config/x", while a second "%APPDATA%" stays literal.
    if (auto pos = out.find(appdata); pos != std::string::npos) out.replace(pos, appdata.size(), AppDataFolder());
    if (auto pos = out.find(profile); pos != std::string::npos) out.replace(pos, profile.size(), UserProfileFolder());
    return out;
}

bool EndsWithSeparator(const std::string& path) { return !path.empty() && path.back() == kPathSeparator; }

std::string WithTrailingSeparator(const std::string& path) {
    return EndsWithSeparator(path) ? path : path + kPathSeparator;
}

std::string ExpandFileName(const std::string& path) {
    // Taken before cleanPath, which drops a trailing separator; "docs/" in /home/u thus gives
    // "/home/u/docs/" and not "/home/u/docs".
    const bool dirLike = EndsWithSeparator(path);
    QString abs = QDir::cleanPath(QDir::current().absoluteFilePath(ToQ(path)));
    std::string out = FromQ(abs);
    return dirLike ? WithTrailingSeparator(out) : out;
}

std::string ExtractFilePath(const std::string& path) {
    auto pos = path.rfind(kPathSeparator);
    // Keeps the separator: "/a/b.txt" gives "/a/"; a bare "b.txt" gives an empty folder.
    return pos == std::string::npos ? std::string() : path.substr(0, pos + 1);
}

std::string ExtractFileName(const std::string& path) {
    auto pos = path.rfind(kPathSeparator);
    return pos == std::string::npos ? path : path.substr(pos + 1);
}

bool FileExists(const std::string& path) {
    QFileInfo fi(ToQ(path));
    return fi.exists() && !fi.isDir();
}

bool FolderExists(const std::string& path) { return !path.empty() && QFileInfo(ToQ(path)).isDir(); }

std::string ProgramFilePath() {
    if (QCoreApplication::instance()) return FromQ(QCoreApplication::applicationFilePath());
    // Without a QCoreApplication the kernel's link to the running executable is resolved;
    // canonicalFilePath gives an empty string when that fails.
    return FromQ(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath());
}

// The node name and the resolver's own domain come straight from the C library: the headless
// program then needs no network library of Qt.
std::string HostName() {
    utsname u{};
    if (::uname(&u) == 0 && u.nodename[0]) return u.nodename;
    char name[256] = {0};
    // The zeroed buffer and the length one short of it keep a terminating NUL even if the name is
    // truncated.
    if (::gethostname(name, sizeof name - 1) == 0) return name;
    return std::string();
}

std::string DomainName() {
    // The "domain" line of the resolver's configuration, else the first "search" entry; an
    // internationalised name is shown in Unicode.
    struct __res_state state {};
    // res_ninit fills a local resolver state, so no global resolver state is touched; a failure
    // gives an empty domain.
    if (res_ninit(&state) != 0) return std::string();
    std::string domain = state.defdname;
    if (domain.empty() && state.dnsrch[0]) domain = state.dnsrch[0];
    res_nclose(&state);
    if (domain.empty()) return domain;
    // fromAce turns ASCII-compatible (punycode) labels into their Unicode form.
    return FromQ(QUrl::fromAce(QByteArray::fromStdString(domain)));
}

std::string LongTimeText(const QTime& time) {
    const QLocale locale = QLocale::system();
    return FromQ(locale.toString(time, TimeFormatWithoutZone(locale.timeFormat(QLocale::LongFormat))));
}

std::string ShortDateLongTime(const QDateTime& when) {
    const QLocale locale = QLocale::system();
    std::string text = FromQ(locale.toString(when.date(), QLocale::ShortFormat));
    // Only exactly 00:00:00.000 is left out; one millisecond past midnight still shows the time.
    if (when.time() != QTime(0, 0)) text += " " + LongTimeText(when.time());
    return text;
}

std::string NowText() { return ShortDateLongTime(QDateTime::currentDateTime()); }

// ---- hooks ----

bool PlatformHooks::CtrlDown() { return false; }
bool PlatformHooks::ShiftDown() { return false; }
DesktopGeometry PlatformHooks::Desktop() { return StoredGeometry(); }
void PlatformHooks::SetBusyCursor(bool) {}

std::string PlatformHooks::AccountName() {
    if (const passwd* pw = ::getpwuid(::geteuid()); pw && pw->pw_name) return pw->pw_name;
    return std::string();
}

bool PlatformHooks::ShellOpen(const std::string& file, const std::string& parameters, const std::string& folder) {
    const QString qfile = ToQ(file);
    const QFileInfo fi(qfile);
    // A regular executable file is started directly, its parameters split as a shell would, in the
    // given working folder.
    if (fi.isFile() && fi.isExecutable())
        return QProcess::startDetached(qfile, QProcess::splitCommand(ToQ(parameters)), ToQ(folder));
    // Web addresses and documents go to the desktop's opener.
    QString target = qfile;
    if (!target.contains(QStringLiteral("://")) && fi.exists())
        target = QUrl::fromLocalFile(fi.absoluteFilePath()).toString();
    return QProcess::startDetached(QStringLiteral("xdg-open"), {target}, ToQ(folder));
}

PlatformHooks& Hooks() { return *HookSlot(); }

void SetHooks(std::shared_ptr<PlatformHooks> hooks) {
    HookSlot() = hooks ? std::move(hooks) : std::make_shared<PlatformHooks>();
}

DesktopGeometry DefaultDesktopGeometry() {
    const ScreenRect screen{0, 0, 1920, 1080};
    return DesktopGeometry{{screen}, screen, screen};
}

void SetDesktopGeometry(const DesktopGeometry& geometry) { StoredGeometry() = geometry; }

bool CtrlDown() { return Hooks().CtrlDown(); }
bool ShiftDown() { return Hooks().ShiftDown(); }

void ShellOpen(const std::string& file, const std::string& parameters, const std::string& folder) {
    // The free function discards the hooks' success flag; the busy cursor is on only for the
    // hand-over itself.
    Hooks().SetBusyCursor(true);
    Hooks().ShellOpen(file, parameters, folder);
    Hooks().SetBusyCursor(false);
}

std::string ProgramBesideThisOne(const std::string& name) {
    const std::string self = ProgramFilePath();
    // ExtractFilePath keeps the trailing separator, so the name is appended directly: "/opt/s/app"
    // and "tool" give "/opt/s/tool".
    return self.empty() ? name : ExtractFilePath(self) + name;
}

std::string DesktopFolder() {
    const std::string profile = UserProfileFolder();
    if (FolderExists(profile + "/Desktop")) return profile + "/Desktop/";
    // Returned without checking that the Norwegian folder exists, so this never yields an empty
    // path.
    return profile + "/Skrivebord/";
}

std::string HomeDocumentsFolder() {
    const std::string profile = UserProfileFolder();
    if (FolderExists(profile + "/Documents")) return profile + "/Documents/";
    if (FolderExists(profile + "/Mine Dokumenter")) return profile + "/Mine Dokumenter/";
    return std::string();
}

std::string DownloadsFolder() {
    const std::string profile = UserProfileFolder();
    if (FolderExists(profile + "/Downloads")) return profile + "/Downloads/";
    if (FolderExists(profile + "/Nedlastinger")) return profile + "/Nedlastinger/";
    return std::string();
}

bool FileIsReadOnly(const std::string& path) {
    const QFileInfo info(ToQ(path));
    if (!info.exists()) return false;
    // A missing file counts as not read-only.
    return !info.isWritable() || !(info.permissions() & QFileDevice::WriteOwner);
}

bool MarkExecutable(const std::string& path) {
    const QString file = ToQ(path);
    // Adds the execute bits to the current permissions instead of replacing them.
    return QFile::setPermissions(file, QFile::permissions(file) | QFileDevice::ExeOwner | QFileDevice::ExeUser);
}

bool RunningAsSystemAdministrator() { return ::geteuid() == 0; }

void OpenPrinterSettings() {
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("system-config-printer"));
    // Goes through the free ShellOpen, so the busy cursor wraps it; without the tool, the CUPS web
    // pages on the local machine open.
    if (!tool.isEmpty()) ShellOpen(FromQ(tool), std::string(), std::string());
    else ShellOpen("http://localhost:631/printers/", std::string(), std::string());
}

}  // namespace dalmoset
