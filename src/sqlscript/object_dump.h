// The database's stored programs beside its table files: procedures, functions and packages in
// one file (kRoutinesFileStem), events in another (kEventsFileStem), each with the head and the
// closing lines of a table file so a restore takes it as one of ours. Every object is written
// from its SHOW CREATE text as the server stores it (its bytes in the character set it was made
// in, its DEFINER), with the SQL mode, client character set, connection collation, database
// collation and, for an event, time zone it was made under, so the replay makes it again as it
// was, by our restore and by the stock client alike.
//
// The same reading gives the definitions that a check of the backup compares, for these objects
// and for the triggers and views the table files hold.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "db.h"
#include "mysql_dump.h"

namespace dalmoset::sqlscript {

enum class ObjectFileKind { Routines, Events };

// One stored object as the server shows it. text holds the bytes as stored (read with binary
// results), so a body in latin1 stays latin1 and is replayed under its own client character set.
struct StoredObject {
    std::string kind;  // PROCEDURE, FUNCTION, PACKAGE, PACKAGE BODY, EVENT, TRIGGER, VIEW
    std::string name;
    std::string text;  // the whole CREATE statement, DEFINER included
    std::string sqlMode;
    std::string timeZone;  // events only
    std::string characterSetClient;
    std::string collationConnection;
    std::string databaseCollation;  // not for views
    std::string actionOrder;        // triggers only
};

// A definition as a backup records it and a check compares it: named parts in a fixed order,
// the CREATE text as a digest (it may be long, and the manifest need not hold bodies), the
// session context in plain words.
struct ObjectDefinition {
    std::string kind;
    std::string name;
    std::vector<std::pair<std::string, std::string>> parts;
};

// The objects of the connection's current database. Throws db::DbError when the server refuses
// (no privilege to see a definition counts as a refusal: a file without it would lose it).
std::vector<StoredObject> ReadRoutines(db::Connection& connection);
std::vector<StoredObject> ReadEvents(db::Connection& connection);
// Triggers of the given tables, in the order they fire; views among the given names.
std::vector<StoredObject> ReadTriggers(db::Connection& connection, const std::vector<std::string>& tables);
std::vector<StoredObject> ReadViews(db::Connection& connection, const std::vector<std::string>& names);

ObjectDefinition DefinitionOf(const StoredObject& object);
// "" when equal, else the parts that differ ("definition, sql_mode").
std::string DefinitionDifference(const ObjectDefinition& recorded, const ObjectDefinition& now);
// "PROCEDURE `p1`" for messages.
std::string DescribeObject(const std::string& kind, const std::string& name);

// Writes one of the two files. The file is always written, also for a database without such
// objects (then it holds the head and closing lines only): a file of an earlier run must not stay
// behind to bring back what was dropped since.
class ObjectDump : public MySQLDump {
public:
    ObjectDump(db::Connection* connection, ObjectFileKind kind);
    ObjectFileKind Kind() const { return kind_; }
    // The objects of the last write, as read for it.
    const std::vector<StoredObject>& Written() const { return written_; }

protected:
    std::unique_ptr<DumpProcessor> CreateProcessor() override;

private:
    friend class ObjectDumpProcessor;
    ObjectFileKind kind_;
    std::vector<StoredObject> written_;
};

}  // namespace dalmoset::sqlscript
