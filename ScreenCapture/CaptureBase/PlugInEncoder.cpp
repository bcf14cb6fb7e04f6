#include "ScreenCapture/CaptureBase/PlugInEncoder.h"

#include "Interface/Exports.h"

namespace {

void LeaveOpen(void*) {}

}  // namespace

PlugInEncoder::OpenResult PlugInEncoder::Open(uint32_t fourcc, const EncodeParam& param) {
    m_handle.reset();
    m_pItem = FindEncoderInfo(nullptr, fourcc);
    if (!m_pItem) return kNoEncoder;
    if (!m_pItem->fnInit) return kCannotOpen;
    m_handle = {m_pItem->fnInit(fourcc, &param), m_pItem->fnClose ? m_pItem->fnClose : LeaveOpen};
    return IsOpen() ? kOpened : kCannotOpen;
}

const MEDIA_FRAME* PlugInEncoder::Encode(const MEDIA_FRAME* input, int** packetSizes) {
    MEDIA_FRAME* packet = nullptr;
    if (packetSizes) *packetSizes = nullptr;
    if (CanEncode()) m_pItem->fnEncode(m_handle.get(), input, &packet, packetSizes);
    return packet;
}

OwnedExtradata PlugInEncoder::ParameterSets() const {
    if (!IsOpen() || !m_pItem->fnGetXPS) return {};
    _EncoderExtradata lent{EXTRADATA_TWO_BUFFERS};
    m_pItem->fnGetXPS(m_handle.get(), &lent.data1, &lent.size1, &lent.data2, &lent.size2);
    return OwnedExtradata(lent);
}

OwnedExtradata PlugInEncoder::Configuration() const {
    if (!IsOpen() || !m_pItem->fnGetVOSData) return {};
    _EncoderExtradata lent{EXTRADATA_ONE_BUFFER};
    m_pItem->fnGetVOSData(m_handle.get(), &lent.data1, &lent.size1);
    return OwnedExtradata(lent);
}

OwnedExtradata PlugInEncoder::Extradata() const {
    const bool twoParts = IsOpen() && m_pItem->fnGetXPS;
    OwnedExtradata found = twoParts ? ParameterSets() : Configuration();
    if (twoParts ? !found.HasParameterSets() : found.First().empty()) return {};
    return found;
}
