#include "engine/model/Engine.h"
#include "engine/model/Edit.h"

namespace engine
{

namespace
{
    /** Machine control from a MIDI input drives the transport of the Edit that the
        UI behaviour says has the focus. Message thread. */
    void driveFocusedTransport (UIBehaviour& ui, juce::MidiMessage::MidiMachineControlCommand command)
    {
        auto* edit = ui.getCurrentlyFocusedEdit();

        if (edit == nullptr)
            return;

        auto& transport = edit->getTransport();

        switch (command)
        {
            case juce::MidiMessage::mmc_play:           transport.play (false); break;
            case juce::MidiMessage::mmc_deferredplay:   transport.play (false); break;
            case juce::MidiMessage::mmc_stop:           transport.stop (false, false, false); break;
            case juce::MidiMessage::mmc_pause:          transport.stop (false, false, false); break;
            case juce::MidiMessage::mmc_recordStart:    transport.record (false); break;
            case juce::MidiMessage::mmc_recordStop:     transport.stop (false, false, false); break;
            case juce::MidiMessage::mmc_rewind:         transport.setPosition (0.0); break;
            case juce::MidiMessage::mmc_fastforward:    break;
            default:                                    break;
        }
    }

    // Timecode read from an input moves the focused Edit's transport with it: a
    // full frame locates, quarter frames play from where they say (backwards, they
    // stop it and locate), and the playhead
    // is put back where the timecode is whenever it has drifted a frame from it.
    void chaseTimecode (UIBehaviour& ui, const MidiTimecodePosition& place)
    {
        auto* edit = ui.getCurrentlyFocusedEdit();

        if (edit == nullptr)
            return;

        auto& transport = edit->getTransport();

        if (place.dropped)
        {
            if (transport.isPlaying())
                transport.stop (false, false, false);

            return;
        }

        auto target = place.seconds - edit->getTimecodeOffset();

        // Running backwards: no forward play follows it; the playhead stands where it is.
        if (place.reversed)
        {
            if (transport.isPlaying())
                transport.stop (false, false, false);

            transport.setPosition (std::max (0.0, target));
            return;
        }

        if (place.running)
            target += LiveMidiClock::now() - place.clockSeconds;     // it has run on since it arrived

        if (! place.running)
        {
            if (! transport.isPlaying())
                transport.setPosition (std::max (0.0, target));

            return;
        }

        if (! transport.isPlaying())
        {
            transport.setPosition (std::max (0.0, target));
            transport.play (false);
        }
        else if (std::abs (transport.getPosition() - target) > 1.0 / place.framesPerSecond)
        {
            transport.setPosition (std::max (0.0, target));
        }
    }
}

Engine::Engine (const juce::String& applicationName, std::unique_ptr<UIBehaviour> ui, std::unique_ptr<EngineBehaviour> eb)
    : Engine (std::make_unique<PropertyStorage> (applicationName), std::move (ui), std::move (eb))
{
}

Engine::Engine (std::unique_ptr<PropertyStorage> ps, std::unique_ptr<UIBehaviour> ui, std::unique_ptr<EngineBehaviour> eb)
    : propertyStorage (std::move (ps)),
      uiBehaviour (std::move (ui)),
      engineBehaviour (std::move (eb))
{
    JUCE_ASSERT_MESSAGE_THREAD
    initialise();
}

void Engine::initialise()
{
    if (propertyStorage == nullptr)   propertyStorage = std::make_unique<PropertyStorage> ("Tolva Engine");
    if (uiBehaviour == nullptr)       uiBehaviour = std::make_unique<UIBehaviour>();
    if (engineBehaviour == nullptr)   engineBehaviour = std::make_unique<EngineBehaviour>();

    parameterChangeDispatcher = std::make_unique<ParameterChangeDispatcher>();
    audioFileFormatManager = std::make_unique<AudioFileFormatManager>();
    temporaryFileManager = std::make_unique<TemporaryFileManager> (*propertyStorage);
    deviceManager = std::make_unique<DeviceManager> (*propertyStorage);
    deviceManager->machineControlHandler = [this] (auto command) { driveFocusedTransport (*uiBehaviour, command); };
    deviceManager->timecodeHandler = [this] (const MidiTimecodePosition& place) { chaseTimecode (*uiBehaviour, place); };
    pluginManager = std::make_unique<PluginManager> (*propertyStorage,
                                                     [this] { return engineBehaviour->canScanPluginsOutOfProcess(); });

    if (engineBehaviour->autoInitialiseDeviceManager())
        deviceManager->initialise (engineBehaviour->shouldOpenAudioInputByDefault() ? 512 : 0, 512);
}

Engine::~Engine()
{
    pluginManager.reset();
    deviceManager.reset();
    temporaryFileManager.reset();
    audioFileFormatManager.reset();
    if (juce::MessageManager::getInstanceWithoutCreating() != nullptr)
        parameterChangeDispatcher.reset();
    else
        parameterChangeDispatcher.release();   // its timer belongs to a JUCE that has gone

    propertyStorage.reset();      // writes the settings file
    engineBehaviour.reset();
    uiBehaviour.reset();
}

const juce::MemoryBlock& Engine::getDefaultClickSample()
{
    // A short decaying 2 kHz blip, 858 samples of 16-bit mono at 44.1 kHz: with its
    // 44-byte header the file is 1,760 bytes.
    static const juce::MemoryBlock click = []
    {
        constexpr int numSamples = 858;
        constexpr int sampleRate = 44100;
        juce::MemoryOutputStream out;

        auto writeTag = [&out] (const char* tag) { out.write (tag, 4); };
        writeTag ("RIFF");
        out.writeInt (36 + numSamples * 2);
        writeTag ("WAVE");
        writeTag ("fmt ");
        out.writeInt (16);
        out.writeShort (1);           // PCM
        out.writeShort (1);           // mono
        out.writeInt (sampleRate);
        out.writeInt (sampleRate * 2);
        out.writeShort (2);
        out.writeShort (16);
        writeTag ("data");
        out.writeInt (numSamples * 2);

        for (int i = 0; i < numSamples; ++i)
        {
            auto t = i / (double) sampleRate;
            auto env = std::exp (-t * 250.0);
            auto s = std::sin (2.0 * juce::MathConstants<double>::pi * 2000.0 * t) * env * 0.9;
            out.writeShort ((short) juce::roundToInt (s * 32767.0));
        }

        return out.getMemoryBlock();
    }();

    return click;
}

} // namespace engine
