/*
 * Writes side-data records to a file of their own through a queue and a writer thread. ClaimFile
 * may first take hold of an existing file without changing it; Start then empties or creates the
 * file and starts the thread, which brings each queued record to WritePacket. Stop ends the thread
 * before it completes the block, and the destructor calls it too.
 */
#include "ScreenCapture/CaptureMuxer/CFFCaptureExternalMuxer.h"

#include "Interface/Companions.h"

CFFCaptureExternalMuxer::~CFFCaptureExternalMuxer() {
    static_cast<void>(Stop());
}

namespace {

/// Only an empty file, or one of ours, may be replaced: a user's notes may well be called "talk.exf".
bool IsReplaceable(const File& file) {
    uint32_t magic = 0;
    return file.Size() == 0 ||
           (file.ReadAt(0, {reinterpret_cast<uint8_t*>(&magic), sizeof magic}) && magic == kSideDataMagic);
}

}  // namespace

CFFCaptureExternalMuxer::Claim CFFCaptureExternalMuxer::ClaimFile() {
    if (!File::Exists(m_path)) return kFree;
    bool isBusy = false;
    m_file = File::Hold(m_path, File::kUpdate, isBusy, File::kDerivedPath);
    if (isBusy) return kBusy;
    if (m_file && !IsReplaceable(m_file)) {
        // Lets go of the foreign file at once, so that this object does not block its owner.
        m_file = File();
        return kForeign;
    }
    return kFree;  // What cannot be opened now is not made at Start either.
}

bool CFFCaptureExternalMuxer::Start() {
    bool isBusy = false;
    if (!m_file) m_file = File::Hold(m_path, File::kOpenOrCreate, isBusy, File::kDerivedPath);
    // Checked again because the file may be one that ClaimFile never held. Truncate comes last, so
    // a foreign file keeps its contents.
    if (!m_file || !IsReplaceable(m_file) || !m_file.Truncate(0)) {
        ZRLogEx(L"Error: [CFFCaptureExternalMuxer::Start] open Failed File:%ls", m_path.c_str());
        return false;
    }
    // Must exist before the thread starts, because WritePacket uses it without a check.
    m_pBlock = std::make_unique<SideDataWriter>(m_out, SideDataWriter::kPlain, m_tables);
    m_out.Flush();
    if (m_writer.Start(*this)) return true;

    ZRLogEx(L"Error: [CFFCaptureExternalMuxer::Start] no writer thread can be started File:%ls", m_path.c_str());
    m_pBlock.reset();
    File::Delete(m_path);  // Still held, and empty.
    m_file = File();
    return false;
}

bool CFFCaptureExternalMuxer::Stop() {
    const bool isWritten = m_writer.Finish() == S_OK;
    // The move leaves m_pBlock null, so a second Stop, such as the destructor's, does not finish
    // the block twice.
    if (const auto block = std::move(m_pBlock)) block->Finish();
    return isWritten && !m_out.HasFailed();
}

bool CFFCaptureExternalMuxer::WritePacket(const Packet& packet) {
    if (m_out.HasFailed()) return false;
    m_pBlock->Add(packet.streamId, packet.pts, packet.bytes);
    return true;
}
