// The file beside a recording from which its movie box can be made again. Docs/FileFormats.md has its layout.
#pragma once

#include <array>

#include "Common/Files/File.h"
#include "Common/Text/Paths.h"
#include "ScreenCapture/CaptureMuxer/CESStreamWriter.h"
#include "ScreenCapture/CaptureMuxer/SampleTable.h"

inline constexpr std::wstring_view kRecoveryExtension = L".midx";
inline constexpr std::wstring_view kRenewalExtension = L".new";
static_assert(kRecoveryExtension.size() + kRenewalExtension.size() <= kMaxSuffixBytes);

inline std::wstring RecoveryPath(std::wstring recordingPath) {
    return recordingPath.append(kRecoveryExtension);
}

/// Where a new index is made before it replaces the old. One that is left there was never finished.
inline std::wstring RenewalPath(const std::wstring& recordingPath) {
    return RecoveryPath(recordingPath).append(kRenewalExtension);
}

/// Removes the new index that a process which died while making it left behind, if there is one.
inline void RemoveUnfinishedIndex(const std::wstring& recordingPath) {
    if (const std::wstring path = RenewalPath(recordingPath); File::Exists(path)) File::Delete(path);
}

/// The text with which an index begins.
using RecoveryVersion = std::array<char, 16>;
inline constexpr RecoveryVersion kRecoveryVersion{'m', 'p', '4', '.', 'd', 'u', 'm', 'p',
                                                  '.', '0', '.', '0', '.', '0', '.', '1'};

struct RecoveryRecord {
    int32_t streamIndex;
    std::array<uint8_t, sizeof(_MOVIentry)> entry;  ///< As bytes, because it is not aligned.
};
static_assert(sizeof(RecoveryRecord) == 44);

/// Writes the index of a recording whose streams are `tracks`, which must outlive it. For one thread at a time.
class RecoveryIndexWriter {
public:
    /// Writes the header into `file`, which its writer holds and which must be empty.

    RecoveryIndexWriter(std::wstring recordingPath, File file, std::span<const ComPtr<CESStreamWriter>> tracks);

    /// Holds the record back until Flush(), so that it can follow its sample to the disk.
    void Add(int streamIndex, const _MOVIentry& entry);
    /// False if any write has failed. Nothing more is written then.
    bool Flush();

private:
    void WriteDumpFileHeader(FileWriter& out);
    void RenewHeader();

    const std::wstring m_recordingPath;
    const std::span<const ComPtr<CESStreamWriter>> m_tracks;
    /// Those that the header describes without a decoder configuration.
    std::vector<const CESStreamWriter*> m_unconfigured;

    File m_file;
    int64_t m_headerBytes = 0;
    int64_t m_recordBytes = 0;
    std::vector<RecoveryRecord> m_pending;
    bool m_bFailed = false;
};
