// A read of a whole script, split exactly as a restore splits it but without sending anything.
// The restore makes it before a file touches the server, so that a cut, empty or unreadable file
// is refused while its table is still whole, and a statement larger than the server takes is
// known before it is sent.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <stdexcept>
#include <string>

namespace dalmoset::sqlscript {

// The first words of every file the dump writer makes.
inline constexpr const char* kDumpHeaderStart = "-- Brakmo version:";

struct ScriptScan {
    uint64_t statements = 0;        // statements a restore would send
    bool anySql = false;            // one of them holds more than plain comments
    uint64_t largestStatement = 0;  // bytes of the largest one, as it would be sent
    uint64_t largestLine = 0;       // 1-based line where it begins
    bool ownHeader = false;         // the file begins with the dump writer's header
    bool closingBlock = false;      // it ends with the SET lines that give the session back its values
    bool createsTable = false;
    bool createsView = false;
    // A statement other than an INSERT names unique_checks: other tools' dumps turn it off.
    bool setsUniqueChecks = false;
    int unterminatedCode = 0;       // lcString, lcIdent or lcComment: the input ends inside one
    uint64_t unterminatedLine = 0;  // 1-based line where that one begins

    // Views only: the tables they read must be there first.
    bool OnlyViews() const { return createsView && !createsTable; }
};

// Reads the stream from its first byte (a byte-order mark picks the encoding, as for a restore)
// and leaves it cleared at its start. A character the lexer cannot read throws ParserError.
ScriptScan ScanScript(std::istream& stream);

// A file that must not run, found before any of it was sent. line is 1-based, 0 for the file as
// a whole.
class ScriptRefused : public std::runtime_error {
public:
    explicit ScriptRefused(const std::string& message, uint64_t line = 0) : std::runtime_error(message), line_(line) {}
    uint64_t line() const { return line_; }

private:
    uint64_t line_;
};

// A statement larger than the server's max_allowed_packet: sending it would cost the connection.
class StatementTooLarge : public ScriptRefused {
public:
    StatementTooLarge(uint64_t needed, uint64_t limit, uint64_t line);
    uint64_t needed() const { return needed_; }  // the packet limit the statement needs
    uint64_t limit() const { return limit_; }    // the server's limit now

private:
    uint64_t needed_;
    uint64_t limit_;
};

// Throws ScriptRefused when the scan shows a file that must not run: an empty one, one that ends
// inside a string, quoted name or comment, or a backup of ours without its closing block (cut
// off). Files of other tools are taken as they are otherwise.
void CheckScan(const ScriptScan& scan);

// The packet limit a statement of this many bytes needs: the statement and its command byte.
inline uint64_t PacketNeeded(uint64_t statementBytes) { return statementBytes + 1; }

}  // namespace dalmoset::sqlscript
