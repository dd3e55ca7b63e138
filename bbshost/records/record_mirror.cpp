// record_mirror.cpp - the in-memory copy of a small record file
// (record_mirror.h).
#include "bbshost/records/record_mirror.h"

#include <algorithm>
#include <limits>

#include "bbshost/records/record_file.h"

namespace bbshost {

// Answers record lookups from memory by binary search. A load runs start, then add for each
// record, then finish, which sorts one list of row indexes per key and leaves rows_ in position
// order. find and after search those lists through lower, while at searches rows_ directly. None
// of the three checks ready_ or the stamp, so callers must test holds first. Returned pointers
// refer into rows_ and do not survive a reload or refuse.
void RecordMirror::start(std::size_t key_count) {
    rows_.clear();
    order_.assign(key_count, {});
    ready_ = false;
    refused_ = false;
}

void RecordMirror::add(Row row) { rows_.push_back(std::move(row)); }

void RecordMirror::finish(Stamp stamp) {
    for (std::size_t k = 0; k < order_.size(); ++k) {
        std::vector<std::uint32_t> &order = order_[k];
        order.resize(rows_.size());
        for (std::size_t i = 0; i < rows_.size(); ++i) order[i] = static_cast<std::uint32_t>(i);
        // Rows come by position, so a stable sort on the encoding alone
        // leaves equal keys in the order of their positions.
        std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
            return rows_[a].keys[k] < rows_[b].keys[k];
        });
    }
    // Set only after every sort has succeeded, so an exception above leaves holds false.
    stamp_ = stamp;
    ready_ = true;
}

void RecordMirror::refuse(Stamp stamp) {
    rows_.clear();
    order_.clear();
    ready_ = false;
    refused_ = true;
    refused_stamp_ = stamp;
}

std::size_t RecordMirror::lower(std::size_t key, std::string_view encoding,
                                std::int64_t position) const {
    const std::vector<std::uint32_t> &order = order_[key];
    // Compares (encoding, position) pairs. With A@3, A@7, C@2, searching for (A, 4) gives index 1
    // and (B, 0) gives 2.
    auto it = std::partition_point(order.begin(), order.end(), [&](std::uint32_t i) {
        const std::string_view k = rows_[i].keys[key];
        return k < encoding || (k == encoding && rows_[i].position < position);
    });
    return static_cast<std::size_t>(it - order.begin());
}

const RecordMirror::Row *RecordMirror::find(std::size_t key, GetOperation operation,
                                            std::string_view value) const {
    const std::vector<std::uint32_t> &order = order_[key];
    // Paired with an encoding, FIRST lands before its duplicates and LAST lands beyond them.
    constexpr std::int64_t FIRST = std::numeric_limits<std::int64_t>::min();
    constexpr std::int64_t LAST = std::numeric_limits<std::int64_t>::max();
    std::size_t i = order.size();
    switch (operation) {
        case GetOperation::Equal:
            i = lower(key, value, FIRST);
            // lower may stop at the next greater key, which is no match for Equal.
            if (i < order.size() && rows_[order[i]].keys[key] != value) i = order.size();
            break;
        case GetOperation::Greater:
            i = lower(key, value, LAST);
            break;
        case GetOperation::GreaterOrEqual:
            i = lower(key, value, FIRST);
            break;
        case GetOperation::LessOrEqual: {
            // The greatest key at or below VALUE, then the first of its records.
            const std::size_t above = lower(key, value, LAST);
            if (above == 0) return nullptr;
            // With A@3, A@7, C@2 and value B, above is 2, so the key below is A, and this second
            // search steps back from A@7 to A@3.
            i = lower(key, rows_[order[above - 1]].keys[key], FIRST);
            break;
        }
    }
    return i < order.size() ? &rows_[order[i]] : nullptr;
}

const RecordMirror::Row *RecordMirror::after(std::size_t key, std::string_view encoding,
                                             std::int64_t position) const {
    // Adding one to the largest position would overflow a signed integer.
    if (position == std::numeric_limits<std::int64_t>::max()) return nullptr;
    const std::size_t i = lower(key, encoding, position + 1);
    return i < order_[key].size() ? &rows_[order_[key][i]] : nullptr;
}

const RecordMirror::Row *RecordMirror::at(std::int64_t position) const {
    auto it = std::lower_bound(rows_.begin(), rows_.end(), position,
                               [](const Row &row, std::int64_t p) { return row.position < p; });
    return it != rows_.end() && it->position == position ? &*it : nullptr;
}

}  // namespace bbshost
