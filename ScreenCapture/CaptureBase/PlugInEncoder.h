#pragma once

#include <memory>

#include "Common/Media/Encoded.h"
#include "Interface/PlugIns.h"

/// An open encoder of a plug-in, any of whose functions may be missing but fnInit and fnEncode. One that is not open
/// encodes nothing, and neither does one that has failed: it is called no more.
///
/// It checks what the plug-in gives, and logs the first packet of each kind that it refuses, once for its stream.
class PlugInEncoder {
public:
    enum OpenResult { kOpened, kNoEncoder, kCannotOpen };

    /// Closes the encoder held before.
    OpenResult Open(uint32_t fourcc, const EncodeParam& param);
    bool IsOpen() const { return m_handle != nullptr; }
    bool CanEncode() const { return IsOpen() && !m_bBroken; }

    /// Null, or a packet that is valid until the next call. A packet that lies about its size is refused.
    const MEDIA_FRAME* Encode(const MEDIA_FRAME* input, int** packetSizes = nullptr);
    /// Whether the last call's input is lost: it failed, or gave a packet that was refused or empty. Null without
    /// this means only that the encoder holds the packet back.
    bool HasLostLast() const { return m_bLostLast; }

    /// Whether this thread is in a call to a plug-in's encoder, which must not stop the recording that calls it.
    static bool IsCallingPlugIn();

    /// What fnGetXPS gives.
    OwnedExtradata ParameterSets() const;
    /// What fnGetVOSData gives.
    OwnedExtradata Configuration() const;
    /// The parameter sets if the encoder has a getter for them, else its configuration. Of no kind if incomplete.
    OwnedExtradata Extradata() const;

private:
    enum Fault : uint8_t { kFailed = 1, kBroken = 2, kEmpty = 4, kOversized = 8, kNoData = 16, kBadList = 32 };

    /// Null if the packet is to be refused.
    const MEDIA_FRAME* Check(const MEDIA_FRAME* packet, int** packetSizes);
    /// Whether this fault is the first of its kind.
    bool FirstTime(Fault fault);
    void Report(Fault fault, const wchar_t* what);

    uint32_t m_fourcc = 0;
    bool m_bBroken = false;
    bool m_bLostLast = false;
    uint8_t m_reported = 0;
    const EncoderItem* m_pItem = nullptr;
    std::unique_ptr<void, void (*)(void*)> m_handle{nullptr, nullptr};
};
