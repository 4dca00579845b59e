// In-memory work queue of the host runtime: a list of entries with a current-entry buffer.
//
// As in the host runtime, routines read an entry into the queue's buffer (`cur`) with get(),
// change the buffer, and put() it back; add() appends the buffer. Positions are 1-based.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace liqcnv {

template <class T>
struct Queue {
    T cur{};  // the queue's buffer: the current entry
    std::vector<T> rows;
    std::size_t pos = 0;  // position of the last get/add, 0 = none

    std::size_t records() const { return rows.size(); }
    bool empty() const { return rows.empty(); }

    // Empties the queue (the buffer keeps its contents, as the host runtime does).
    void free() {
        rows.clear();
        pos = 0;
    }

    // Appends the buffer.
    void add() {
        rows.push_back(cur);
        pos = rows.size();
    }
    void add(const T& e) {
        cur = e;
        add();
    }

    // Keyed insert: the buffer goes after every entry whose key is not greater.
    template <class Less>
    void add_sorted(Less less) {
        auto it = std::upper_bound(rows.begin(), rows.end(), cur, less);
        pos = static_cast<std::size_t>(it - rows.begin()) + 1;
        rows.insert(it, cur);
    }

    // Positional get: loads entry i (1-based) into the buffer; false when out of range.
    bool get(std::size_t i) {
        if (i < 1 || i > rows.size()) return false;
        cur = rows[i - 1];
        pos = i;
        return true;
    }

    // Keyed lookup: loads the first entry matching pred into the buffer.
    template <class Pred>
    bool find(Pred pred) {
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (pred(rows[i])) {
                cur = rows[i];
                pos = i + 1;
                return true;
            }
        return false;
    }

    // Writes the buffer back to the entry last read.
    bool put() {
        if (pos < 1 || pos > rows.size()) return false;
        rows[pos - 1] = cur;
        return true;
    }

    template <class Less>
    void sort(Less less) {
        std::stable_sort(rows.begin(), rows.end(), less);
        pos = 0;
    }
};

}  // namespace liqcnv
