/*
 * Looks up an encoder in a plug-in's table, opens it, feeds it frames and vets what it gives back.
 * Open resets all state of the encoder before, so each stream starts with no faults on record.
 * Encode calls the plug-in through Guarded and passes the result to Check, which refuses packets
 * whose size, data or packet list do not add up. A failure other than E_TRY_AGAIN marks the
 * encoder as broken, and CanEncode then keeps Encode away from it until the next Open.
 */
#include "ScreenCapture/CaptureBase/PlugInEncoder.h"

#include <algorithm>

#include "Common/Text/Utf8.h"
#include "Common/Threading/Guarded.h"
#include "Interface/Companions.h"
#include "Interface/Exports.h"

namespace {

// The deleter for an entry without fnClose. The unique_ptr calls its deleter for every handle that
// is not null, so a null function there would crash.
void LeaveOpen(void*) {}

// One flag per thread, so a call on one thread does not make IsCallingPlugIn true on another.
thread_local bool t_bCallingPlugIn = false;

}  // namespace

PlugInEncoder::OpenResult PlugInEncoder::Open(uint32_t fourcc, const EncodeParam& param) {
    m_handle.reset();
    m_fourcc = fourcc;
    m_bBroken = m_bLostLast = false;
    m_reported = 0;
    m_pItem = FindEncoderInfo(nullptr, fourcc);
    if (!m_pItem) return kNoEncoder;
    if (!m_pItem->fnInit || !m_pItem->fnEncode) {
        // Such an entry could open, and then record nothing.
        ZRLogEx(L"[PlugInEncoder] Error: the \"%ls\" entry lacks %s", FourCCText(fourcc).c_str(),
                m_pItem->fnInit ? "fnEncode" : "fnInit");
        return kCannotOpen;
    }
    // The deleter travels with the handle. If fnInit gives null, the deleter is never called and
    // IsOpen stays false.
    m_handle = {m_pItem->fnInit(fourcc, &param), m_pItem->fnClose ? m_pItem->fnClose : LeaveOpen};
    return IsOpen() ? kOpened : kCannotOpen;
}

const MEDIA_FRAME* PlugInEncoder::Encode(const MEDIA_FRAME* input, int** packetSizes) {
    MEDIA_FRAME* packet = nullptr;
    int* sizes = nullptr;
    if (packetSizes) *packetSizes = nullptr;
    m_bLostLast = false;
    if (!CanEncode()) return nullptr;

    // Stays a failure if an exception ends the call before the assignment, and so marks the
    // encoder as broken.
    int32_t result = E_FAIL;
    // A plug-in built with our compiler might let an exception out, which would end the host.
    Guarded("fnEncode", [&] {
        t_bCallingPlugIn = true;
        result = m_pItem->fnEncode(m_handle.get(), input, &packet, packetSizes ? &sizes : nullptr);
    });
    // Reset outside the lambda, because an exception would skip a reset at its end.
    t_bCallingPlugIn = false;
    if (Failed(result)) {
        m_bLostLast = true;
        // A failed encoder may be in any state: x264 that could not allocate crashes at its next picture.
        m_bBroken = result != E_TRY_AGAIN;
        if (FirstTime(m_bBroken ? kBroken : kFailed)) {
            ZRLogEx(L"[PlugInEncoder] Error: the \"%ls\" encoder failed (0x%08x)%ls", FourCCText(m_fourcc).c_str(),
                    result, m_bBroken ? L", and is called no more" : L"; it is asked again with the next frame");
        }
        return nullptr;
    }
    const MEDIA_FRAME* checked = Check(packet, &sizes);
    if (packetSizes) *packetSizes = checked ? sizes : nullptr;
    m_bLostLast = packet && !checked;
    return checked;
}

const MEDIA_FRAME* PlugInEncoder::Check(const MEDIA_FRAME* packet, int** packetSizes) {
    if (!packet) return nullptr;
    const bool isAudio = packet->type == AV_STREAM_TYPE_AUDIO;
    const uint8_t* data = isAudio ? packet->audio.data : packet->data;
    const int32_t size = isAudio ? packet->audio.size : packet->size;
    const int32_t capacity = isAudio ? packet->audio.capacity : packet->capacity;
    // A capacity of 0 counts as not stated: 500 bytes pass with capacity 0, but are refused with
    // capacity 400.
    if (size < 0 || (capacity != 0 && size > capacity)) {
        Report(kOversized, L"gave a packet larger than its buffer");
        return nullptr;
    }
    if (!data && size > 0) {
        Report(kNoData, L"gave a packet without data");
        return nullptr;
    }
    if (size == 0) {
        Report(kEmpty, L"gave an empty packet");
        return nullptr;
    }
    // The first number is the count and the sizes follow it. For a frame of 100 bytes, {2, 60, 40}
    // fits, while {2, 60, 50} lists 110 and is refused.
    const int* sizes = *packetSizes;
    if (!sizes) return packet;
    // No list can name more packets than there are bytes, nor packets beyond the bytes.
    int64_t listed = 0;
    bool hasEmpty = false;
    // The count is tested before any entry is read, so a bad one reads nothing beyond itself.
    // Negative sizes add 0, so they cannot hide an excess elsewhere in the list.
    for (int i = 0; sizes[0] >= 0 && sizes[0] <= size && i < sizes[0]; ++i) {
        listed += std::max(sizes[1 + i], 0);
        hasEmpty |= sizes[1 + i] <= 0;
    }
    if (sizes[0] < 0 || sizes[0] > size || listed > size) {
        Report(kBadList, L"gave a packet list that does not fit its frame");
        return nullptr;
    }
    // An empty entry in a list that fits is only logged; the frame still goes out.
    if (hasEmpty) Report(kEmpty, L"gave an empty packet");
    return packet;
}

bool PlugInEncoder::FirstTime(Fault fault) {
    const bool isFirst = (m_reported & fault) == 0;
    m_reported |= fault;
    return isFirst;
}

void PlugInEncoder::Report(Fault fault, const wchar_t* what) {
    if (!FirstTime(fault)) return;
    ZRLogEx(L"[PlugInEncoder] Error: the \"%ls\" encoder %ls, which is left out; this is logged once for its stream",
            FourCCText(m_fourcc).c_str(), what);
}

bool PlugInEncoder::IsCallingPlugIn() {
    return t_bCallingPlugIn;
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
    // A getter for parameter sets decides the matter: if its sets are incomplete, fnGetVOSData is
    // not tried instead.
    const bool twoParts = IsOpen() && m_pItem->fnGetXPS;
    OwnedExtradata found = twoParts ? ParameterSets() : Configuration();
    if (twoParts ? !found.HasParameterSets() : found.First().empty()) return {};
    return found;
}
