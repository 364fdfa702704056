#pragma once
// The table of a file layer's open files, the same for both systems' layers.
// Its lock is held only to look an entry up, add or take one; an entry stays
// at its address while its handle is open, so calls on different handles run
// side by side. An entry tells its handle by Handle().

#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "files/FileSystem.h"

namespace zivore {

template <class Entry>
class OpenFileTable {
public:
    // The entry of an open handle, or nullptr.
    Entry* Find(FileHandle handle) {
        const std::lock_guard<std::mutex> lock(lock_);
        for (const std::unique_ptr<Entry>& entry : entries_) {
            if (entry->Handle() == handle) return entry.get();
        }
        return nullptr;
    }

    // Takes the entry of an open handle out of the table; nullptr when there is none.
    std::unique_ptr<Entry> Take(FileHandle handle) {
        const std::lock_guard<std::mutex> lock(lock_);
        for (auto at = entries_.begin(); at != entries_.end(); ++at) {
            if ((*at)->Handle() == handle) {
                std::unique_ptr<Entry> entry = std::move(*at);
                entries_.erase(at);
                return entry;
            }
        }
        return nullptr;
    }

    void Add(std::unique_ptr<Entry> entry) {
        Add(std::move(entry), [](Entry& /*entry*/) {});
    }

    // Adds an entry; `prepare` runs on it first, under the lock.
    template <class Prepare>
    void Add(std::unique_ptr<Entry> entry, Prepare&& prepare) {
        const std::lock_guard<std::mutex> lock(lock_);
        prepare(*entry);
        entries_.push_back(std::move(entry));
    }

    // True when `match` holds for one of the entries.
    template <class Match>
    bool Any(Match&& match) {
        const std::lock_guard<std::mutex> lock(lock_);
        for (const std::unique_ptr<Entry>& entry : entries_) {
            if (match(static_cast<const Entry&>(*entry))) return true;
        }
        return false;
    }

private:
    std::mutex lock_;
    std::vector<std::unique_ptr<Entry>> entries_;
};

}  // namespace zivore
