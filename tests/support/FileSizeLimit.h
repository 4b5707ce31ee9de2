#pragma once

#include <sys/resource.h>

// A disk that is full after the given number of bytes, for the lifetime of
// the object: every write of this process past that size of a file fails
// with "File too large", as a write to a full filesystem fails with "No space
// left on device". Existing files can still be read and renamed.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    bool active() const { return m_active; }

private:
    struct rlimit m_previous {};
    bool m_active = false;
};
