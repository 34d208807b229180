#include "object_dump.h"

#include <xxhash.h>

#include <algorithm>
#include <set>
#include <stdexcept>

#include "dump_names.h"
#include "dump_processor.h"
#include "errors.h"

namespace dalmoset::sqlscript {

namespace {

// SHOW CREATE texts come as the server stores them while this is alive: a body written in latin1
// keeps its latin1 bytes instead of being converted (and perhaps lost) on the way to us.
class BinaryResults {
public:
    explicit BinaryResults(db::Connection& c) : c_(c) {
        old_ = c_.queryValue("SELECT IFNULL(@@SESSION.character_set_results, 'binary')");
        c_.execute("SET SESSION character_set_results = binary");
    }
    ~BinaryResults() {
        try {
            c_.execute("SET SESSION character_set_results = " + c_.quoteString(old_));
        } catch (...) {
            // A lost connection has no session to give back; its error is the one reported.
        }
    }
    BinaryResults(const BinaryResults&) = delete;
    BinaryResults& operator=(const BinaryResults&) = delete;

private:
    db::Connection& c_;
    std::string old_;
};

std::string Column(const db::Result& r, std::string_view name) {
    const int i = r.fieldIndex(name);
    return i >= 0 && !r.isNull(static_cast<size_t>(i)) ? r.text(static_cast<size_t>(i)) : std::string();
}

// The one column of a SHOW CREATE result whose name starts with "Create " (or the trigger's).
int CreateColumn(const db::Result& r) {
    for (size_t i = 0; i < r.fieldCount(); ++i) {
        const std::string& n = r.field(i).name;
        if (n.rfind("Create ", 0) == 0 || n == "SQL Original Statement") return static_cast<int>(i);
    }
    return -1;
}

std::string NeededToSee(const std::string& kind) {
    if (kind == "EVENT") return "it needs the EVENT privilege";
    if (kind == "TRIGGER") return "it needs the TRIGGER privilege";
    if (kind == "VIEW") return "it needs SHOW VIEW";
    return "it needs SHOW CREATE ROUTINE, SELECT on mysql.proc, or to be the routine's definer";
}

StoredObject ShowCreate(db::Connection& c, const std::string& kind, const std::string& name) {
    StoredObject o;
    o.kind = kind;
    o.name = name;
    db::Result r = c.query("SHOW CREATE " + kind + " " + db::Connection::quoteIdentifier(name));
    const int text = CreateColumn(r);
    if (!r.next() || text < 0 || r.isNull(static_cast<size_t>(text)) || r.value(static_cast<size_t>(text)).empty())
        throw DatabaseError("The server shows no definition of " + DescribeObject(kind, name) +
                            ": the account may not see it (" + NeededToSee(kind) + ")");
    o.text = r.text(static_cast<size_t>(text));
    o.sqlMode = Column(r, "sql_mode");
    o.timeZone = Column(r, "time_zone");
    o.characterSetClient = Column(r, "character_set_client");
    o.collationConnection = Column(r, "collation_connection");
    o.databaseCollation = Column(r, "Database Collation");
    return o;
}

std::string Literal(std::string_view text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'' || c == '\\') out.push_back(c);
        out.push_back(c);
    }
    out.push_back('\'');
    return out;
}

// A character set or collation name as a SET value: the server's names are plain words.
bool PlainWord(std::string_view word) {
    return !word.empty() && std::all_of(word.begin(), word.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    });
}

std::string Digest(std::string_view text) {
    XXH128_canonical_t canonical;
    XXH128_canonicalFromHash(&canonical, XXH3_128bits(text.data(), text.size()));
    static const char* const kDigits = "0123456789abcdef";
    std::string hex = "xxh3-128:";
    for (unsigned char b : canonical.digest) {
        hex.push_back(kDigits[b >> 4]);
        hex.push_back(kDigits[b & 0x0F]);
    }
    return hex;
}

}  // namespace

std::string DescribeObject(const std::string& kind, const std::string& name) {
    return kind + " " + QuoteName(CommentText(name), true);
}

std::vector<StoredObject> ReadRoutines(db::Connection& c) {
    std::vector<std::pair<std::string, std::string>> names;
    {
        // A package before its body; the others need no order (a routine's references are
        // looked up when it runs).
        db::Result r = c.query(
            "SELECT ROUTINE_NAME, ROUTINE_TYPE FROM information_schema.ROUTINES WHERE ROUTINE_SCHEMA = DATABASE() "
            "ORDER BY ROUTINE_TYPE = 'PACKAGE BODY', ROUTINE_NAME, ROUTINE_TYPE");
        while (r.next()) names.emplace_back(r.text(0), r.text(1));
    }
    BinaryResults binary(c);
    std::vector<StoredObject> out;
    for (const auto& [name, type] : names) out.push_back(ShowCreate(c, type, name));
    return out;
}

