/*
 * Copies a rectangle of the root window to where the caller can read it, by one of two routes. The
 * constructor sets up shared memory if the server offers it, and Fetch tries that first. An error
 * other than a mismatch unmaps the memory, so this call and all later ones go through plain
 * requests. A null without an error is returned as it is, with no second try.
 */
#include "Platform/X11/XImageBuffer.h"

#include <sys/mman.h>
#include <unistd.h>
#include <xcb/shm.h>

#include "Common/Media/OwnedFrame.h"

namespace Platform {
namespace {

constexpr uint32_t kAllPlanes = ~0U;

}  // namespace

XImageBuffer::XImageBuffer(XConnection& connection, size_t capacity) : m_x(connection) {
    if (m_x.Offers().sharedMemory) Share(capacity);
}

void XImageBuffer::Share(size_t capacity) {
    const int file = memfd_create("screen", MFD_CLOEXEC);
    if (file < 0) return;
    // A new memory file has no bytes, and reading a mapping past the end of its file raises
    // SIGBUS.
    const bool isSized = ftruncate(file, static_cast<off_t>(capacity)) == 0;
    void* const memory = isSized ? mmap(nullptr, capacity, PROT_READ, MAP_SHARED, file, 0) : MAP_FAILED;
    if (memory == MAP_FAILED) {
        close(file);
        return;
    }
    m_shared = {static_cast<uint8_t*>(memory), capacity};
    m_segment = xcb_generate_id(m_x.Get());
    // The server writes the pixels, so it attaches for writing although this process maps the
    // memory read-only. The result is not awaited: a refusal shows in the first Fetch.
    xcb_shm_attach_fd(m_x.Get(), m_segment, file, /*read_only=*/0);  // XCB closes the file.
}

// Clearing the span sends Fetch the plain way and lets the destructor call this again without
// harm.
void XImageBuffer::Unshare() {
    if (!m_shared.empty()) munmap(m_shared.data(), m_shared.size());
    m_shared = {};
}

const uint8_t* XImageBuffer::Fetch(const IppiRect& rect) {
    if (!m_shared.empty()) {
        const uint8_t* pixels = FetchShared(rect);
        // A mismatch is about the rectangle. Any other error means that the server did not take the memory.
        if (m_x.LastError() == 0 || m_x.LastError() == XCB_MATCH) return pixels;
        Unshare();
    }
    return FetchPlain(rect);
}

const uint8_t* XImageBuffer::FetchShared(const IppiRect& rect) {
    const auto request = xcb_shm_get_image(m_x.Get(), m_x.Screen().root, rect.x, rect.y, rect.width, rect.height,
                                           kAllPlanes, XCB_IMAGE_FORMAT_Z_PIXMAP, m_segment, 0);
    return m_x.Await<xcb_shm_get_image_reply_t>(request) ? m_shared.data() : nullptr;
}

const uint8_t* XImageBuffer::FetchPlain(const IppiRect& rect) {
    // Frees the last picture before the next one arrives, so two are never held at once.
    m_plain.reset();
    m_plain = m_x.Await<xcb_get_image_reply_t>(xcb_get_image(m_x.Get(), XCB_IMAGE_FORMAT_Z_PIXMAP, m_x.Screen().root,
                                                             rect.x, rect.y, rect.width, rect.height, kAllPlanes));
    // A short reply would be read past its end: 100 by 50 pixels need 20000 bytes.
    if (!m_plain || xcb_get_image_data_length(m_plain.get()) < rect.width * rect.height * kBytesPerPixel)
        return nullptr;
    return xcb_get_image_data(m_plain.get());
}

}  // namespace Platform
