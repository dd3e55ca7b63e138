// charge_journal.cpp - the charge journal's file (charge_journal.h).
#include "bbshost/journal/charge_journal.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>

namespace bbshost {
namespace {

constexpr char kMagic[8] = {'B', 'B', 'S', 'C', 'H', 'J', 'N', 'L'};

std::string errno_text() { return std::system_category().message(errno); }

template <class T>
void put(unsigned char *at, T value) {
    std::memcpy(at, &value, sizeof value);
}
template <class T>
T get(const unsigned char *at) {
    T value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

uint32_t checksum(const unsigned char *bytes, size_t size, uint32_t crc = 0) {
    // zlib's crc32 takes a uInt length: large spans go in pieces.
    uLong value = crc;
    while (size > 0) {
        const uInt piece = size > (1u << 30) ? (1u << 30) : static_cast<uInt>(size);
        value = crc32(value, bytes, piece);
        bytes += piece;
        size -= piece;
    }
    return static_cast<uint32_t>(value);
}

struct BatchHeader {
    unsigned char bytes[CHARGE_BATCH_HEADER_SIZE] = {};
};

BatchHeader batch_header(std::span<const ChargeRow> rows) {
    BatchHeader h;
    put<uint32_t>(h.bytes, CHARGE_BATCH_MAGIC);
    put<uint32_t>(h.bytes + 4, static_cast<uint32_t>(rows.size()));
    put<uint64_t>(h.bytes + 8, rows.front().seq);
    uint32_t crc = checksum(h.bytes, 16);
    crc = checksum(reinterpret_cast<const unsigned char *>(rows.data()), rows.size_bytes(), crc);
    put<uint32_t>(h.bytes + 16, crc);
    return h;
}

// Reads exactly SIZE bytes at OFFSET; false at the end of the file.
bool read_at(int fd, unsigned char *into, size_t size, uint64_t offset, const std::string &name) {
    while (size > 0) {
        const ssize_t n = pread(fd, into, size, static_cast<off_t>(offset));
        if (n < 0) {
            if (errno == EINTR) continue;
            throw std::runtime_error(fmt::format("{}: cannot read: {}", name, errno_text()));
        }
        if (n == 0) return false;
        into += n;
        size -= static_cast<size_t>(n);
        offset += static_cast<uint64_t>(n);
    }
    return true;
}

// Reads the journal open on FD: see read_charge_journal.
JournalContents read_open(int fd, const std::string &name, uint64_t after) {
    JournalContents found;
    struct stat st {};
    if (fstat(fd, &st) != 0) throw std::runtime_error(fmt::format("{}: cannot read: {}", name, errno_text()));
    found.file_bytes = static_cast<uint64_t>(st.st_size);
    unsigned char header[CHARGE_JOURNAL_HEADER_SIZE];
    if (!read_at(fd, header, sizeof header, 0, name))
        throw std::runtime_error(fmt::format("{}: not a charge journal (shorter than its header)", name));
    if (std::memcmp(header, kMagic, sizeof kMagic) != 0)
        throw std::runtime_error(fmt::format("{}: not a charge journal (no journal mark)", name));
    if (checksum(header, 24) != get<uint32_t>(header + 24))
        throw std::runtime_error(fmt::format("{}: the journal's header is damaged (checksum)", name));
    const uint32_t version = get<uint32_t>(header + 8);
    if (version != CHARGE_JOURNAL_VERSION)
        throw std::runtime_error(fmt::format("{}: journal version {}, this bbshost reads version {}", name,
                                             version, CHARGE_JOURNAL_VERSION));
    if (get<uint32_t>(header + 12) != sizeof(ChargeRow))
        throw std::runtime_error(fmt::format("{}: rows of {} bytes, this bbshost reads {}", name,
                                             get<uint32_t>(header + 12), sizeof(ChargeRow)));
    found.base_seq = get<uint64_t>(header + 16);
    found.whole_bytes = CHARGE_JOURNAL_HEADER_SIZE;

    uint64_t offset = CHARGE_JOURNAL_HEADER_SIZE;
    uint64_t next_seq = found.base_seq + 1;
    uint64_t last = found.base_seq;
    std::vector<ChargeRow> batch;
    while (offset < found.file_bytes) {
        unsigned char h[CHARGE_BATCH_HEADER_SIZE];
        if (!read_at(fd, h, sizeof h, offset, name)) {
            found.tail_fault = "a batch header cut short";
            break;
        }
        const uint32_t count = get<uint32_t>(h + 4);
        const uint64_t first = get<uint64_t>(h + 8);
        if (get<uint32_t>(h) != CHARGE_BATCH_MAGIC) {
            found.tail_fault = "no batch mark";
            break;
        }
        const uint64_t bytes = uint64_t{count} * sizeof(ChargeRow);
        if (count == 0 || offset + sizeof h + bytes > found.file_bytes) {
            found.tail_fault = "a batch cut short";
            break;
        }
        if (first != next_seq) {
            found.tail_fault = fmt::format("a batch of sequence {} where {} was next", first, next_seq);
            break;
        }
        batch.resize(count);
        if (!read_at(fd, reinterpret_cast<unsigned char *>(batch.data()), bytes, offset + sizeof h, name)) {
            found.tail_fault = "a batch cut short";
            break;
        }
        uint32_t crc = checksum(h, 16);
        crc = checksum(reinterpret_cast<const unsigned char *>(batch.data()), bytes, crc);
        if (crc != get<uint32_t>(h + 16)) {
            found.tail_fault = "a batch whose checksum does not match";
            break;
        }
        bool ordered = true;
        for (uint32_t i = 0; i < count; ++i) ordered = ordered && batch[i].seq == first + i;
        if (!ordered) {
            found.tail_fault = "a batch whose rows are out of sequence";
            break;
        }
        for (const ChargeRow &row : batch)
            if (row.seq > after) found.rows.push_back(row);
        last = first + count - 1;
        next_seq = last + 1;
        offset += sizeof h + bytes;
        found.whole_bytes = offset;
    }
    found.last_seq = last;
    return found;
}

void write_all(int fd, const unsigned char *bytes, size_t size, const std::string &name) {
    while (size > 0) {
        const ssize_t n = write(fd, bytes, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw std::runtime_error(fmt::format("{}: cannot write: {}", name, errno_text()));
        }
        bytes += n;
        size -= static_cast<size_t>(n);
    }
}

void sync_folder(const std::filesystem::path &folder) {
    const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return;
    fsync(dir);
    close(dir);
}

// Makes PATH a new journal holding only its header, synced, through a file
// beside it renamed over PATH.
void make_empty_journal(const std::filesystem::path &path, uint64_t base_seq) {
    const std::filesystem::path next = path.string() + ".next";
    const std::string name = next.string();
    const int fd = open(next.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0640);
    if (fd < 0) throw std::runtime_error(fmt::format("{}: cannot create: {}", name, errno_text()));
    try {
        const std::vector<unsigned char> header = charge_journal_header(base_seq);
        write_all(fd, header.data(), header.size(), name);
        if (fdatasync(fd) != 0) throw std::runtime_error(fmt::format("{}: cannot sync: {}", name, errno_text()));
    } catch (...) {
        close(fd);
        unlink(next.c_str());
        throw;
    }
    close(fd);
    if (rename(next.c_str(), path.c_str()) != 0) {
        const std::string why = errno_text();
        unlink(next.c_str());
        throw std::runtime_error(fmt::format("{}: cannot put the new journal in place: {}", path.string(), why));
    }
    sync_folder(path.parent_path());
}

}  // namespace

std::vector<unsigned char> charge_journal_header(uint64_t base_seq) {
    std::vector<unsigned char> header(CHARGE_JOURNAL_HEADER_SIZE, 0);
    std::memcpy(header.data(), kMagic, sizeof kMagic);
    put<uint32_t>(header.data() + 8, CHARGE_JOURNAL_VERSION);
    put<uint32_t>(header.data() + 12, static_cast<uint32_t>(sizeof(ChargeRow)));
    put<uint64_t>(header.data() + 16, base_seq);
    put<uint32_t>(header.data() + 24, checksum(header.data(), 24));
    return header;
}

JournalContents read_charge_journal(const std::filesystem::path &path, uint64_t after) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error(fmt::format("{}: cannot open: {}", path.string(), errno_text()));
    try {
        JournalContents found = read_open(fd, path.string(), after);
        close(fd);
        return found;
    } catch (...) {
        close(fd);
        throw;
    }
}

ChargeJournal::ChargeJournal(const std::filesystem::path &folder, uint64_t base_seq, uint64_t after,
                             std::vector<ChargeRow> &unfolded, std::string &cut)
    : path_(folder / CHARGE_JOURNAL_FILE) {
    const std::string name = path_.string();
    cut.clear();
    std::error_code error;
    if (!std::filesystem::exists(path_, error)) make_empty_journal(path_, base_seq);
    fd_ = open(path_.c_str(), O_RDWR | O_CLOEXEC);
    if (fd_ < 0) throw std::runtime_error(fmt::format("{}: cannot open: {}", name, errno_text()));
    try {
        JournalContents found = read_open(fd_, name, after);
        if (found.whole_bytes < found.file_bytes) {
            cut = fmt::format("{}: cut {} byte(s) of a torn tail ({}) after sequence {}", name,
                              found.file_bytes - found.whole_bytes, found.tail_fault, found.last_seq);
            if (ftruncate(fd_, static_cast<off_t>(found.whole_bytes)) != 0 || fdatasync(fd_) != 0)
                throw std::runtime_error(fmt::format("{}: cannot cut the torn tail: {}", name, errno_text()));
        }
        end_ = found.whole_bytes;
        last_seq_ = found.last_seq;
        unfolded = std::move(found.rows);
    } catch (...) {
        close(fd_);
        throw;
    }
}

ChargeJournal::~ChargeJournal() {
    if (fd_ >= 0) close(fd_);
}

std::string ChargeJournal::append(std::span<const ChargeRow> rows) noexcept {
    if (rows.empty()) return {};
    std::lock_guard lock(mutex_);
    if (rows.front().seq != last_seq_ + 1)
        return fmt::format("{}: batch of sequence {} where {} is next", path_.string(), rows.front().seq,
                           last_seq_ + 1);
    const BatchHeader header = batch_header(rows);
    iovec parts[2] = {{const_cast<unsigned char *>(header.bytes), sizeof header.bytes},
                      {const_cast<ChargeRow *>(rows.data()), rows.size_bytes()}};
    const size_t total = sizeof header.bytes + rows.size_bytes();
    size_t done = 0;
    uint64_t at = end_;
    int part = 0;
    while (done < total) {
        const ssize_t n = pwritev(fd_, parts + part, 2 - part, static_cast<off_t>(at));
        if (n < 0) {
            if (errno == EINTR) continue;
            const std::string why = errno_text();
            if (ftruncate(fd_, static_cast<off_t>(end_)) != 0) {
                // The next batch is written at the same place, over what this one left.
            }
            return fmt::format("{}: cannot write: {}", path_.string(), why);
        }
        done += static_cast<size_t>(n);
        at += static_cast<uint64_t>(n);
        size_t left = static_cast<size_t>(n);
        while (part < 2 && left >= parts[part].iov_len) {
            left -= parts[part].iov_len;
            ++part;
        }
        if (part < 2) {
            parts[part].iov_base = static_cast<char *>(parts[part].iov_base) + left;
            parts[part].iov_len -= left;
        }
    }
    if (fdatasync(fd_) != 0) {
        const std::string why = errno_text();
        if (ftruncate(fd_, static_cast<off_t>(end_)) != 0) {
            // As above: the next batch goes over it.
        }
        return fmt::format("{}: cannot sync: {}", path_.string(), why);
    }
    end_ = at;
    last_seq_ = rows.back().seq;
    return {};
}

uint64_t ChargeJournal::last_seq() const {
    std::lock_guard lock(mutex_);
    return last_seq_;
}

uint64_t ChargeJournal::size_bytes() const {
    std::lock_guard lock(mutex_);
    return end_;
}

bool ChargeJournal::rotate(uint64_t folded, uint64_t min_bytes) {
    std::lock_guard lock(mutex_);
    if (folded < last_seq_ || end_ - CHARGE_JOURNAL_HEADER_SIZE <= min_bytes) return false;
    make_empty_journal(path_, last_seq_);
    const int fd = open(path_.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        throw std::runtime_error(fmt::format("{}: cannot open the new journal: {}", path_.string(), errno_text()));
    close(fd_);
    fd_ = fd;
    end_ = CHARGE_JOURNAL_HEADER_SIZE;
    return true;
}

}  // namespace bbshost
