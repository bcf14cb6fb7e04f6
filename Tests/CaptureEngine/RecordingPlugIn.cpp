/*
 * Registers simple encoders and a container with the app, and logs what the engine hands them.
 * Frames pass through Encoder::Take, wait in a queue and come out as packets, which the Container
 * functions add to m_file under m_lock. Those functions are static and find the log through
 * g_pPlugIn, which the constructor sets and the destructor clears. So one RecordingPlugIn may
 * exist at a time, and it has to outlive the recordings made with it.
 */
#include "Tests/CaptureEngine/RecordingPlugIn.h"

#include <gtest/gtest.h>

#include <deque>

#include "Common/Media/OwnedFrame.h"
#include "Interface/FourCC.h"

namespace {

RecordingPlugIn* g_pPlugIn = nullptr;

// For 32 by 16 this is row 8, column 16. Plane 0 must hold one byte of luma per pixel.
uint8_t MiddleLuma(const MEDIA_FRAME& picture) {
    return picture.planes[0][picture.height / 2 * picture.pitches[0] + picture.width / 2];
}

struct Encoder {
    static void* Open(uint32_t, const EncodeParam*) { return new Encoder; }
    static void Close(void* handle) { delete static_cast<Encoder*>(handle); }

    static int32_t Encode(void* handle, const MEDIA_FRAME* in, MEDIA_FRAME** out, int** packetSizes) {
        auto& self = *static_cast<Encoder*>(handle);
        // Sound passes a place for packet sizes and drains with a null frame. Video passes none
        // and drains with a frame of a special duration, which is not itself encoded.
        const bool drains = packetSizes ? !in : in && in->duration == kDrainDuration;
        if (in && !drains) self.Take(*in);
        // The third frame lets the first one out, while a draining call gives one packet each time
        // until the queue is empty. With nothing to give, the result is still 0 and *out is left
        // untouched.
        if (self.held.size() <= (drains ? 0U : 2U)) return 0;

        // The packet is kept in the encoder because *out points to it; it lasts until the next
        // packet or Close.
        self.packet = std::move(self.held.front());
        self.held.pop_front();
        *out = &self.packet;
        // The list is a count of 2 and then two equal halves, so 8 bytes give {2, 4, 4}.
        // WriteAudio checks that they add up.
        self.sizes[1] = self.sizes[2] = static_cast<int>(BytesOf(self.packet).size() / 2);
        if (packetSizes) *packetSizes = self.sizes;
        return 0;
    }

    static void GetVOSData(void*, uint8_t** data, int* size) {
        static uint8_t bytes[] = "vos";
        *data = bytes;
        *size = 3;
    }

    static void GetXPS(void*, uint8_t** data1, int* size1, uint8_t** data2, int* size2) {
        static uint8_t bytes[] = "ppssps";
        *data1 = bytes;
        *data2 = bytes + 3;
        *size1 = *size2 = 3;
    }

    void Take(const MEDIA_FRAME& frame) {
        if (frame.type == AV_STREAM_TYPE_AUDIO) {
            held.push_back(OwnedFrame::Audio(0, 0, 0));
            held.back().Assign(BytesOf(frame));
            held.back().pts = frame.pts;
        } else {
            // Only this one byte of the picture is kept. Its pts is not copied, so the engine has
            // to supply the times of video packets.
            const uint8_t luma[] = {MiddleLuma(frame)};
            held.push_back(OwnedFrame::Payload(AV_STREAM_TYPE_VIDEO, luma));
            held.back().flags = pictures++ % 2 == 0 ? kKeyFrame : 0;
        }
    }

    std::deque<OwnedFrame> held;
    OwnedFrame packet;
    int sizes[3] = {2};
    int pictures = 0;
};

constexpr EncoderItem kEncoders[] = {
    {FourCC("C264"), {}, Encoder::Open, Encoder::Encode, nullptr, Encoder::Close, nullptr, Encoder::GetXPS},
    {FourCC("AAC "), {}, Encoder::Open, Encoder::Encode, nullptr, Encoder::Close, Encoder::GetVOSData},
    {},
};

}  // namespace

