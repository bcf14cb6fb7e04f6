/*
 * Remembers a format and a path, then builds a multiplexer set up with them. SetOutputFile comes
 * first; GetMultiplexer creates a new plugin on each call.
 */
#include "ScreenCapture/CaptureMuxer/CLocalFileMuxerMgr.h"

#include "Common/Text/Paths.h"
#include "Interface/Exports.h"
#include "Interface/FourCC.h"

HRESULT CLocalFileMuxerMgr::SetOutputFile(uint32_t fourcc, const wchar_t* path) {
    const auto accepted = AcceptPath(path);
    m_format = fourcc;
    // A refused path also replaces an earlier good one with an empty string, and the format is
    // kept either way.
    m_outputPath = accepted.value_or(L"");
    if (!accepted) ZRLogEx(L"Error: [CLocalFileMuxerMgr::SetOutputFile] The path is missing or too long");
    return accepted ? S_OK : E_FAIL;
}

HRESULT CLocalFileMuxerMgr::GetMultiplexer(ICaptureMultiplexer** out) {
    if (!out) return E_POINTER;
    ComPtr<ICaptureMuxerPlugin> plugin;
    // Only WAV goes to the libavformat writer; every other format, even an unknown one, goes to
    // the MP4 one.
    const auto create = m_format == FourCC("WAV ") ? CreateCaptureMuxerPlugin : CreateMP4CaptureMuxerPlugin;
    create(plugin.Put());

    // What the multiplexer refuses here shows when it is opened.
    plugin->SetOutputFormat(m_format);
    plugin->SetOutputFile(m_outputPath.c_str());
    // Comes after the format is set, because the libavformat plugin picks its container from it
    // here.
    plugin->ConfigSetting();
    *out = Query<ICaptureMultiplexer>(plugin).Detach();
    return S_OK;
}
