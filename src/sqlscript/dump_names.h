// Name quoting of the dump files: one rule for every table and column name the writer prints
// or sends.
#pragma once

#include <string>
#include <string_view>

namespace dalmoset::sqlscript {

// True for reserved words of MySQL 8 or MariaDB (any case). Such a name fails unquoted in
// DROP, LOCK and INSERT lines, so it is quoted like a name with odd characters.
bool IsReservedWord(std::string_view name);

// A name that is already enclosed in backquotes, double quotes or single quotes, with every
// inner occurrence of that quote doubled, so that it cannot end early.
bool IsEnclosedName(std::string_view name);

// The name without its enclosing quotes (inner doubled quotes undone); other names unchanged.
std::string UnquotedName(std::string_view name);

// True when the name must be written in backquotes: first character not an ASCII letter,
// a later one not a letter, digit, "_" or "$", or a reserved word.
bool NameNeedsQuotes(std::string_view name);

// The name as the dump writes it: enclosed names stay as they are; names that need quotes
// (all names when quoteAll) go in backquotes with inner backquotes doubled.
std::string QuoteName(std::string_view name, bool quoteAll = false);

}  // namespace dalmoset::sqlscript
