// commit_companion.h - durable work that goes with every outermost routine's
// end, written before its COMMIT: the charge journal's batch of the charges
// the routine made (charge_journal.h). With background commits it is written
// on the commit thread too, so the loop never waits for its sync; the
// routine's output is released only once both are on file.
//
// The work is written whether or not the routine's own changes commit (a
// charge is made when it is made, also by a routine whose record writes
// fail); when the work cannot be written, the routine's changes are rolled
// back and its end says why (as a failed commit).
#pragma once

#include <string>

namespace bbshost {

class CommitCompanion {
public:
    virtual ~CommitCompanion() = default;
    // On the owner's thread, at the routine's end: true when there is work.
    virtual bool has_work() const = 0;
    // On the owner's thread: takes the work for write_work.
    virtual void take_work() = 0;
    // On the commit thread (or the owner's): writes and syncs what was
    // taken. Returns empty, or why it is not on file.
    virtual std::string write_work() noexcept = 0;
    // On the owner's thread, once the routine has ended, before its
    // listeners: how write_work went (FAILURE empty: on file).
    virtual void work_written(const std::string &failure) = 0;
};

}  // namespace bbshost
