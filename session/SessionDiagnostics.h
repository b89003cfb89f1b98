#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <map>
#include <optional>
#include <vector>

/** Plain-text reports of parts of the live project, for the performance log
    and for self-tests that compare tracks. The texts have fixed formats; the
    formatters here take plain values, so each format is tested on its own,
    and the Session's describe* operations gather the values from the Edit.

    Report lines after the first are indented by eight blanks. */
namespace SessionDiagnostics
{
    inline const juce::String indent { "        " };

    /** Where reports go: the performance log. Until it is set, JUCE's logger. */
    std::function<void (const juce::String&)>& logSink();
    void log (const juce::String& report);

    struct Bus
    {
        juce::String name;
        int channels = 0;
        bool enabled = true;
    };

    /** One output of an outside instrument as the instrument host lists it. */
    struct ListedOutput
    {
        juce::String name;
        int firstChannel = 0;       // 0-based
        int channelCount = 2;
    };

    struct OutputsReport
    {
        juce::String channelName, pluginName, reason;
        int totalInputs = 0, totalOutputs = 0;
        std::vector<Bus> inputBuses, outputBuses;
        juce::StringArray channelNames;      // the plug-in's name for each output channel, in order
        std::vector<ListedOutput> listed;
        std::map<int, int> routed;           // output (0-based) -> insert number, -1 the channel's own
    };
    juce::String formatOutputs (const OutputsReport&);

    /** Peak of a level meter in the report's form: "-inf" below 0.00001, else
        dB (not below -100) with one decimal. */
    juce::String peakText (float peak);

    struct RouteLevels
    {
        juce::String name;          // "main (<output>)" or the route's own name
        juce::String destination;
        float left = 0.0f, right = 0.0f;
    };

    struct LevelsReport
    {
        juce::String channelName;
        std::vector<float> outputPeaks;     // per output channel of the host; only the first 64 are reported
        std::vector<ListedOutput> listed;
        std::optional<RouteLevels> main;
        std::vector<RouteLevels> routes;
        std::vector<std::pair<int, juce::StringArray>> alsoFeeding;   // insert -> other tracks feeding it
    };
    juce::String formatLevels (const LevelsReport&);

    /** One packed part of the cache: its type name and compressed size in bytes. */
    struct PackedPart
    {
        juce::String type;
        juce::int64 compressedBytes = 0;
    };
    juce::String formatPackedParts (const std::vector<PackedPart>&);

    /** Sources of live peaks, which the meters of the instrument host and of
        the channels plug-in provide; each read takes the peaks and resets
        them. Empty ones read as silence (and as metering switched off). */
    struct PeakSources
    {
        std::function<std::vector<float> (int channel)> takeInstrumentPeaks;
        std::function<std::optional<std::pair<float, float>> (const juce::String& trackId)> takeTrackPeaks;
    };
    PeakSources& peakSources();
}
