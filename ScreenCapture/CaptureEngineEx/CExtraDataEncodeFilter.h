#pragma once

#include "ScreenCapture/CaptureEngineEx/CCaptureBase.h"

/// Records a stream of keyboard or marker records: each is stamped as it comes and written unchanged.
class CExtraDataEncodeFilter final : public CaptureEngineEx::CCaptureBase {
public:
    explicit CExtraDataEncodeFilter(std::shared_ptr<Timeline> timeline)
        : CCaptureBase("sc-data-track", std::move(timeline)) {}
    ~CExtraDataEncodeFilter() override { EndThread(); }

    /// The codec also gives the track its record type.
    HRESULT SetEncodeSetting(const _StreamEncodeSetting* setting) override;

private:
    void Record() override;
    HRESULT TakeRecord();
    void WriteRecord(MEDIA_FRAME record);
};
