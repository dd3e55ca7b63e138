// record_observer.h - what a Database tells of every record written through a
// RecordFile on its connection (the audit journal listens here).
#pragma once

#include <cstdint>
#include <string_view>

namespace bbshost {

class RecordFile;

class RecordWriteObserver {
public:
    virtual ~RecordWriteObserver() = default;

    // A record of FILE at POSITION was written: REMOVED holds the record a
    // removal took away, ADDED the record an insert added (each empty when
    // there is none). Called right after the write, inside its transaction
    // (a write outside any routine gets a transaction of its own for the
    // two), so what the observer writes commits or rolls back with it. A
    // RecordError thrown here makes the write fail and its routine roll back;
    // nothing else may be thrown.
    virtual void record_written(const RecordFile &file, std::int32_t position, std::string_view removed,
                                std::string_view added) = 0;

    // The routine that wrote is about to commit: what the observer keeps to
    // write once (a change and its undoing in one routine cancel out) goes
    // into the transaction now. An exception thrown here rolls the routine
    // back, its message the reason.
    virtual void before_commit() {}
};

}  // namespace bbshost
