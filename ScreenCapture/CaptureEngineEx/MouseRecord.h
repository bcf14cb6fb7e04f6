#pragma once

#include <array>
#include <optional>

#include "Common/Media/OwnedFrame.h"

/// The mouse's state for the next picture. It is the latest record, except that a cursor shape or an event from an
/// earlier one is carried along until it has been written once. A record too short for a header passes unchanged.
class MouseRecord {
public:
    /// What a record begins with. The shape's bytes follow it, if it has `shapeLength` more.
#pragma pack(push, 4)
    struct Header {
        std::array<uint8_t, 8> hostData1;
        uint32_t event;  ///< 0 for none.
        std::array<uint8_t, 4> hostData2;
        std::array<uint8_t, 16> shapeInfo;
        uint32_t shapeLength;
        uint64_t shapeLocation;
    };
#pragma pack(pop)
    static_assert(sizeof(Header) == 44 && offsetof(Header, shapeLength) == 32);

    void Collect(std::span<const uint8_t> record);
    /// Null before the first record.
    MEDIA_FRAME* Pending() {
        return m_pending ? &*m_pending : nullptr;
    }
    /// Takes the shape and the event out, so that the rest can be written again.
    void MarkWritten();

private:
    std::optional<OwnedFrame> m_pending;
    std::array<uint8_t, 16> m_savedShapeInfo{};
    std::vector<uint8_t> m_savedShape;
    uint32_t m_nHeldValue = 0;
};
