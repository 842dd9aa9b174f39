#pragma once

#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

// The results of work a launch starts ahead of need (EarlyDecode, EarlyListing):
// one piece of work per key, started once and run on a thread of its own, its
// result taken at most once by whoever needs it, waiting for it or not.
// Ask is what the work was started with, for the taker to judge the result by.
// Any thread.
template <class Result, class Ask>
class EarlyResults {
public:
    // Registers key, asked with ask; false when it was started already.
    bool start(const std::string& key, Ask ask) {
        std::lock_guard<std::mutex> lock(mutex_);
        auto [it, added] = entries_.try_emplace(key);
        if (added) it->second.ask = std::move(ask);
        return added;
    }
    void finish(const std::string& key, Result result) {
        std::lock_guard<std::mutex> lock(mutex_);
        Entry& entry = entries_[key];
        entry.result = std::move(result);
        entry.finished = true;
        done_.notify_all();
    }
    // The result of key when it was started, not yet taken, and accept(ask)
    // holds; waits for it while it runs when wait is set, else gives nothing.
    template <class Accept>
    std::optional<Result> take(std::string_view key, bool wait, Accept accept) {
        std::unique_lock<std::mutex> lock(mutex_);
        auto it = entries_.find(key);
        if (it == entries_.end() || it->second.taken || !accept(it->second.ask))
            return std::nullopt;
        Entry& entry = it->second;
        if (!entry.finished) {
            if (!wait) return std::nullopt;
            done_.wait(lock, [&entry] { return entry.finished; });
        }
        entry.taken = true;
        return std::move(entry.result);
    }
    // Whether key was started and not yet taken (ready: and has finished).
    bool pending(std::string_view key) const { return has(key, false); }
    bool ready(std::string_view key) const { return has(key, true); }

private:
    struct Entry {
        bool finished = false;
        bool taken = false;
        Ask ask{};
        Result result{};
    };
    bool has(std::string_view key, bool finished) const {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = entries_.find(key);
        return it != entries_.end() && !it->second.taken && (!finished || it->second.finished);
    }

    mutable std::mutex mutex_;
    std::condition_variable done_;
    std::map<std::string, Entry, std::less<>> entries_;
};
