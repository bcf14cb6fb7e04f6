#pragma once

#include <functional>

#include "Tests/Support/Files.h"

/// While it lives, the multiplexer's every change to a file is put to `allow` first, one at a time, on the thread that
/// makes it. One that is refused fails as on a full disk. It must outlive the multiplexers that it watches.
class DiskSpy {
public:
    enum Kind { kWrite, kSync, kTruncate, kDelete };

    struct Change {
        Kind kind;
        fs::path file;
        int64_t offset = 0;
        size_t size = 0;
    };

    /// A longer write than `maxWriteBytes` is done in pieces, each a change of its own.
    explicit DiskSpy(std::function<bool(const Change&)> allow, size_t maxWriteBytes = SIZE_MAX);
    DiskSpy(const DiskSpy&) = delete;
    DiskSpy& operator=(const DiskSpy&) = delete;
    ~DiskSpy();
};
