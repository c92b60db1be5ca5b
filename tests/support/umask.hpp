#pragma once

// The process's umask set for one test and put back after it: files and
// folders the program makes must have their modes whatever umask it was
// started with, 000 included.

#include <sys/stat.h>

namespace tarnwick::testing {

class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask) : m_old(::umask(mask)) {}
    ~ScopedUmask() { ::umask(m_old); }
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

private:
    mode_t m_old;
};

// The permission bits of path (not following a link).
inline mode_t mode_of(const char* path) {
    struct stat st {};
    if (::lstat(path, &st) != 0) return 07777;
    return st.st_mode & 07777;
}

}  // namespace tarnwick::testing
