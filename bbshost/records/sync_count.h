// sync_count.h - counts the disk syncs SQLite makes, by thread.
//
// install_sync_count() puts a VFS in front of SQLite's default one and makes
// it the default: it passes every call on unchanged and counts, on the
// calling thread, each sync SQLite asks of a file (an fsync or fdatasync of a
// database file or journal, with the folder's sync when SQLite adds one) and
// each delete that syncs the folder after it. The host reads the counts to
// tell the console log how many syncs its event loop made while serving
// callers (there should be none: every commit goes to the commit thread) and
// how many the commit thread made. Nothing else changes: the files, the
// locks and the durability are SQLite's own.
#pragma once

#include <cstdint>

namespace bbshost {

// Installs the counting VFS as SQLite's default, once per process; later
// calls do nothing. Connections opened before keep the VFS they had.
// Returns false (and counts nothing) when SQLite has no default VFS or
// refuses the new one.
bool install_sync_count() noexcept;

// The syncs made on the calling thread through the counting VFS, since the
// thread began.
std::uint64_t syncs_on_this_thread() noexcept;

// The syncs made through the counting VFS on every thread.
std::uint64_t syncs_in_process() noexcept;

}  // namespace bbshost
