#pragma once

#include <memory>

#include "Common/Media/Encoded.h"
#include "Interface/PlugIns.h"

/// An open encoder of a plug-in, any of whose functions may be missing. One that is not open encodes nothing.
class PlugInEncoder {
public:
    enum OpenResult { kOpened, kNoEncoder, kCannotOpen };

    /// Closes the encoder held before.
    OpenResult Open(uint32_t fourcc, const EncodeParam& param);
    bool IsOpen() const { return m_handle != nullptr; }
    bool CanEncode() const { return IsOpen() && m_pItem->fnEncode; }

    /// Null, or a packet that is valid until the next call.
    const MEDIA_FRAME* Encode(const MEDIA_FRAME* input, int** packetSizes = nullptr);

    /// What fnGetXPS gives.
    OwnedExtradata ParameterSets() const;
    /// What fnGetVOSData gives.
    OwnedExtradata Configuration() const;
    /// The parameter sets if the encoder has a getter for them, else its configuration. Of no kind if incomplete.
    OwnedExtradata Extradata() const;

private:
    const EncoderItem* m_pItem = nullptr;
    std::unique_ptr<void, void (*)(void*)> m_handle{nullptr, nullptr};
};
