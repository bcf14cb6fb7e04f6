/*
 * Writes one track's packets into the recording and notes where each lies, so that the track can
 * be described when the file is finished. SetExtradata supplies the decoder configuration,
 * FlushPacket adds samples, and Describe gathers both.
 */
#include "ScreenCapture/CaptureMuxer/CMP4ESStreamWriter.h"

#include "ScreenCapture/CaptureMuxer/AnnexB.h"

HRESULT CMP4ESStreamWriter::SetExtradata(const _EncoderExtradata* extradata) {
    // Covers both copies, so Describe never sees one without the other. Here and there this lock
    // is taken before the base class's own.
    const CSingleLock lock(m_avcLock);
    const HRESULT result = CESStreamWriter::SetExtradata(extradata);
    // The first non-empty H.264 configuration stays; later ones change only the base class's copy.
    if (result == S_OK && m_bH264 && m_avcConfiguration.empty()) {
        const auto copy = Extradata();
        m_avcConfiguration = CreateAVCExtraData(copy->Second(), copy->First());
    }
    return result;
}

_MOVIentry CMP4ESStreamWriter::FlushPacket(const Packet& packet, FileWriter& out) {
    const std::span<const uint8_t> bytes =
        m_bH264 ? ConvertAnnexbToAVC(packet.bytes, m_conversionBuffer) : std::span(packet.bytes);
    const auto inTimescale = [&](int64_t ticks) {
        return av_rescale_q(ticks, kTickTimeBase, {1, Track::TimescaleOf(Setting())});
    };
    const int64_t dts = inTimescale(packet.dts);
    // The position is read before the write below, so it marks the sample's first byte.
    const _MOVIentry sample{.pos = static_cast<uint64_t>(out.Position()),
                            .dts = dts,
                            .size = static_cast<uint32_t>(bytes.size()),
                            .cts = static_cast<int32_t>(TimeBetween(dts, inTimescale(packet.pts))),
                            .flags = packet.flags & kKeyFrame};
    out.Write(bytes);
    return m_samples.Add(sample, static_cast<int32_t>(inTimescale(packet.duration)));
}

Track CMP4ESStreamWriter::Describe() const {
    const CSingleLock lock(m_avcLock);
    // Stream 0 becomes track 1. The lock does not cover m_samples, so the writer thread must have
    // ended.
    Track track{static_cast<uint32_t>(StreamId() + 1), Setting(), m_samples, m_avcConfiguration};
    if (const auto extradata = Extradata(); extradata && extradata->kind == EXTRADATA_ONE_BUFFER) {
        track.decoderConfiguration.assign(extradata->First().begin(), extradata->First().end());
    }
    return track;
}
