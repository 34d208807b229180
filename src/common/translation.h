// One language at a time: every text a person reads is written in English in the code and looked
// up in the translation of the locale's language (the Norwegian one ships inside the program).
// Texts that scripts parse (the report's keys and verdict) and texts of a file format stay English.
#pragma once

#include <string>
#include <string_view>
#include <vector>

class QString;

namespace dalmoset {

// A text to show: its English source, the place it belongs to (the context of the translation)
// and the values of its %1, %2 ... markers; %n is the count of a text with plural forms.
class Tr {
public:
    Tr(const char* context, const char* source, const char* disambiguation = nullptr, int n = -1);

    Tr& arg(std::string_view value);
    Tr& arg(const char* value) { return arg(std::string_view(value)); }
    Tr& arg(const std::string& value) { return arg(std::string_view(value)); }
    Tr& arg(const QString& value);
    Tr& arg(long long value);
    Tr& arg(unsigned long long value);
    Tr& arg(int value) { return arg(static_cast<long long>(value)); }
    Tr& arg(long value) { return arg(static_cast<long long>(value)); }
    Tr& arg(unsigned value) { return arg(static_cast<unsigned long long>(value)); }
    Tr& arg(unsigned long value) { return arg(static_cast<unsigned long long>(value)); }

    // In the language of the locale.
    std::string str() const;
    QString q() const;
    operator std::string() const { return str(); }
    // Always in English, whatever the locale: for what scripts read.
    std::string english() const;

private:
    const char* context_;
    const char* source_;
    const char* disambiguation_;
    int n_;
    std::vector<std::string> args_;
};

inline std::string operator+(const std::string& a, const Tr& b) { return a + b.str(); }
inline std::string operator+(const Tr& a, const std::string& b) { return a.str() + b; }
inline std::string operator+(const char* a, const Tr& b) { return a + b.str(); }
inline std::string operator+(const Tr& a, const char* b) { return a.str() + b; }

// The language from the locale, as POSIX ranks its variables: LC_ALL, then LC_MESSAGES, then
// LANG, the first one set and not empty. Returns the language code in use ("nn", or "en" when the
// texts stay English). Called once at start-up, before any thread.
std::string UseLanguageOfLocale();
// The language of a locale name such as "nn_NO.UTF-8" ("en" for C, POSIX and every language we
// have no translation for).
std::string LanguageOfLocaleName(std::string_view locale);
// Switches to a language ("en": the English sources); false when it has no translation.
bool UseLanguage(const std::string& language);
std::string CurrentLanguage();

}  // namespace dalmoset
