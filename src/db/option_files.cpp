/*
 * Reads MariaDB-style option files into one ClientOptions. ReadClientOptions picks the files from
 * the command-line choice and hands each one to ReadFile. ReadFile follows !include and
 * !includedir recursively, keeps only lines inside the listed groups and stores the six connection
 * options. Every file writes into the same ClientOptions, so a later line or file overwrites an
 * earlier value, and filesRead and warnings grow in reading order. A missing file is passed over
 * silently and a world-writable one with a warning. A named file that cannot be opened sets error
 * before anything is read.
 */
#include "option_files.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>

namespace dalmoset::db {

namespace {

// An !include that includes itself, directly or not, stops here.
constexpr int kMaxIncludeDepth = 10;

// Moves two indices inward past whitespace; an all-blank string ends with b == e and gives an
// empty result.
std::string Trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return s.substr(b, e - b);
}

std::string Lower(std::string s) {
    // The cast through unsigned char keeps tolower defined for bytes above 127.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// "default_character-set" and "default-character_set" are one option; "loose-" only says an
// unknown option is no error.
std::string OptionName(std::string name) {
    name = Lower(Trim(name));
    std::replace(name.begin(), name.end(), '_', '-');
    // The prefix test runs after underscores become dashes, so " Loose_Default_Character_Set" and
    // "loose-default-character-set" both become "default-character-set".
    if (name.rfind("loose-", 0) == 0) name.erase(0, 6);
    return name;
}

// The value after "=", as the stock tools read it: a "#" outside quotes starts a comment, quotes
// around the whole value are taken off, and backslash escapes are read.
std::string OptionValue(const std::string& raw) {
    const std::string text = Trim(raw);
    size_t end = 0;
    char quote = 0;
    // Finds where the value ends. A backslash skips the next character, so an escaped quote or "#"
    // counts as text. After a trailing backslash, end can pass the size, which the min below
    // clamps.
    for (; end < text.size(); ++end) {
        const char c = text[end];
        if (c == '\\') {
            ++end;
        } else if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '#') {
            break;
        }
    }
    std::string value = Trim(text.substr(0, std::min(end, text.size())));
    // Example: `"a b" # note` stops at the "#", trims to `"a b"` and drops the matching quotes,
    // giving `a b`. A value quoted at one end only keeps its quote.
    if (value.size() >= 2 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0])
        value = value.substr(1, value.size() - 2);
    std::string out;
    for (size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        // A backslash as the last character has nothing to escape and is kept as it is.
        if (c != '\\' || i + 1 == value.size()) {
            out += c;
            continue;
        }
        const char n = value[++i];
        switch (n) {
        case 'n':
            out += '\n';
            break;
        case 't':
            out += '\t';
            break;
        case 'r':
            out += '\r';
            break;
        case 'b':
            out += '\b';
            break;
        case 's':
            out += ' ';
            break;
        case '\\':
        case '"':
        case '\'':
            out += n;
            break;
        default:
            // Example: "\s" gives a space and "\\" one backslash, while "\q" stays "\q".
            out += '\\';
            out += n;  // not an escape: both stay
        }
    }
    return out;
}

bool WorldWritable(const std::string& path) {
    struct stat st {};
    // A failed stat counts as not world-writable; only the others-write bit is tested.
    return ::stat(path.c_str(), &st) == 0 && (st.st_mode & S_IWOTH) != 0;
}

