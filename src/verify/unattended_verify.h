// The unattended check of the last backup ("verify" as argument 1): signs in with the
// remembered data as the unattended backup does, takes the same SQL and document folders, and
// proves the backup there (verify_run.h). Prints one line per table and the verdict.
#pragma once

#include "verify_run.h"

namespace dalmoset {
class Dialogs;
struct RunSummary;
}  // namespace dalmoset

namespace dalmoset::verify {

// Runs the whole check and returns the program's exit code: 0 all equal, 1 the check could not
// be made, 2 no connection, 3 refused, 4 a difference was found. Expects the start-up stages to
// have run; needs no display. summary, when given, gets the outcome for the run's report.
int RunUnattendedVerify(Dialogs* dialogs, const VerifyOptions& options, RunSummary* summary = nullptr);

// "dalmoset-backup generations [--sql-folder DIR]": lists the generations of the history beside
// the SQL folder (found as the unattended backup finds it, or DIR) on standard output. Exit 1
// when one is damaged.
int RunGenerationsList(Dialogs* dialogs, const std::vector<std::string>& args, RunSummary* summary = nullptr);

}  // namespace dalmoset::verify
