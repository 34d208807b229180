/*
 * Keeps the run's one WorkState and the company link, which a mutex guards: readers get a copy
 * through CompanyLink, writers hand a change to ChangeCompanyLink, and CurrentCompanyDatabase
 * prefers the link's database over the sign-in's.
 */
#include "work_state.h"

#include "ini_file.h"

#include <mutex>

namespace dalmoset {

namespace {

std::mutex linkLock;
CompanyLinkState link;  // guarded by linkLock

}  // namespace

WorkState& Work() {
    static WorkState state;
    return state;
}

void ResetWorkState() {
    Work() = WorkState();
    ChangeCompanyLink([](CompanyLinkState& l) { l = CompanyLinkState(); });
}

bool CompanyLinkState::HasTable(const std::string& name) const {
    const std::string folded = FoldName(name);
    for (const auto& t : tables)
        if (FoldName(t) == folded) return true;
    return false;
}

void CompanyLinkState::DocumentLayoutFromTables() {
    hasDocumentBlob = HasTable("document_blob");
    hasDocumentBlob1 = HasTable("document_blob_1");
}

CompanyLinkState CompanyLink() {
    std::lock_guard hold(linkLock);
    return link;
}

void ChangeCompanyLink(const std::function<void(CompanyLinkState&)>& change) {
    std::lock_guard hold(linkLock);
    // The change runs while the lock is held, so it must not call CompanyLink or ChangeCompanyLink
    // itself.
    change(link);
}

std::string CurrentCompanyDatabase() {
    {
        std::lock_guard hold(linkLock);
        if (!link.database.empty()) return link.database;
    }
    // Reached when the link has no database yet, as before the connection was first opened.
    return Work().ServerDatabase;
}

}  // namespace dalmoset
