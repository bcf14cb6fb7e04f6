#pragma once

#include <span>

#include "Interface/Companions.h"
#include "Platform/X11/XConnection.h"

namespace Platform {

/// Fetches pixels of the root window: into memory shared with the server, or by plain requests where that is refused.
class XImageBuffer {
public:
    /// For rectangles of up to `capacity` bytes. The server lets go of the memory when the connection closes.
    XImageBuffer(XConnection& connection, size_t capacity);
    XImageBuffer(const XImageBuffer&) = delete;
    XImageBuffer& operator=(const XImageBuffer&) = delete;
    ~XImageBuffer() { Unshare(); }

    /// Rows of 32-bit pixels without padding, valid until the next call. Null on failure.
    const uint8_t* Fetch(const IppiRect& rect);

private:
    void Share(size_t capacity);
    void Unshare();
    const uint8_t* FetchShared(const IppiRect& rect);
    const uint8_t* FetchPlain(const IppiRect& rect);

    XConnection& m_x;
    std::span<uint8_t> m_shared;
    uint32_t m_segment = 0;
    XPtr<xcb_get_image_reply_t> m_plain;
};

}  // namespace Platform