void ReadFile(const std::string& path, const std::vector<std::string>& groups, ClientOptions& options, int depth) {
    // The top-level call has depth 0, so at most eleven levels are read, and a file that includes
    // itself ends with one warning.
    if (depth > kMaxIncludeDepth) {
        options.warnings.push_back(path + ": includes nested too deep, not read");
        return;
    }
    std::ifstream in(path);
    // A file that cannot be opened is skipped with no warning and is not listed in filesRead.
    if (!in) return;
    // Anyone could put a password or another server there.
    if (WorldWritable(path)) {
        options.warnings.push_back("the option file " + path + " is writable by everyone and is ignored");
        return;
    }
    options.filesRead.push_back(path);
    const std::string folder = std::filesystem::path(path).parent_path().string();
    // inGroup is local, so lines before the first group header are ignored. An included file also
    // starts outside any group, and the including file keeps its own state across the call.
    bool inGroup = false;
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        const std::string text = Trim(line);
        if (text.empty() || text[0] == '#' || text[0] == ';') continue;
        if (text[0] == '!') {
            // "!includedir" is tested first because it also starts with "!include"; 11 and 8 are
            // the lengths of the two words.
            const bool dir = text.rfind("!includedir", 0) == 0;
            const bool file = !dir && text.rfind("!include", 0) == 0;
            std::string target = Trim(text.substr(dir ? 11 : 8));
            if ((!dir && !file) || target.empty()) {
                options.warnings.push_back(path + ":" + std::to_string(number) + ": not understood: " + text);
                continue;
            }
            // A relative target is taken from the including file's folder, so "conf.d" in
            // /etc/mysql/my.cnf means /etc/mysql/conf.d.
            if (target[0] != '/') target = folder + "/" + target;
            if (file) {
                ReadFile(target, groups, options, depth + 1);
                continue;
            }
            std::vector<std::string> names;
            std::error_code ec;
            // With the error_code, a missing or unreadable folder gives an empty listing and no
            // warning; only names ending in ".cnf" are kept.
            for (const auto& entry : std::filesystem::directory_iterator(target, ec))
                if (entry.path().extension() == ".cnf") names.push_back(entry.path().string());
            // The listing order is the file system's: sorted, two runs read the same.
            std::sort(names.begin(), names.end());
            for (const std::string& name : names) ReadFile(name, groups, options, depth + 1);
            continue;
        }
        if (text[0] == '[') {
            // "[Client]" gives "client"; without "]" the rest of the line is the name. A header
            // that is not listed turns reading off until a listed one follows.
            const size_t end = text.find(']');
            const std::string group =
                Lower(Trim(text.substr(1, end == std::string::npos ? std::string::npos : end - 1)));
            inGroup =
                std::any_of(groups.begin(), groups.end(), [&](const std::string& g) { return Lower(g) == group; });
            continue;
        }
        if (!inGroup) continue;
        const size_t eq = text.find('=');
        // On a line without "=", the whole line is the name.
        const std::string name = OptionName(text.substr(0, eq));
        // A bare "password" asks the stock tools to prompt; nobody answers an unattended run.
        if (eq == std::string::npos) continue;
        const std::string value = OptionValue(text.substr(eq + 1));
        // Unknown names are passed over.
        if (name == "host") options.host = value;
        else if (name == "user") options.user = value;
        else if (name == "password") options.password = value;
        else if (name == "socket") options.socket = value;
        else if (name == "database") options.database = value;
        else if (name == "port") {
            char* end = nullptr;
            // "3306" is stored. "3306x" leaves end on the "x", and "0", "70000" and an empty value
            // each give a warning instead.
            const unsigned long port = std::strtoul(value.c_str(), &end, 10);
            if (value.empty() || *end || port == 0 || port > 65535)
                options.warnings.push_back(path + ":" + std::to_string(number) + ": port " + value +
                                           " is no port number, ignored");
            else options.port = static_cast<unsigned int>(port);
        }
    }
}

}  // namespace

const std::vector<std::string>& ProgramOptionGroups() {
    static const std::vector<std::string> groups = {"client", "client-server", "client-mariadb", "dalmoset-backup"};
    return groups;
}

std::vector<std::string> DefaultOptionFiles(const std::string& home) {
    std::vector<std::string> files = {"/etc/my.cnf", "/etc/mysql/my.cnf"};
    // With an empty home, only the two global files are returned.
    if (!home.empty()) files.push_back(home + "/.my.cnf");
    return files;
}

void ReadOptionFile(const std::string& path, const std::vector<std::string>& groups, ClientOptions& options) {
    ReadFile(path, groups, options, 0);
}

ClientOptions ReadClientOptions(const OptionFileChoice& choice, const std::vector<std::string>& groups,
                                const std::string& home) {
    ClientOptions options;
    // With noDefaults, no file is read and no warning is raised.
    if (choice.noDefaults) return options;
    // A file named on the command line must be there: a typing error would otherwise go unseen.
    for (const std::string* named : {&choice.defaultsFile, &choice.defaultsExtraFile}) {
        if (named->empty()) continue;
        std::ifstream probe(*named);
        std::error_code ec;
        // A folder is refused as well, since it gives no lines to read.
        if (!probe || std::filesystem::is_directory(*named, ec)) {
            options.error = "the option file " + *named + " cannot be read";
            // Returns before any file is read, even when the other named file is fine.
            return options;
        }
    }
    if (!choice.defaultsFile.empty()) {
        // A defaults file replaces all other files, including any extra file.
        ReadFile(choice.defaultsFile, groups, options, 0);
        return options;
    }
    std::vector<std::string> files = DefaultOptionFiles(home);
    // The extra file goes into slot 2: /etc/my.cnf, /etc/mysql/my.cnf, extra, then home/.my.cnf.
    // With no home, slot 2 is the end.
    if (!choice.defaultsExtraFile.empty()) files.insert(files.begin() + 2, choice.defaultsExtraFile);
    for (const std::string& file : files) ReadFile(file, groups, options, 0);
    return options;
}

}  // namespace dalmoset::db
