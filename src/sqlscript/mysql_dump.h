// The MySQL/MariaDB dump component the backup window uses: one SQL script per table.
#pragma once

#include "base_dump.h"

namespace dalmoset::sqlscript {

struct MySQLDumpOptions : BaseDumpOptions {
    bool FieldsAsString = false;  // every value written as a quoted string
};

class MySQLDump : public BaseDump {
public:
    MySQLDump() = default;
    explicit MySQLDump(db::Connection* connection) { SetConnection(connection); }

    MySQLDumpOptions Options;

    BaseDumpOptions& BaseOptions() override { return Options; }

protected:
    std::unique_ptr<DumpProcessor> CreateProcessor() override;
    std::unique_ptr<BaseScript> CreateScript() override;  // restore_entry.cpp
};

}  // namespace dalmoset::sqlscript
