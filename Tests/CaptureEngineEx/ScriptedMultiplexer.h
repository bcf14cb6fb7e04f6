#pragma once

#include <atomic>
#include <string>

#include "Common/Media/Encoded.h"
#include "Common/Media/OwnedFrame.h"
#include "Common/Media/StreamQueries.h"
#include "Common/Threading/Locks.h"
#include "Interface/Files.h"
#include "Interface/FourCC.h"
#include "Interface/Unknown.h"
#include "ScreenCapture/CaptureMuxer/CESStreamWriter.h"
#include "Tests/Support/Files.h"

/// A track that keeps what it is given, and that can say that its disk is behind, as the library's own do.
class ScriptedTrack final : public scombase::Component<ICaptureESStream, IESStreamPropertySetting, IPacketBacklog> {
public:
    std::atomic<bool> hasRoom = true;

    struct Packet {
        int64_t pts;
        int32_t duration;
        Bytes bytes;
    };

    _StreamEncodeSetting setting{};
    NLEScreenRecordingStreamType recordType = RECORD_TYPE_UNKNOWN;
    /// Read it after the recording.
    OwnedExtradata extradata;

    std::vector<Packet> Packets() const {
        const CSingleLock lock(m_lock);
        return m_packets;
    }
    /// The packets' stamps, in milliseconds.
    std::vector<double> Times() const {
        std::vector<double> times;
        for (const Packet& packet : Packets()) times.push_back(static_cast<double>(packet.pts) / kTicksPerMillisecond);
        return times;
    }

    HRESULT WriteFrame(const MEDIA_FRAME* frame, const int* /*packetSizes*/) override {
        const auto bytes = BytesOf(*frame);
        const CSingleLock lock(m_lock);
        m_packets.push_back({frame->pts, frame->duration, {bytes.begin(), bytes.end()}});
        return S_OK;
    }
    HRESULT SetExtradata(const _EncoderExtradata* source) override {
        extradata = OwnedExtradata(*source);
        return S_OK;
    }
    HRESULT GetExtradata(_EncoderExtradata** out) override { return Answer(out, &extradata); }
    HRESULT SetProperty(CaptureStreamPropertyEnum /*which*/, const _CaptureStreamProperty* property) override {
        recordType = property->recordType;
        return S_OK;
    }
    bool HasRoomForPictures() override { return hasRoom; }

private:
    mutable CCritical m_lock;
    std::vector<Packet> m_packets;
};

/// A host's own multiplexer, which writes no file.
class ScriptedMultiplexer final : public scombase::Component<ICaptureMultiplexer, ICaptureMultiplexerMetaSetting> {
public:
    HRESULT openResult = S_OK;
    HRESULT closeResult = S_OK;
    bool refusesTracks = false;

    std::vector<ComPtr<ScriptedTrack>> tracks;
    std::vector<std::string> metaData;  ///< "key=value", with "null" for a null text.
    std::atomic<int> opens = 0;
    std::atomic<int> closes = 0;

    HRESULT NewESStream(const _StreamEncodeSetting* setting, const _EncoderExtradata* /*extradata*/,
                        ICaptureESStream** out) override {
        if (refusesTracks) return E_FAIL;
        tracks.emplace_back(MakeComponent<ScriptedTrack>())->setting = *setting;
        return Answer(out, ComPtr(tracks.back()).Detach());
    }
    HRESULT GetFileFormat(uint32_t* fourcc) override { return Answer(fourcc, FourCC("SMP4")); }
    HRESULT Open() override {
        ++opens;
        return openResult;
    }
    HRESULT Close() override {
        ++closes;
        return closeResult;
    }
    HRESULT AddMetaData(const char* key, const char* value) override {
        metaData.push_back(std::string(key ? key : "null") + "=" + (value ? value : "null"));
        return S_OK;
    }
};
