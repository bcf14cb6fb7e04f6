#pragma once

#include <string>

#include "Interface/Files.h"
#include "Interface/Unknown.h"

/// Chooses and sets up the multiplexer for a container. For one thread at a time.
class CLocalFileMuxerMgr final : public scombase::Component<ILocalFileMuxerMgr> {
public:
    HRESULT Init() override { return S_OK; }
    HRESULT AddStreamSetting(const _StreamEncodeSetting*) override { return S_OK; }
    HRESULT SetOutputFile(uint32_t fourcc, const wchar_t* path) override;
    HRESULT GetMultiplexer(ICaptureMultiplexer** out) override;

private:
    uint32_t m_format = 0;
    std::wstring m_outputPath;
};
