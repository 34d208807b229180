// The table restore on several connections: the backup files are independent of each other (each
// drops and creates its own table), so they are replayed side by side, each connection with the
// clean session per file of a single run. The routines, view and events files wait until every
// table is in, and then run on the first connection in the order of a single run. Scripts of
// another tool (options.foreignScripts) never run side by side: one may need what another makes.
#pragma once

#include <string>

#include "backup_rules.h"
#include "restore_run.h"
#include "run_control.h"

namespace dalmoset::restore {

// Restores the ticked entries of list as RestoreRun::Run does, on up to connections
// connections, biggest file first: hooks.connection is the first, the others are opened with its
// parameters on its database. Log lines of the connections come as they happen, so those of
// different files can interleave; each file's own lines keep their order. With one connection (or
// one file), or when no other connection can be opened, it is exactly one RestoreRun.
//
// A stop (stop.Request(), from any thread) ends every connection after the file it has under way;
// no connection takes a new file afterwards, and the view files are left out. The run never
// resets the token.
//
// On several connections the server's global max_allowed_packet is raised once, before the
// connections start, to what the largest statement of the ticked files needs (when
// options.raisePacketLimit allows it), and the server's own value is put back once, after every
// connection has ended, whatever ended them. No connection raises it on its own.
RestoreCounts RunRestore(const std::string& folderText, SimpleRestoreList& list, int connections,
                         RestoreRun::Hooks hooks, StopToken& stop, RestoreRun::Options options);

}  // namespace dalmoset::restore
