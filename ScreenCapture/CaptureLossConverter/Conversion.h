#pragma once

#include <bitset>
#include <optional>

#include "Common/Media/OutputFile.h"
#include "Interface/Messages.h"
#include "ScreenCapture/CaptureMuxer/SideData.h"

/// What the host asked for.
struct ConversionSettings {
    static constexpr int kSelectable = 1024;

    bool IsSelected(int index) const { return index >= 0 && index < kSelectable && selected[index]; }

    std::wstring inputPath;
    std::wstring outputPath;
    std::bitset<kSelectable> selected;  ///< The input's streams by their index, and data streams by their id.
    bool noSideData = false;
};

/// The copying of one file: Begin, CopyPacket for as long as wanted, Finish.
class Conversion {
public:
    explicit Conversion(ConversionSettings settings) : m_settings(std::move(settings)) {}

    /// Opens both files and writes the header; or says why not.
    [[nodiscard]] std::optional<CaptureConvertError> Begin();
    /// False at the end of the input, or once the output has failed.
    bool CopyPacket();
    /// How far into the input the packets copied so far reach, from 0 to 90.
    int Percent() const { return m_percent; }
    /// Completes the output and adds the selected side data; or says why the output is of no use.
    [[nodiscard]] std::optional<CaptureConvertError> Finish();

private:
    static constexpr int kDropped = -1;

    std::optional<CaptureConvertError> OpenInputFile();
    std::optional<CaptureConvertError> OpenOutputFile();
    void AddSelectedStreams();
    int OutputIndexOf(int inputIndex) const;
    void NotePosition(int64_t position);
    bool writeKeybordStream();
    SideDataTables SelectedTables(const SideDataTables& tables) const;

    const ConversionSettings m_settings;
    AVPtr<AVFormatContext> m_input;
    std::optional<ReplacementFile> m_replacement;  ///< Where the output is written until it is whole.
    std::unique_ptr<OutputFile> m_output;
    AVPtr<AVPacket> m_packet = NewPacket();
    std::vector<int> m_outputIndexes;
    int64_t m_inputSize = 0;
    int64_t m_nPacketsWritten = 0;
    int m_percent = 0;
};
