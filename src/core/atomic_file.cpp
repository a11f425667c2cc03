/*
 * Writes files by way of a temporary sibling and a rename, and reads regular files, whole or in
 * part. Reading starts at open_regular_file(), which refuses folders, devices and oversized files
 * and hands over a descriptor that the caller must close. Small files then pass through one
 * sequential loop into a string. Large ones can be read by read_file_buffer() in parallel parts
 * into anonymous pages owned by FileBytes; it falls back to the sequential read when the file's
 * size changed meanwhile.
 */
#include "core/atomic_file.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <new>
#include <random>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/i18n.hpp"
#include "core/parallel.hpp"

namespace zorvik {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const char* what, const fs::path& path, int err) {
    throw fs::filesystem_error(what, path, std::error_code(err, std::generic_category()));
}

std::string random_suffix() {
    // The shared counter varies the value between calls, and each thread has its own generator, so
    // no lock is needed. A name that still collides is caught by O_EXCL in write_file_atomic().
    static std::atomic<std::uint64_t> counter{0};
    thread_local std::mt19937_64 gen{std::random_device{}()};
    std::uint64_t v = gen() ^ (counter.fetch_add(1) * 0x9E3779B97F4A7C15ULL);
    // 64 bits make at most 16 hex digits, so to_chars() has room for every value and its error
    // code needs no check.
    char buf[17];
    auto res = std::to_chars(buf, buf + sizeof buf, v, 16);
    return std::string(buf, res.ptr);
}

bool write_all(int fd, std::string_view bytes) {
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    // write() may take fewer bytes than asked, so the loop advances by what was taken. On false,
    // errno still holds the reason for the caller.
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

void write_file_atomic(const fs::path& target, std::string_view bytes) {
    // The temporary file has to sit in the target's own folder, because a rename replaces a file
    // in one step only within one file system.
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    const std::string name = target.filename().string();

    fs::path temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = folder / ("." + name + ".tmp-" + random_suffix());
        // O_EXCL makes the open fail rather than reuse an existing file. Only that error (EEXIST)
        // leads to another name, for up to 100 attempts.
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) fail("cannot create temporary file", target, errno);
    }
    if (fd < 0) fail("cannot create temporary file", target, EEXIST);

    // Does not return, because fail() throws. The error number comes in by value, so close() and
    // unlink() cannot change it.
    auto discard = [&](const char* what, int err) {
        if (fd >= 0) ::close(fd);
        ::unlink(temp.c_str());
        fail(what, target, err);
    };
    if (!write_all(fd, bytes)) discard("cannot write file", errno);
    // The data must reach the disk before the rename; otherwise a crash could leave the target's
    // name on an empty or partial file.
    if (::fsync(fd) != 0) discard("cannot flush file", errno);
    int closed = ::close(fd);
    // Cleared before the check, so that discard() does not close the descriptor a second time: the
    // number may by then belong to a file of another thread.
    fd = -1;
    if (closed != 0) discard("cannot write file", errno);

    std::error_code ec;
    fs::rename(temp, target, ec);
    if (ec) discard("cannot replace file", ec.value());

    // Make the rename itself durable; a failure here does not undo a finished write.
    int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

int open_regular_file(const fs::path& path, std::uint64_t* size, std::uint64_t max_bytes) {
    // O_NONBLOCK lets the open of a pipe without a writer return at once, so the check below can
    // refuse it. Type and size are asked of the descriptor, not the path, so they describe the
    // very file that is read.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) fail("cannot read file", path, errno);
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int err = errno;
        ::close(fd);
        fail("cannot read file", path, err);
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        const char* key = S_ISDIR(st.st_mode) ? "err_file_is_folder" : "err_file_not_regular";
        throw FileReadError(tr_text(key, {{"path", path.string()}}));
    }
    const auto bytes = static_cast<std::uint64_t>(st.st_size);
    if (bytes > max_bytes) {
        ::close(fd);
        throw FileReadError(file_too_large_message(path, bytes));
    }
    // Reads of a regular file never wait anyway; clear the flag for the libraries handed the descriptor.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    if (size != nullptr) *size = bytes;
    return fd;
}

std::string file_too_large_message(const fs::path& path, std::uint64_t size) {
    // 1 << 30 bytes are one GiB: 3221225472 bytes show as "3.0 GiB".
    const double gib = static_cast<double>(size) / static_cast<double>(std::uint64_t{1} << 30);
    return tr_text("err_file_too_large", {{"path", path.string()}, {"size", fmt::format("{:.1f} GiB", gib)}});
}

namespace {

// Up to `limit` bytes of the descriptor into `out`; true when the end of the file was reached.
bool read_into(int fd, const fs::path& path, std::string& out, std::uint64_t limit) {
    char buf[65536];
    while (out.size() < limit) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof buf, limit - out.size()));
        ssize_t n = ::read(fd, buf, want);
        if (n < 0) {
            if (errno == EINTR) continue;
            // On an error the descriptor is closed here before the throw; after either return the
            // caller still has to close it.
            const int err = errno;
            ::close(fd);
            fail("cannot read file", path, err);
        }
        if (n == 0) return true;
        out.append(buf, static_cast<std::size_t>(n));
    }
    // The limit was reached without seeing the end, even if the file happens to stop exactly here.
    return false;
}

}  // namespace

std::string read_file_bytes(const fs::path& path) {
    std::uint64_t size = 0;
    const int fd = open_regular_file(path, &size);
    std::string out;
    out.reserve(static_cast<std::size_t>(size));
    // A file that grew after the check is still read no further than the limit allows.
    const bool ended = read_into(fd, path, out, MAX_READ_FILE_BYTES + 1);
    ::close(fd);
    // The limit passed above is one byte over the maximum, so a file of exactly
    // MAX_READ_FILE_BYTES still reaches its end and is accepted.
    if (!ended || out.size() > MAX_READ_FILE_BYTES) throw FileReadError(file_too_large_message(path, out.size()));
    return out;
}

