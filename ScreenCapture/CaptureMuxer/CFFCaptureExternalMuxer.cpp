#include "ScreenCapture/CaptureMuxer/CFFCaptureExternalMuxer.h"

CFFCaptureExternalMuxer::~CFFCaptureExternalMuxer() {
    static_cast<void>(Stop());
}

bool CFFCaptureExternalMuxer::Start() {
    m_file = File(m_path, File::kCreate);
    if (!m_file) return false;
    m_pBlock = std::make_unique<SideDataWriter>(m_out, SideDataWriter::kPlain, m_tables);
    m_out.Flush();
    return m_writer.Start(*this);
}

bool CFFCaptureExternalMuxer::Stop() {
    const bool isWritten = m_writer.Finish();
    if (const auto block = std::move(m_pBlock)) block->Finish();
    return isWritten && !m_out.HasFailed();
}

bool CFFCaptureExternalMuxer::WritePacket(Packet packet) {
    if (m_out.HasFailed()) return false;
    m_pBlock->Add(packet.streamId, packet.pts, packet.bytes);
    return true;
}
