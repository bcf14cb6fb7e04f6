#pragma once

#include "Interface/Files.h"
#include "Interface/Unknown.h"
#include "ScreenCapture/CaptureMuxer/MovieBox.h"

namespace CaptureMetaData {

/// Reads the key/value pairs of a recording. For one thread at a time.
class CaptureMetaDataGet final : public scombase::Component<ICaptureMetaDataGet> {
public:
    HRESULT InitWidthPath(const wchar_t* path) override;
    int32_t GetMetaDataCount() override { return static_cast<int32_t>(m_pairs.size()); }
    HRESULT GetMetaData(int index, const char** key, const char** value) override;

private:
    std::vector<CaptureMetaValue_> m_pairs;
};

}  // namespace CaptureMetaData
