// Name quoting of the dump files: one rule for every table and column name the writer prints
// or sends.
#pragma once

#include <string>
#include <string_view>

namespace dalmoset::sqlscript {

// True for reserved words of MySQL 8 or MariaDB (any case). Such a name fails unquoted in
// DROP, LOCK and INSERT lines, so it is quoted like a name with odd characters.
bool IsReservedWord(std::string_view name);

// True for names that the server reads as a function call where "(" follows (COUNT, NOW,
// SUBSTRING, ...; with the SQL mode IGNORE_SPACE also where blanks stand between), any case.
// The INSERT line puts its column list right after the table name.
bool IsFunctionWord(std::string_view name);

// True when the name must be written in backquotes: first character not an ASCII letter,
// a later one not a letter, digit, "_" or "$", a reserved word or a function word. Every other
// name reads as a name in each place the writer puts one, also under IGNORE_SPACE (the files
// set their own SQL mode, but a restore may replay their statements in the session's).
bool NameNeedsQuotes(std::string_view name);

// The name as the dump writes it: names that need quotes (all names when quoteAll) go in
// backquotes with inner backquotes doubled. A name is always the server's name as it is: one
// that itself starts and ends with a quote character is quoted like any other.
std::string QuoteName(std::string_view name, bool quoteAll = false);

// A text for a "-- " comment line: control characters (a line break above all, which would end
// the comment and let the rest of the text run as a statement) are written as \n, \r, \t or
// \xNN.
std::string CommentText(std::string_view text);

// The file name (without ".sql") of a table's script. Ordinary names are the file name as they
// are. A name that cannot be a file name as it is, because it holds "/", a zero byte or another
// control character such as a line break, is "." or "..", or starts with "%", becomes "%"
// followed by the name with each of those characters and every "%" written as "%" and two
// upper-case hexadecimal digits. Only such names start with "%", so the mapping is reversible.
std::string TableFileStem(std::string_view table);
// The table name of a file name made by TableFileStem (the inverse).
std::string TableOfFileStem(std::string_view stem);

// The DELIMITER for a trigger's or routine's text: one that the text does not hold.
std::string DelimiterFor(std::string_view statement);

// The files of a database's stored procedures and functions, and of its events, beside the
// table files. Only mapped table names start with "%", and neither "routines" nor "events" is
// ever mapped, so no table's file can take these names. Events have a file of their own because
// a restore creates them last: an event may fire as soon as it exists.
inline constexpr std::string_view kRoutinesFileStem = "%routines";
inline constexpr std::string_view kEventsFileStem = "%events";
// True for the file stem of one of those two files.
inline bool IsObjectFileStem(std::string_view stem) { return stem == kRoutinesFileStem || stem == kEventsFileStem; }

}  // namespace dalmoset::sqlscript
