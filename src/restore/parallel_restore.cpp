#include "parallel_restore.h"

#include <mysql.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

#include "dialogs.h"
#include "platform.h"
#include "settings_store.h"

namespace dalmoset::restore {

namespace {

// One dialogs object answers for every connection, one question at a time.
class LockedDialogs : public Dialogs {
public:
    LockedDialogs(Dialogs& inner, std::mutex& mutex) : inner_(inner), mutex_(mutex) {}
    void ShowMessage(const std::string& caption, const std::string& text, MessageKind kind) override {
        std::lock_guard<std::mutex> lock(mutex_);
        inner_.ShowMessage(caption, text, kind);
    }
    bool AskYesNo(const std::string& caption, const std::string& text, bool defaultYes) override {
        std::lock_guard<std::mutex> lock(mutex_);
        return inner_.AskYesNo(caption, text, defaultYes);
    }
    std::optional<std::string> InputText(const std::string& caption, const std::string& prompt,
                                         const std::string& initial, bool secret) override {
        std::lock_guard<std::mutex> lock(mutex_);
        return inner_.InputText(caption, prompt, initial, secret);
    }
    std::string ChooseFolder(const std::string& title, const std::string& startFolder) override {
        std::lock_guard<std::mutex> lock(mutex_);
        return inner_.ChooseFolder(title, startFolder);
    }

private:
    Dialogs& inner_;
    std::mutex& mutex_;
};

// Every connection walks the whole list, biggest file first (so the longest file does not start
// last); an entry is restored by the first connection that claims it.
class ClaimedList : public RestoreList {
public:
    ClaimedList(const SimpleRestoreList& list, std::vector<int> order, std::vector<std::atomic<bool>>& claimed)
        : list_(list), order_(std::move(order)), claimed_(claimed) {}
    int Count() const override { return list_.Count(); }
    std::string Text(int index) const override { return list_.Text(order_[static_cast<size_t>(index)]); }
    bool Ticked(int index) const override {
        const int entry = order_[static_cast<size_t>(index)];
        return list_.Ticked(entry) && !claimed_[static_cast<size_t>(entry)].exchange(true);
    }

private:
    const SimpleRestoreList& list_;
    std::vector<int> order_;
    std::vector<std::atomic<bool>>& claimed_;
};

void Add(RestoreCounts& total, const RestoreCounts& part) {
    total.filesRestored += part.filesRestored;
    total.filesFailed += part.filesFailed;
    total.statementsFailed += part.statementsFailed;
    total.stopped = total.stopped || part.stopped;
    total.connectionLost = total.connectionLost || part.connectionLost;
    total.fileNotOpened = total.fileNotOpened || part.fileNotOpened;
}

}  // namespace

RestoreCounts RunRestore(const std::string& folderText, SimpleRestoreList& list, int connections,
                         RestoreRun::Hooks hooks, bool& stopped, RestoreRun::Options options) {
    int ticked = 0;
    for (int i = 0; i < list.Count(); ++i)
        if (list.Ticked(i)) ++ticked;
    db::Connection* first = hooks.connection;
    const int count = std::min(connections, ticked);
    if (count <= 1 || !first || !first->connected() || folderText.empty() || !FolderExists(folderText))
        return RestoreRun(std::move(hooks), stopped, options).Run(folderText, list);

    // The other connections, on the first one's database; fewer when the server refuses more.
    std::vector<std::unique_ptr<db::Connection>> others;
    const std::string database = first->currentDatabase();
    for (int i = 1; i < count; ++i) {
        auto c = std::make_unique<db::Connection>();
        try {
            c->connect(first->params());
            if (!database.empty()) c->selectDatabase(database);
        } catch (const std::exception& e) {
            if (hooks.log) hooks.log(std::string("WARNING: No further connection for the restore: ") + e.what());
            break;
        }
        others.push_back(std::move(c));
    }
    if (others.empty()) return RestoreRun(std::move(hooks), stopped, options).Run(folderText, list);
    if (hooks.log)
        hooks.log("The files are restored on " + std::to_string(others.size() + 1) +
                  " connections; files that only create views follow the tables");

    std::mutex mutex;
    std::mutex dialogMutex;
    LockedDialogs dialogs(hooks.dialogs ? *hooks.dialogs : CurrentDialogs(), dialogMutex);
    std::vector<std::atomic<bool>> claimed(static_cast<size_t>(list.Count()));
    std::vector<int> order(static_cast<size_t>(list.Count()));
    std::vector<uintmax_t> sizes(order.size());
    for (int i = 0; i < list.Count(); ++i) {
        order[static_cast<size_t>(i)] = i;
        std::error_code ec;
        const uintmax_t size = std::filesystem::file_size(SqlFilePath(folderText, list.Text(i)), ec);
        sizes[static_cast<size_t>(i)] = ec ? 0 : size;
    }
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return sizes[static_cast<size_t>(a)] > sizes[static_cast<size_t>(b)]; });
    ClaimedList shared(list, std::move(order), claimed);
    RestoreCounts total;
    std::vector<std::string> views;
    if (hooks.started) hooks.started(RestoreBarMaximum(list.Count()));

    auto work = [&](db::Connection* connection) {
        mysql_thread_init();
        RestoreRun::Hooks h;
        h.connection = connection;
        h.dialogs = &dialogs;
        h.log = [&](const std::string& line) {
            std::lock_guard<std::mutex> lock(mutex);
            if (hooks.log) hooks.log(line);
        };
        h.statementFailed = [&](const StatementFailure& f) {
            std::lock_guard<std::mutex> lock(mutex);
            if (hooks.statementFailed) hooks.statementFailed(f);
        };
        RestoreRun::Options o = options;
        o.leaveViewsToCaller = true;
        bool ownStop = true;
        RestoreRun run(std::move(h), ownStop, o);
        const RestoreCounts part = run.Run(folderText, shared);
        {
            std::lock_guard<std::mutex> lock(mutex);
            Add(total, part);
            views.insert(views.end(), run.DeferredViews().begin(), run.DeferredViews().end());
        }
        mysql_thread_end();
    };
    std::vector<std::thread> threads;
    threads.emplace_back(work, first);
    for (auto& c : others) threads.emplace_back(work, c.get());
    for (auto& t : threads) t.join();
    others.clear();

    if (!views.empty() && !total.connectionLost) {
        // In list order, after every table; on the first connection, with its own clean sessions.
        std::vector<std::string> ordered;
        for (int i = 0; i < list.Count(); ++i)
            if (std::find(views.begin(), views.end(), list.Text(i)) != views.end()) ordered.push_back(list.Text(i));
        SimpleRestoreList viewList(ordered);
        RestoreRun::Hooks h = hooks;
        h.started = nullptr;
        h.finished = nullptr;
        Add(total, RestoreRun(std::move(h), stopped, options).Run(folderText, viewList));
    }
    if (hooks.stepped)
        for (int i = 0; i < list.Count(); ++i) hooks.stepped();
    if (hooks.finished) hooks.finished();
    stopped = true;
    return total;
}

}  // namespace dalmoset::restore
