#include "translation.h"

#include <QString>
#include <QTranslator>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <utility>

namespace dalmoset {
namespace {

// Loaded at start-up before any thread runs; read-only afterwards, so the runs' threads may look
// texts up without a lock. The mutex guards only the switch itself (tests switch languages). Never
// destroyed at exit: the resource it reads from may be gone by then, and a log line written while
// the program ends still needs it.
std::mutex gSwitch;
QTranslator* gTranslator = nullptr;
std::string gLanguage = "en";

// One pass over the text, so a value that itself holds "%2" is never replaced again.
std::string Fill(std::string_view text, const std::vector<std::string>& args, int n) {
    std::string out;
    out.reserve(text.size() + 32);
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%' && i + 1 < text.size()) {
            const char next = text[i + 1];
            if (next == 'n' && n >= 0) {
                out += std::to_string(n);
                ++i;
                continue;
            }
            if (next >= '1' && next <= '9') {
                size_t number = static_cast<size_t>(next - '0');
                size_t end = i + 2;
                if (end < text.size() && text[end] >= '0' && text[end] <= '9' &&
                    number * 10 + static_cast<size_t>(text[end] - '0') <= args.size()) {
                    number = number * 10 + static_cast<size_t>(text[end] - '0');
                    ++end;
                }
                if (number <= args.size()) {
                    out += args[number - 1];
                    i = end - 1;
                    continue;
                }
            }
        }
        out += c;
    }
    return out;
}

}  // namespace

Tr::Tr(const char* context, const char* source, const char* disambiguation, int n)
    : context_(context), source_(source), disambiguation_(disambiguation), n_(n) {}

Tr& Tr::arg(std::string_view value) {
    args_.emplace_back(value);
    return *this;
}

Tr& Tr::arg(const QString& value) {
    args_.push_back(value.toStdString());
    return *this;
}

Tr& Tr::arg(long long value) {
    args_.push_back(std::to_string(value));
    return *this;
}

Tr& Tr::arg(unsigned long long value) {
    args_.push_back(std::to_string(value));
    return *this;
}

std::string Tr::str() const {
    if (gTranslator) {
        const QString translated = gTranslator->translate(context_, source_, disambiguation_, n_);
        if (!translated.isEmpty()) return Fill(translated.toStdString(), args_, n_);
    }
    return english();
}

QString Tr::q() const { return QString::fromStdString(str()); }

std::string Tr::english() const { return Fill(source_, args_, n_); }

std::string LanguageOfLocaleName(std::string_view locale) {
    // "nn_NO.UTF-8@euro": the language is what comes before "_", "." or "@".
    const size_t end = locale.find_first_of("_.@");
    const std::string_view language = locale.substr(0, end);
    // The one translation is Nynorsk; a Bokmål reader ("nb", "no") is better served by it than
    // by English.
    if (language == "nn" || language == "nb" || language == "no") return "nn";
    return "en";
}

bool UseLanguage(const std::string& language) {
    std::lock_guard<std::mutex> lock(gSwitch);
    if (language == "en") {
        delete std::exchange(gTranslator, nullptr);
        gLanguage = "en";
        return true;
    }
    auto translator = std::make_unique<QTranslator>();
    // Built into the program, so no file is looked for at run time.
    if (!translator->load(QStringLiteral(":/i18n/dalmoset_%1.qm").arg(QString::fromStdString(language)))) return false;
    delete std::exchange(gTranslator, translator.release());
    gLanguage = language;
    return true;
}

std::string CurrentLanguage() {
    std::lock_guard<std::mutex> lock(gSwitch);
    return gLanguage;
}

std::string UseLanguageOfLocale() {
    std::string locale;
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value && *value) {
            locale = value;
            break;
        }
    }
    const std::string language = LanguageOfLocaleName(locale);
    if (!UseLanguage(language)) UseLanguage("en");
    return CurrentLanguage();
}

}  // namespace dalmoset
