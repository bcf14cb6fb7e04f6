#pragma once

#include <vector>

#include "Interface/Unknown.h"

/// Reads Dll_Info_Config.xml, whose comments explain its form.
class CXMLRead final : public scombase::Component<IXMLReadLodaDLL> {
public:
    HRESULT LoadFile(const wchar_t* path, DllInfoKind kind) override;
    HRESULT CloseFile() override;
    HRESULT Reserved5() override { return E_FAIL; }
    HRESULT Reserved6() override { return E_FAIL; }
    const DllInfoRow* GetDllInfoList(uint32_t fourcc, int32_t* count) override;
    const DllInfoRow* GetDllInfo(uint32_t fourcc, int32_t* reserved) override;

private:
    std::vector<DllInfoRow> m_rows;  ///< By FourCC; those of one FourCC in the file's order.
};