struct RecordingPlugIn::Container {
    // Takes the lock itself, as its callers come without it.
    static void Note(std::string call) {
        const CSingleLock lock(g_pPlugIn->m_lock);
        g_pPlugIn->m_file.calls.push_back(std::move(call));
    }

    static void* Create(const wchar_t* path, const EncodeParam* param) {
        const CSingleLock lock(g_pPlugIn->m_lock);
        // Replaces the whole log before canCreate is looked at, so a refused file still shows its
        // path and parameters. The handle given out is the log's own address.
        g_pPlugIn->m_file = {path, *param};
        return g_pPlugIn->canCreate ? &g_pPlugIn->m_file : nullptr;
    }

    static int32_t WriteAudio(void* handle, const MEDIA_FRAME* frame, const int* sizes) {
        const CSingleLock lock(g_pPlugIn->m_lock);
        auto& file = *static_cast<File*>(handle);
        file.audioTimes.push_back(frame->pts);
        file.samples.insert(file.samples.end(), SamplesOf(*frame).begin(), SamplesOf(*frame).end());
        file.rawFrames += !sizes;
        EXPECT_TRUE(!sizes || (sizes[0] == 2 && sizes[1] + sizes[2] == frame->audio.size));
        return 0;
    }

    static int32_t WriteVideo(void* handle, const MEDIA_FRAME* frame) {
        const CSingleLock lock(g_pPlugIn->m_lock);
        auto& file = *static_cast<File*>(handle);
        const bool raw = frame->format == IMAGE_FORMAT_PLANES;
        file.videoTimes.push_back(frame->pts);
        file.videoFlags.push_back(frame->flags);
        // Planes are measured here, while an encoded packet already is the luma byte.
        file.lumas.push_back(raw ? MiddleLuma(*frame) : frame->data[0]);
        file.rawFrames += raw;
        return 0;
    }

    static int32_t Close(void*, intptr_t, intptr_t) {
        Note("close");
        return g_pPlugIn->closeResult;
    }

    static void SetVOSData(void*, const uint8_t* data, int size) { Note({data, data + size}); }

    static void SetXPS(void*, const uint8_t* data1, int size1, const uint8_t* data2, int size2) {
        Note(std::string(data1, data1 + size1) + " " + std::string(data2, data2 + size2));
    }
};

// The format entry points into the two codec arrays of this same object.
RecordingPlugIn::RecordingPlugIn()
    : m_videoCodecs{{FourCC("VTYV")}},
      m_audioCodecs{{FourCC("AAC ")}},
      m_formats{{.fourcc = FourCC("CMP4"),
                 .audioCodecs = m_audioCodecs,
                 .videoCodecs = m_videoCodecs,
                 .fnCreateFile = Container::Create,
                 .fnWriteAudio = Container::WriteAudio,
                 .fnWriteVideo = Container::WriteVideo,
                 .fnCloseFile = Container::Close,
                 .fnSetVOSData = Container::SetVOSData,
                 .fnSetXPS = Container::SetXPS}} {
    g_pPlugIn = this;
    m_app.AddPlugIn(kEncoders, m_formats);
}

RecordingPlugIn::~RecordingPlugIn() {
    g_pPlugIn = nullptr;
}

// Returns a copy made under the lock, so a test can poll it while the engine's threads are
// writing.
RecordingPlugIn::File RecordingPlugIn::Written() const {
    const CSingleLock lock(m_lock);
    return m_file;
}

void RecordingPlugIn::SetInline(bool isInline) {
    // Changes the arrays in place, and the registered format sees it through its pointers.
    m_videoCodecs[0].isInline = m_audioCodecs[0].isInline = isInline;
}
