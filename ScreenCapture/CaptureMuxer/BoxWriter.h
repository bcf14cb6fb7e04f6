#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

/// Appends big-endian fields and boxes to a buffer. A number is cut to the width of its field.
class BoxWriter {
public:
    /// Begins a box, and patches its size when it goes.
    class [[nodiscard]] Scope {
    public:
        Scope(BoxWriter& out, std::string_view type);
        Scope(BoxWriter& out, std::string_view type, int version, uint32_t flags);
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
        ~Scope();

    private:
        std::vector<uint8_t>& m_bytes;
        size_t m_start;
    };

    explicit BoxWriter(std::vector<uint8_t>& bytes) : m_bytes(bytes) {}

    /// With an empty `type`, the caller writes the type.
    Scope Box(std::string_view type) { return {*this, type}; }
    /// A box that begins with a version and flags.
    Scope FullBox(std::string_view type, int version = 0, uint32_t flags = 0) { return {*this, type, version, flags}; }

    BoxWriter& U8(uint64_t value) { return Number(value, 1); }
    BoxWriter& U16(uint64_t value) { return Number(value, 2); }
    BoxWriter& U24(uint64_t value) { return Number(value, 3); }
    BoxWriter& U32(uint64_t value) { return Number(value, 4); }
    BoxWriter& U64(uint64_t value) { return Number(value, 8); }
    /// A time or an offset, in the width that its box has chosen.
    BoxWriter& U32Or64(bool isWide, uint64_t value) { return Number(value, isWide ? 8 : 4); }

    BoxWriter& Bytes(std::span<const uint8_t> bytes);
    /// Without a length or a terminator.
    BoxWriter& Text(std::string_view text);
    BoxWriter& Zeros(size_t count);

private:
    BoxWriter& Number(uint64_t value, int width);

    std::vector<uint8_t>& m_bytes;
};
