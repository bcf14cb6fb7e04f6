#include "ScreenCapture/CaptureEngineEx/MouseRecord.h"

#include <algorithm>
#include <cstring>

namespace {

std::optional<MouseRecord::Header> HeaderOf(std::span<const uint8_t> record) {
    MouseRecord::Header header{};
    if (record.size() < sizeof header) return std::nullopt;
    std::memcpy(&header, record.data(), sizeof header);
    return header;
}

}  // namespace

void MouseRecord::Collect(std::span<const uint8_t> record) {
    if (!m_pending) m_pending = OwnedFrame::Payload(AV_STREAM_TYPE_DATA);
    m_pending->Assign(record);
    auto header = HeaderOf(record);
    if (!header) return;

    if (const auto rest = record.subspan(sizeof(Header)); header->shapeLength == rest.size()) {
        m_savedShapeInfo = header->shapeInfo;
        m_savedShape.assign(rest.begin(), rest.end());
    }
    if (header->event != 0) m_nHeldValue = header->event;

    header->event = m_nHeldValue;
    if (!m_savedShape.empty()) {
        header->shapeInfo = m_savedShapeInfo;
        header->shapeLength = static_cast<uint32_t>(m_savedShape.size());
        header->shapeLocation = reinterpret_cast<uintptr_t>(m_savedShape.data());
        m_pending->Resize(sizeof(Header) + m_savedShape.size());
        std::ranges::copy(m_savedShape, m_pending->data + sizeof(Header));
    }
    std::memcpy(m_pending->data, &*header, sizeof(Header));
}

void MouseRecord::MarkWritten() {
    const auto header = m_pending ? HeaderOf(BytesOf(*m_pending)) : std::nullopt;
    if (!header) return;

    const Header cleared{.hostData1 = header->hostData1, .hostData2 = header->hostData2};
    std::memcpy(m_pending->data, &cleared, sizeof cleared);
    m_savedShape.clear();
    m_nHeldValue = 0;
}
