// sync_count.cpp - the counting VFS in front of SQLite's default one
// (sync_count.h).
//
// Every file the counting VFS opens is a CountedFile: SQLite's handle, with
// the default VFS's own handle for the same file right behind it in the same
// allocation (szOsFile covers both). Each method hands the call to the inner
// handle; xSync counts first. The VFS's own calls go to the default VFS,
// xDelete counting when it is asked to sync the folder.
#include "bbshost/records/sync_count.h"

#include <sqlite3.h>

#include <atomic>
#include <mutex>

namespace bbshost {
namespace {

thread_local std::uint64_t thread_syncs = 0;
std::atomic<std::uint64_t> process_syncs{0};

void count_sync() noexcept {
    ++thread_syncs;
    process_syncs.fetch_add(1, std::memory_order_relaxed);
}

struct CountedFile {
    sqlite3_file base;   // what SQLite holds; its methods are the ones below
    sqlite3_file *inner;  // the default VFS's handle, right after this struct
};

sqlite3_vfs *inner_vfs = nullptr;  // the default VFS the counting one wraps
sqlite3_vfs counting_vfs{};

sqlite3_file *inner(sqlite3_file *file) { return reinterpret_cast<CountedFile *>(file)->inner; }
const sqlite3_io_methods &methods(sqlite3_file *file) { return *inner(file)->pMethods; }

int file_close(sqlite3_file *file) {
    sqlite3_file *real = inner(file);
    const int rc = real->pMethods ? real->pMethods->xClose(real) : SQLITE_OK;
    file->pMethods = nullptr;
    return rc;
}
int file_read(sqlite3_file *file, void *buffer, int amount, sqlite3_int64 offset) {
    return methods(file).xRead(inner(file), buffer, amount, offset);
}
int file_write(sqlite3_file *file, const void *buffer, int amount, sqlite3_int64 offset) {
    return methods(file).xWrite(inner(file), buffer, amount, offset);
}
int file_truncate(sqlite3_file *file, sqlite3_int64 size) { return methods(file).xTruncate(inner(file), size); }
int file_sync(sqlite3_file *file, int flags) {
    count_sync();
    return methods(file).xSync(inner(file), flags);
}
int file_size(sqlite3_file *file, sqlite3_int64 *size) { return methods(file).xFileSize(inner(file), size); }
int file_lock(sqlite3_file *file, int lock) { return methods(file).xLock(inner(file), lock); }
int file_unlock(sqlite3_file *file, int lock) { return methods(file).xUnlock(inner(file), lock); }
int file_check_reserved(sqlite3_file *file, int *out) {
    return methods(file).xCheckReservedLock(inner(file), out);
}
int file_control(sqlite3_file *file, int op, void *arg) { return methods(file).xFileControl(inner(file), op, arg); }
int file_sector_size(sqlite3_file *file) { return methods(file).xSectorSize(inner(file)); }
int file_device_characteristics(sqlite3_file *file) { return methods(file).xDeviceCharacteristics(inner(file)); }
int file_shm_map(sqlite3_file *file, int region, int size, int extend, void volatile **out) {
    const sqlite3_io_methods &m = methods(file);
    return m.iVersion >= 2 && m.xShmMap ? m.xShmMap(inner(file), region, size, extend, out) : SQLITE_IOERR_SHMMAP;
}
int file_shm_lock(sqlite3_file *file, int offset, int n, int flags) {
    const sqlite3_io_methods &m = methods(file);
    return m.iVersion >= 2 && m.xShmLock ? m.xShmLock(inner(file), offset, n, flags) : SQLITE_IOERR_SHMLOCK;
}
void file_shm_barrier(sqlite3_file *file) {
    const sqlite3_io_methods &m = methods(file);
    if (m.iVersion >= 2 && m.xShmBarrier) m.xShmBarrier(inner(file));
}
int file_shm_unmap(sqlite3_file *file, int remove) {
    const sqlite3_io_methods &m = methods(file);
    return m.iVersion >= 2 && m.xShmUnmap ? m.xShmUnmap(inner(file), remove) : SQLITE_OK;
}
int file_fetch(sqlite3_file *file, sqlite3_int64 offset, int amount, void **out) {
    const sqlite3_io_methods &m = methods(file);
    if (m.iVersion >= 3 && m.xFetch) return m.xFetch(inner(file), offset, amount, out);
    *out = nullptr;
    return SQLITE_OK;
}
int file_unfetch(sqlite3_file *file, sqlite3_int64 offset, void *page) {
    const sqlite3_io_methods &m = methods(file);
    return m.iVersion >= 3 && m.xUnfetch ? m.xUnfetch(inner(file), offset, page) : SQLITE_OK;
}

const sqlite3_io_methods counted_methods = {
    3,
    file_close,
    file_read,
    file_write,
    file_truncate,
    file_sync,
    file_size,
    file_lock,
    file_unlock,
    file_check_reserved,
    file_control,
    file_sector_size,
    file_device_characteristics,
    file_shm_map,
    file_shm_lock,
    file_shm_barrier,
    file_shm_unmap,
    file_fetch,
    file_unfetch,
};

int vfs_open(sqlite3_vfs *, sqlite3_filename name, sqlite3_file *file, int flags, int *out_flags) {
    auto *counted = reinterpret_cast<CountedFile *>(file);
    counted->inner = reinterpret_cast<sqlite3_file *>(counted + 1);
    counted->inner->pMethods = nullptr;
    const int rc = inner_vfs->xOpen(inner_vfs, name, counted->inner, flags, out_flags);
    // SQLite calls xClose only when pMethods is set; an inner file that did
    // not open (its pMethods null) is closed by nobody.
    file->pMethods = counted->inner->pMethods ? &counted_methods : nullptr;
    return rc;
}
int vfs_delete(sqlite3_vfs *, const char *name, int sync_folder) {
    if (sync_folder) count_sync();
    return inner_vfs->xDelete(inner_vfs, name, sync_folder);
}
int vfs_access(sqlite3_vfs *, const char *name, int flags, int *out) {
    return inner_vfs->xAccess(inner_vfs, name, flags, out);
}
int vfs_full_pathname(sqlite3_vfs *, const char *name, int size, char *out) {
    return inner_vfs->xFullPathname(inner_vfs, name, size, out);
}
void *vfs_dl_open(sqlite3_vfs *, const char *name) { return inner_vfs->xDlOpen(inner_vfs, name); }
void vfs_dl_error(sqlite3_vfs *, int size, char *out) { inner_vfs->xDlError(inner_vfs, size, out); }
void (*vfs_dl_sym(sqlite3_vfs *, void *handle, const char *symbol))(void) {
    return inner_vfs->xDlSym(inner_vfs, handle, symbol);
}
void vfs_dl_close(sqlite3_vfs *, void *handle) { inner_vfs->xDlClose(inner_vfs, handle); }
int vfs_randomness(sqlite3_vfs *, int size, char *out) { return inner_vfs->xRandomness(inner_vfs, size, out); }
int vfs_sleep(sqlite3_vfs *, int microseconds) { return inner_vfs->xSleep(inner_vfs, microseconds); }
int vfs_current_time(sqlite3_vfs *, double *out) { return inner_vfs->xCurrentTime(inner_vfs, out); }
int vfs_last_error(sqlite3_vfs *, int size, char *out) {
    return inner_vfs->xGetLastError ? inner_vfs->xGetLastError(inner_vfs, size, out) : 0;
}
int vfs_current_time_int64(sqlite3_vfs *, sqlite3_int64 *out) {
    return inner_vfs->xCurrentTimeInt64(inner_vfs, out);
}
int vfs_set_system_call(sqlite3_vfs *, const char *name, sqlite3_syscall_ptr call) {
    return inner_vfs->xSetSystemCall(inner_vfs, name, call);
}
sqlite3_syscall_ptr vfs_get_system_call(sqlite3_vfs *, const char *name) {
    return inner_vfs->xGetSystemCall(inner_vfs, name);
}
const char *vfs_next_system_call(sqlite3_vfs *, const char *name) {
    return inner_vfs->xNextSystemCall(inner_vfs, name);
}

bool install() noexcept {
    if (sqlite3_initialize() != SQLITE_OK) return false;
    inner_vfs = sqlite3_vfs_find(nullptr);
    // Version 3 (the unix VFS's): every call forwarded below is there.
    if (!inner_vfs || inner_vfs->iVersion < 3) return false;
    counting_vfs.iVersion = 3;
    counting_vfs.szOsFile = static_cast<int>(sizeof(CountedFile)) + inner_vfs->szOsFile;
    counting_vfs.mxPathname = inner_vfs->mxPathname;
    counting_vfs.zName = "bbshost-sync-count";
    counting_vfs.xOpen = vfs_open;
    counting_vfs.xDelete = vfs_delete;
    counting_vfs.xAccess = vfs_access;
    counting_vfs.xFullPathname = vfs_full_pathname;
    counting_vfs.xDlOpen = vfs_dl_open;
    counting_vfs.xDlError = vfs_dl_error;
    counting_vfs.xDlSym = vfs_dl_sym;
    counting_vfs.xDlClose = vfs_dl_close;
    counting_vfs.xRandomness = vfs_randomness;
    counting_vfs.xSleep = vfs_sleep;
    counting_vfs.xCurrentTime = vfs_current_time;
    counting_vfs.xGetLastError = vfs_last_error;
    counting_vfs.xCurrentTimeInt64 = vfs_current_time_int64;
    counting_vfs.xSetSystemCall = vfs_set_system_call;
    counting_vfs.xGetSystemCall = vfs_get_system_call;
    counting_vfs.xNextSystemCall = vfs_next_system_call;
    return sqlite3_vfs_register(&counting_vfs, 1) == SQLITE_OK;
}

}  // namespace

bool install_sync_count() noexcept {
    static std::once_flag once;
    static bool installed = false;
    std::call_once(once, [] { installed = install(); });
    return installed;
}

std::uint64_t syncs_on_this_thread() noexcept { return thread_syncs; }

std::uint64_t syncs_in_process() noexcept { return process_syncs.load(std::memory_order_relaxed); }

}  // namespace bbshost