std::vector<StoredObject> ReadEvents(db::Connection& c) {
    std::vector<std::string> names;
    {
        db::Result r = c.query(
            "SELECT EVENT_NAME FROM information_schema.EVENTS WHERE EVENT_SCHEMA = DATABASE() ORDER BY EVENT_NAME");
        while (r.next()) names.push_back(r.text(0));
    }
    BinaryResults binary(c);
    std::vector<StoredObject> out;
    for (const auto& name : names) out.push_back(ShowCreate(c, "EVENT", name));
    return out;
}

std::vector<StoredObject> ReadTriggers(db::Connection& c, const std::vector<std::string>& tables) {
    const std::set<std::string> wanted(tables.begin(), tables.end());
    std::vector<std::pair<std::string, std::string>> names;  // trigger, action order
    {
        db::Result r = c.query(
            "SELECT EVENT_OBJECT_TABLE, TRIGGER_NAME, ACTION_ORDER FROM information_schema.TRIGGERS "
            "WHERE TRIGGER_SCHEMA = DATABASE() ORDER BY EVENT_OBJECT_TABLE, ACTION_TIMING, EVENT_MANIPULATION, "
            "ACTION_ORDER");
        while (r.next())
            if (wanted.count(r.text(0))) names.emplace_back(r.text(1), r.text(2));
    }
    BinaryResults binary(c);
    std::vector<StoredObject> out;
    for (const auto& [name, order] : names) {
        out.push_back(ShowCreate(c, "TRIGGER", name));
        // Which of a table's triggers for one event fires first is part of what they do.
        out.back().actionOrder = order;
    }
    return out;
}

std::vector<StoredObject> ReadViews(db::Connection& c, const std::vector<std::string>& names) {
    const std::set<std::string> wanted(names.begin(), names.end());
    std::vector<std::string> views;
    {
        db::Result r = c.query(
            "SELECT TABLE_NAME FROM information_schema.VIEWS WHERE TABLE_SCHEMA = DATABASE() ORDER BY TABLE_NAME");
        while (r.next())
            if (wanted.count(r.text(0))) views.push_back(r.text(0));
    }
    BinaryResults binary(c);
    std::vector<StoredObject> out;
    for (const auto& name : views) out.push_back(ShowCreate(c, "VIEW", name));
    return out;
}

ObjectDefinition DefinitionOf(const StoredObject& o) {
    ObjectDefinition d;
    d.kind = o.kind;
    d.name = o.name;
    // The CREATE text holds the name, parameters, return type, body, security, DEFINER, comment,
    // and for an event its schedule and status; the rest is the context it was made in.
    d.parts.emplace_back("definition", Digest(o.text));
    if (o.kind != "VIEW") d.parts.emplace_back("sql_mode", o.sqlMode);
    if (o.kind == "EVENT") d.parts.emplace_back("time_zone", o.timeZone);
    if (o.kind == "TRIGGER") d.parts.emplace_back("action_order", o.actionOrder);
    d.parts.emplace_back("character_set_client", o.characterSetClient);
    d.parts.emplace_back("collation_connection", o.collationConnection);
    if (o.kind != "VIEW") d.parts.emplace_back("database_collation", o.databaseCollation);
    return d;
}

std::string DefinitionDifference(const ObjectDefinition& recorded, const ObjectDefinition& now) {
    std::string out;
    auto add = [&out](const std::string& what) {
        if (!out.empty()) out += ", ";
        out += what;
    };
    for (const auto& [part, value] : recorded.parts) {
        auto it = std::find_if(now.parts.begin(), now.parts.end(), [&](const auto& p) { return p.first == part; });
        if (it == now.parts.end()) {
            add(part + " missing");
        } else if (it->second != value) {
            // The digest of a text says nothing to a reader; the context's words do.
            if (part == "definition") add("definition (name, parameters, body, DEFINER or options)");
            else add(part + " '" + CommentText(value) + "' became '" + CommentText(it->second) + "'");
        }
    }
    return out;
}

// ================================================================ the writer

