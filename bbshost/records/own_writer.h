// own_writer.h - a writer of host.db inside this process besides the
// host's connection: the charge fold's thread (journal_fold.h), which holds
// host.db's write lock for one short transaction at a time, and gives way
// to the host's connection.
//
// The host's connection does not take that lock for another process's: a
// routine begins (readers and a write lock holder get along), and a
// statement that meets the lock waits for the transaction (at most
// OWN_WRITER_WAIT_MS) where it would otherwise fail at once. A routine that
// writes marks itself writing until it has ended: the fold does not begin
// meanwhile, and one under way when the routine's first write comes gives
// up (its rows are folded again a moment later), so the routine never waits
// for the fold's commit nor meets SQLite's refusal of two writers that each
// wait for the other.
#pragma once

namespace bbshost {

// The fold's side: begins its transaction when no routine of the host
// writes (true), and is then asked to give way (yield_asked) whenever one
// wants to write; ends it. Any thread.
bool own_writer_begins() noexcept;
void own_writer_ends() noexcept;
bool own_writer_active() noexcept;
bool own_writer_yield_asked() noexcept;

// The host connection's side: a routine's first write (and until it has
// ended, own_host_write_ends). Waits, at most OWN_WRITER_WAIT_MS, for a fold
// under way to give way.
void own_host_write_begins() noexcept;
void own_host_write_ends() noexcept;

inline constexpr int OWN_WRITER_WAIT_MS = 1000;

}  // namespace bbshost
