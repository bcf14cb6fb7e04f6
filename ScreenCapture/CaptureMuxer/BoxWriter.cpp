#include "ScreenCapture/CaptureMuxer/BoxWriter.h"

BoxWriter::Scope::Scope(BoxWriter& out, std::string_view type) : m_bytes(out.m_bytes), m_start(m_bytes.size()) {
    out.U32(0).Text(type);
}

BoxWriter::Scope::Scope(BoxWriter& out, std::string_view type, int version, uint32_t flags) : Scope(out, type) {
    out.U8(version).U24(flags);
}

BoxWriter::Scope::~Scope() {
    const size_t size = m_bytes.size() - m_start;
    for (int i = 0; i < 4; ++i) m_bytes[m_start + i] = static_cast<uint8_t>(size >> (24 - 8 * i));
}

BoxWriter& BoxWriter::Bytes(std::span<const uint8_t> bytes) {
    m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
    return *this;
}

BoxWriter& BoxWriter::Text(std::string_view text) {
    return Bytes({reinterpret_cast<const uint8_t*>(text.data()), text.size()});
}

BoxWriter& BoxWriter::Zeros(size_t count) {
    m_bytes.resize(m_bytes.size() + count);
    return *this;
}

BoxWriter& BoxWriter::Number(uint64_t value, int width) {
    while (width-- > 0) m_bytes.push_back(static_cast<uint8_t>(value >> 8 * width));
    return *this;
}