class ObjectDumpProcessor : public DumpProcessor {
public:
    explicit ObjectDumpProcessor(ObjectDump& owner) : DumpProcessor(owner), dump_(owner) {}

protected:
    void WriteObjects() override {
        db::Connection& c = connection();
        dump_.written_.clear();
        // Everything is read before a line of it is written: a refusal halfway leaves the old file.
        std::vector<StoredObject> objects = dump_.kind_ == ObjectFileKind::Routines ? ReadRoutines(c) : ReadEvents(c);
        const std::string databaseCollation = c.queryValue("SELECT @@collation_database");
        int number = 0;
        for (const StoredObject& o : objects) {
            Write(o, databaseCollation);
            Progress(o.name, ++number, static_cast<int>(objects.size()));
        }
        dump_.written_ = std::move(objects);
    }

private:
    void Write(const StoredObject& o, const std::string& databaseCollation) {
        for (const std::string* word : {&o.characterSetClient, &o.collationConnection, &o.databaseCollation})
            if (!word->empty() && !PlainWord(*word))
                throw DatabaseError("Unexpected character set name in " + DescribeObject(o.kind, o.name));
        const std::string name = Name(o.name);
        const std::string delimiter = DelimiterFor(o.text);
        ObjectComment(o.kind + " ", name);
        Line(
            "/*!50003 SET @OLD_OBJECT_SQL_MODE=@@SQL_MODE, @OLD_OBJECT_CS_CLIENT=@@CHARACTER_SET_CLIENT, "
            "@OLD_OBJECT_CS_RESULTS=@@CHARACTER_SET_RESULTS, @OLD_OBJECT_COLLATION=@@COLLATION_CONNECTION, "
            "@OLD_OBJECT_TIME_ZONE=@@TIME_ZONE */;");
        // Dropped under the object's SQL mode (DROP PACKAGE exists only in Oracle mode) but the
        // file's character set, in which its name is written.
        Line("/*!50003 SET SQL_MODE=" + Literal(o.sqlMode) + " */;");
        Line("DROP " + o.kind + " IF EXISTS " + name + ";");
        std::string context;
        if (!o.characterSetClient.empty())
            context +=
                "CHARACTER_SET_CLIENT=" + o.characterSetClient + ", CHARACTER_SET_RESULTS=" + o.characterSetClient;
        if (!o.collationConnection.empty())
            context += (context.empty() ? "" : ", ") + std::string("COLLATION_CONNECTION=") + o.collationConnection;
        if (!o.timeZone.empty())
            context += (context.empty() ? "" : ", ") + std::string("TIME_ZONE=") + Literal(o.timeZone);
        if (!context.empty()) Line("/*!50003 SET " + context + " */;");
        // Parameters and variables without a character set of their own take the database's, as
        // it was when the object was made; the database gets it back right after.
        const bool otherCollation = !o.databaseCollation.empty() && o.databaseCollation != databaseCollation;
        if (otherCollation) {
            Line("SET @OLD_OBJECT_DB_COLLATION=@@COLLATION_DATABASE;");
            Line("ALTER DATABASE COLLATE " + o.databaseCollation + ";");
        }
        Line("DELIMITER " + delimiter);
        RawText(o.text, " " + delimiter);
        Line("DELIMITER ;");
        if (otherCollation) {
            Line("SET @OLD_OBJECT_DB_COLLATION=CONCAT('ALTER DATABASE COLLATE ', @OLD_OBJECT_DB_COLLATION);");
            Line("PREPARE dalmoset_db_collation FROM @OLD_OBJECT_DB_COLLATION;");
            Line("EXECUTE dalmoset_db_collation;");
            Line("DEALLOCATE PREPARE dalmoset_db_collation;");
        }
        Line(
            "/*!50003 SET SQL_MODE=@OLD_OBJECT_SQL_MODE, CHARACTER_SET_CLIENT=@OLD_OBJECT_CS_CLIENT, "
            "CHARACTER_SET_RESULTS=@OLD_OBJECT_CS_RESULTS, COLLATION_CONNECTION=@OLD_OBJECT_COLLATION, "
            "TIME_ZONE=@OLD_OBJECT_TIME_ZONE */;");
        Line("");
    }

    ObjectDump& dump_;
};

ObjectDump::ObjectDump(db::Connection* connection, ObjectFileKind kind) : MySQLDump(connection), kind_(kind) {
    // The head and closing lines of a table file (a restore checks a file of ours by them); the
    // objects themselves are this writer's own.
    SetObjects({DumpObject::doStoredProcs, DumpObject::doTables});
}

std::unique_ptr<DumpProcessor> ObjectDump::CreateProcessor() { return std::make_unique<ObjectDumpProcessor>(*this); }

}  // namespace dalmoset::sqlscript