namespace {

constexpr std::size_t READ_PART = std::size_t{8} << 20;

// One part per full 8 MiB, at least one and at most eight: 20 MiB give 2 parts, 100 MiB give 8.
std::size_t read_parts(std::size_t bytes) { return std::clamp<std::size_t>(bytes / READ_PART, 1, 8); }

}  // namespace

FileBytes::FileBytes(FileBytes&& other) noexcept
    : pages_(std::exchange(other.pages_, nullptr)), size_(std::exchange(other.size_, 0)), text_(std::move(other.text_)) {}

FileBytes& FileBytes::operator=(FileBytes&& other) noexcept {
    if (this != &other) {
        // The old contents move into `gone`, whose destructor unmaps them at the end of this
        // block.
        FileBytes gone(std::move(*this));
        pages_ = std::exchange(other.pages_, nullptr);
        size_ = std::exchange(other.size_, 0);
        text_ = std::move(other.text_);
    }
    return *this;
}

void FileBytes::release(const char* begin, const char* end) {
    if (pages_ == nullptr) return;
    begin = std::max<const char*>(begin, pages_);
    end = std::min<const char*>(end, pages_ + size_);
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    // The start is rounded up and the end down, so a page only partly inside the range keeps its
    // bytes. With 4096-byte pages, offsets 100 to 9000 give 4096 to 8192, one page; a range
    // without a whole page does nothing.
    const std::uintptr_t first = (reinterpret_cast<std::uintptr_t>(begin) + page - 1) / page * page;
    const std::uintptr_t last = reinterpret_cast<std::uintptr_t>(end) / page * page;
    if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
}

FileBytes::~FileBytes() {
    if (pages_ == nullptr) return;
    // Handing back the pages of a large file costs about as much as touching them: in parts at
    // once, before the mapping goes.
    const std::size_t parts = read_parts(size_);
    const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    try {
        run_parts(parts, [&](std::size_t k) {
            // madvise() needs a page-aligned start. Neighbouring parts compute the same rounded
            // boundary, so they meet without gap or overlap.
            const std::size_t begin = size_ * k / parts / page * page;
            const std::size_t end = k + 1 == parts ? size_ : size_ * (k + 1) / parts / page * page;
            if (end > begin) ::madvise(pages_ + begin, end - begin, MADV_DONTNEED);
        });
    } catch (...) {
        // No thread to spare: the unmapping below frees it all the same.
    }
    ::munmap(pages_, size_);
}

FileBytes read_file_buffer(const fs::path& path) {
    std::uint64_t size = 0;
    const int fd = open_regular_file(path, &size);
    // Below 16 MiB read_parts() would give a single part, so the sequential read serves; it opens
    // the file anew by its path.
    if (size < 2 * READ_PART) {
        ::close(fd);
        return FileBytes(read_file_bytes(path));
    }
    const auto bytes = static_cast<std::size_t>(size);
    void* const pages = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pages == MAP_FAILED) {
        ::close(fd);
        throw std::bad_alloc();
    }
    // Owned from here, so every way out below hands the pages back.
    FileBytes data(static_cast<char*>(pages), bytes);
    char* const buffer = static_cast<char*>(pages);
    const std::size_t parts = read_parts(bytes);
    // One slot per part, so the threads report without a lock. The flags are bytes because
    // vector<bool> would pack several into one shared word.
    std::vector<int> errors(parts, 0);
    std::vector<std::uint8_t> ended(parts, 0);
    run_parts(parts, [&](std::size_t k) {
        std::size_t at = bytes * k / parts;
        const std::size_t end = bytes * (k + 1) / parts;
        while (at < end) {
            // pread() takes its own offset, so the threads can share the descriptor without moving
            // a common file position.
            const ssize_t n = ::pread(fd, buffer + at, end - at, static_cast<off_t>(at));
            if (n < 0) {
                if (errno == EINTR) continue;
                errors[k] = errno;
                return;
            }
            if (n == 0) {
                // The file ended before this part was full, so it shrank after its size was taken.
                ended[k] = 1;
                return;
            }
            at += static_cast<std::size_t>(n);
        }
    });
    for (const int err : errors) {
        if (err != 0) {
            ::close(fd);
            fail("cannot read file", path, err);
        }
    }
    // A file that shrank or grew since the check is read again as one piece, as far as the
    // limit allows.
    char probe = 0;
    ssize_t more = 0;
    do {
        // Asks for one byte at the old end: 0 means the file still ends there, 1 that it grew. An
        // error also leads to the fresh read below.
        more = ::pread(fd, &probe, 1, static_cast<off_t>(bytes));
    } while (more < 0 && errno == EINTR);
    ::close(fd);
    if (more != 0 || std::find(ended.begin(), ended.end(), 1) != ended.end()) return FileBytes(read_file_bytes(path));
    return data;
}

std::string read_file_prefix(const fs::path& path, std::size_t max_bytes, bool* complete) {
    // UINT64_MAX lifts the size limit, since only the prefix is held in memory.
    const int fd = open_regular_file(path, nullptr, UINT64_MAX);
    std::string out;
    // One byte more tells whether anything follows.
    bool ended = read_into(fd, path, out, std::uint64_t{max_bytes} + 1);
    ::close(fd);
    // With max_bytes 10, a 10-byte file ends within the 11 bytes allowed and counts as complete;
    // an 11-byte file is cut back to 10 and does not.
    if (out.size() > max_bytes) {
        out.resize(max_bytes);
        ended = false;
    }
    if (complete != nullptr) *complete = ended;
    return out;
}

}  // namespace zorvik
