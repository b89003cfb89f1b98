/*
 * Runs a convolution reverb whose impulse responses are built away from the audio thread. Changes
 * to the room or to the parameters that shape it wake a low-priority worker, which takes a
 * snapshot of the settings, builds an ImpulseSet and posts it through rooms. beginBlock takes the
 * posted set and starts a cross-fade; processAudio then runs pre-delay, convolution, filters and
 * the dry/wet mix. roomLock guards which room is chosen, irLock keeps the worker and
 * prepareProcessing from building at once, and roomInfoLock covers only a pointer swap. A loaded
 * state is applied in two steps, takeFromState and then stateLoaded.
 */
#include "plugins/ambiro/AmbiroProcessor.h"

#include "plugins/ambiro/AmbiroParameters.h"
#include "plugins/ambiro/AmbiroRoomLibrary.h"
#include "plugins/ambiro/editor/AmbiroEditor.h"

#include <cmath>
#include <cstring>
#include <utility>

namespace
{
// wetSettings picks these by index: 0 and 1 are the bass band, 2 to 4 the first mid, 5 to 7 the
// second mid, 8 and 9 the treble. A new order here needs the same order there.
const char* const eqBandIds[] = { "lsf", "lsg", "m1f", "m1g", "m1q", "m2f", "m2g", "m2q", "hsf", "hsg" };

// 0 dB gives 1, 6 dB about 1.995, and -100 dB or less exact silence.
float gainOf (float dB) noexcept { return dB > -100.0f ? std::pow (10.0f, dB / 20.0f) : 0.0f; }

/** The rooms this build knows: the library's. */
bool knowsRoom (const juce::String& id)
{
    auto& library = RoomLibrary::get();
    return library.findRoom (id) != nullptr || (id.startsWith ("user:") && library.getUserIR (id) != nullptr);
}
juce::String defaultRoomId() { return RoomLibrary::get().getDefaultRoomId(); }

/** A room's recorded channels and rates, false when there is no such room.
    A user room is the one the settings hold, never looked up again by its
    name: another instance's room of that name may have come in since. */
bool findRoomChannels (const IrSettings& settings, ambiro::Channels& channels, double& rate, double& sourceRate)
{
    auto& library = RoomLibrary::get();
    const auto& id = settings.roomId;
    if (id.startsWith ("user:"))
    {
        // Null when the room was not found as the snapshot was taken; the build then yields no
        // set.
        const auto& room = settings.userRoom;
        if (room == nullptr)
            return false;
        channels = room->channels;
        rate = sourceRate = room->sampleRate;
        return true;
    }
    const auto* entry = library.findRoom (id);
    if (entry == nullptr)
        return false;
    channels = library.loadRoomChannels (id, true);
    // A library room carries two rates, that of the stored channels and that of its source. A user
    // room has one, which serves as both.
    rate = entry->rate;
    sourceRate = entry->srcRate;
    return true;
}

// Raises the peak without a lock and never lowers it. A failed exchange loads the present value
// into seen, so the test runs again: with 0.5 stored and 0.8 offered, a change to 0.9 in between
// ends the loop and keeps 0.9.
void raisePeak (std::atomic<float>& peak, float value) noexcept
{
    float seen = peak.load();
    while (value > seen && ! peak.compare_exchange_weak (seen, value))
    {
    }
}

} // namespace

AmbiroProcessor::AmbiroProcessor()
    : tolva::KitProcessor ("Ambiro", stereoBuses(), "STATE", stateVersion, ambiro::createParameterLayout())
{
    // The pointers are looked up once, so the audio thread reads plain atomics and searches no
    // ids. An id missing from createParameterLayout would give a null pointer here.
    mixValue = apvts.getRawParameterValue ("mix");
    preDelayValue = apvts.getRawParameterValue ("predelay");
    widthValue = apvts.getRawParameterValue ("width");
    lowCutValue = apvts.getRawParameterValue ("lowcut");
    highCutValue = apvts.getRawParameterValue ("highcut");
    revLevelValue = apvts.getRawParameterValue ("revlevel");
    outputValue = apvts.getRawParameterValue ("output");
    stinValue = apvts.getRawParameterValue ("stin");
    eqValue = apvts.getRawParameterValue ("eq");
    for (size_t i = 0; i < eqBandValues.size(); ++i)
        eqBandValues[i] = apvts.getRawParameterValue (eqBandIds[i]);
    monoValue = apvts.getRawParameterValue ("mono");
    latencyValue = apvts.getRawParameterValue ("latency");

    roomId = defaultRoomId();
    apvts.state.setProperty ("room", roomId, nullptr);

    // Started last: its loop reads the room and the parameters set up above.
    worker.startThread (juce::Thread::Priority::low);
}

AmbiroProcessor::~AmbiroProcessor()
{
    // The worker goes first, since it posts into rooms. A build under way asks threadShouldExit
    // and gives up early, which keeps the wait well short of the limit in the usual case.
    worker.stopThread (4000);
    rooms.clear();
}

// Builds the convolvers from the responses, once; later calls return at once, so publishImpulseSet
// and prepareProcessing may call it on a finished set. A path is input, output, samples and
// length. True stereo needs four of them, since each input reaches both outputs; otherwise each
// side feeds only itself.
void ImpulseSet::makeEngines()
{
    if (zeroLatency != nullptr)
        return;
    const int length = responseA.getNumSamples();
    std::vector<ambiro::Convolver::Path> paths;
    if (trueStereo)
    {
        // responseA holds what the left input sends to both outputs, responseB what the right one
        // sends. getLoadedImpulseLengths relies on this order: path 2 is the first from responseB.
        for (int c = 0; c < 2; ++c)
            paths.push_back ({ 0, c, responseA.getReadPointer (c), length });
        for (int c = 0; c < 2; ++c)
            paths.push_back ({ 1, c, responseB.getReadPointer (c), responseB.getNumSamples() });
    }
    else
        for (int c = 0; c < 2; ++c)
            paths.push_back ({ c, c, responseA.getReadPointer (c), length });
    // Both modes are built together, so a change of the latency setting needs no new build and
    // beginBlock can switch at once.
    std::tie (zeroLatency, lowCpu) = ambiro::Convolver::makeBoth (paths);
}

juce::AudioProcessorEditor* AmbiroProcessor::createEditor() { return new ambiro::AmbiroEditor (*this); }

bool AmbiroProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto out = layouts.getMainOutputChannelSet();
    const auto in = layouts.getMainInputChannelSet();
    if (out != juce::AudioChannelSet::mono() && out != juce::AudioChannelSet::stereo())
        return false;
    // Mono to mono, stereo to stereo and mono to stereo are accepted. Stereo to mono is refused,
    // and so is a missing input.
    return in == out || (in == juce::AudioChannelSet::mono() && out == juce::AudioChannelSet::stereo());
}

double AmbiroProcessor::getTailLengthSeconds() const
{
    // The response, the pre-delay and a margin of 50 ms: 96000 samples at 48 kHz with 100 ms of
    // pre-delay give 2.15 s.
    return irLength.load() / sampleRate.load() + raw (preDelayValue) * 0.001 + 0.05;
}

juce::String AmbiroProcessor::getRoomId() const
{
    const juce::ScopedLock sl (roomLock);
    return roomId;
}

// Plays a room on trial without choosing it: roomId stays as it was, so a state saved meanwhile
// still names the chosen room. snapshotIrSettings prefers the trial room until stopAudition or
// setRoom clears it.
void AmbiroProcessor::startAudition (const juce::String& id)
{
    if (! knowsRoom (id))
        return;
    {
        const juce::ScopedLock sl (roomLock);
        if (auditionRoomId == id)
            return;
        auditionRoomId = id;
    }
    // The flag goes up before the wake-up, because the worker looks at it as soon as it wakes and
    // goes back to waiting when it is down.
    dirty = true;
    worker.notify(); // message thread: the worker may start at once
}

void AmbiroProcessor::stopAudition()
{
    {
        const juce::ScopedLock sl (roomLock);
        if (auditionRoomId.isEmpty())
            return;
        auditionRoomId = {};
    }
    dirty = true;
    worker.notify(); // message thread: the worker may start at once
}

juce::String AmbiroProcessor::getAuditionRoomId() const
{
    const juce::ScopedLock sl (roomLock);
    return auditionRoomId;
}

std::shared_ptr<const ambiro::UserIR> AmbiroProcessor::getUserRoom() const
{
    // The pointer is copied under the lock; the caller's copy keeps the samples alive even if
    // setRoom replaces the room straight after.
    const juce::ScopedLock sl (roomLock);
    return userRoom;
}

void AmbiroProcessor::setRoom (const juce::String& id)
{
    if (! knowsRoom (id))
        return;
    // A user room's samples are taken now and held by this instance.
    auto user = id.startsWith ("user:") ? RoomLibrary::get().getUserIR (id) : nullptr;
    {
        // The id and its samples change under one lock, so a snapshot never pairs one room's name
        // with another's samples. Choosing a room also ends a trial.
        const juce::ScopedLock sl (roomLock);
        roomId = id;
        userRoom = std::move (user);
        auditionRoomId = {};
    }
    apvts.state.setProperty ("room", id, nullptr);
    // The room is no parameter, so the host must be told separately that the project has changed.
    updateHostDisplay (ChangeDetails().withNonParameterStateChanged (true));
    dirty = true;
    worker.notify(); // message thread: the worker may start at once
}

juce::String AmbiroProcessor::loadOwnIR (const juce::File& file, juce::String& error)
{
    // An empty id means the file was not taken: the present room plays on, and the caller finds
    // the reason in error.
    const auto id = RoomLibrary::get().addUserRoom (file, error);
    if (id.isNotEmpty())
        setRoom (id);
    return id;
}

void AmbiroProcessor::setDecaySeconds (double seconds)
{
    const auto set = [this] (const char* id, float plain) {
        auto* p = apvts.getParameter (id);
        p->beginChangeGesture();
        p->setValueNotifyingHost (p->convertTo0to1 (plain));
        p->endChangeGesture();
    };
    // The time is set before the switch, so a snapshot taken between the two never sees the switch
    // on with the old time. The limits are those of the parameter's range: 20 s becomes 15.
    set ("decaysec", (float) juce::jlimit (0.05, 15.0, seconds));
    set ("decayset", 1.0f);
}

void AmbiroProcessor::reportLatency()
{
    setLatencySamples (raw (latencyValue) > 0.5f ? lowCpuLatency : 0);
}

IrSettings AmbiroProcessor::snapshotIrSettings() const
{
    IrSettings s;
    {
        const juce::ScopedLock sl (roomLock);
        s.roomId = auditionRoomId.isNotEmpty() ? auditionRoomId : roomId;
        // The held samples belong to the chosen room only. When another user room is on trial its
        // samples are fetched from the library below, outside the lock.
        if (s.roomId == roomId)
            s.userRoom = userRoom;
    }
    if (s.roomId.startsWith ("user:") && s.userRoom == nullptr)
        s.userRoom = RoomLibrary::get().getUserIR (s.roomId); // a user room being tried
    s.sampleRate = sampleRate.load();
    const auto v = [this] (const char* id) { return (double) apvts.getRawParameterValue (id)->load(); };
    s.size = v ("size") / 100.0;
    // A target of 0 stands for no decay time having been set.
    s.decayTarget = v ("decayset") > 0.5 ? v ("decaysec") : 0.0;
    s.dampLow = v ("damplow") / 100.0;
    s.dampMid = v ("dampmid") / 100.0;
    s.dampHigh = v ("damphigh") / 100.0;
    s.crossoverLow = v ("xlow");
    s.crossoverHigh = v ("xhigh");
    s.splitMs = v ("split");
    s.part = juce::jlimit (0, 2, (int) v ("part"));
    s.distance = v ("distance") / 100.0;
    s.cross = v ("cross") / 100.0;
    s.mono = v ("mono") > 0.5;
    s.clean = v ("clean") > 0.5;
    s.rebuild = v ("rebuild") > 0.5;
    return s;
}

// Loads the room's channels, shapes them for the settings and wraps them with their engines. Null
// when the room is unknown or the shaping gives no channels, and then the length and room info of
// the last good build stay in place. Runs on the worker or inside prepareProcessing, both holding
// irLock.
std::unique_ptr<ImpulseSet> AmbiroProcessor::buildImpulseSet (const IrSettings& settings)
{
    auto info = std::make_shared<ambiro::Info>();
    ambiro::Channels channels;
    double roomRate = 48000.0, sourceRate = 48000.0;
    if (! findRoomChannels (settings, channels, roomRate, sourceRate))
        return nullptr;

    // The worker's build gives way to the processor's destruction.
    ambiro::ShouldStop shouldStop;
    // Only a build on the worker can be broken off. prepareProcessing builds on its caller's
    // thread, gets an empty shouldStop and runs to the end.
    if (juce::Thread::getCurrentThread() == &worker)
        shouldStop = [this] { return worker.threadShouldExit(); };
    auto shaped = ambiro::shapeImpulse (std::move (channels), roomRate, sourceRate, settings.sampleRate, settings,
                                        ambiro::roomSeed (settings.roomId), info.get(), shouldStop);
    if (shaped.getNumChannels() == 0)
        return nullptr;

    const int length = shaped.getNumSamples();
    auto set = std::make_unique<ImpulseSet>();
    set->sampleRate = settings.sampleRate;
    // Four channels are two pairs: 0 and 1 go to responseA, 2 and 3 to responseB.
    set->trueStereo = shaped.getNumChannels() == 4;
    // Tells processAudio whether the "One source" choice applies: only for a stereo room that is
    // not true stereo and was not shaped to mono.
    set->oneSourceCapable = info->stereo && ! info->trueStereo && ! settings.mono;
    set->responseA.setSize (2, length);
    for (int c = 0; c < 2; ++c)
        set->responseA.copyFrom (c, 0, shaped, c, 0, length);
    if (set->trueStereo)
    {
        set->responseB.setSize (2, length);
        for (int c = 0; c < 2; ++c)
            set->responseB.copyFrom (c, 0, shaped, c + 2, 0, length);
    }
    else
    {
        // One silent sample, so the buffer is never empty; makeEngines does not use it for such a
        // set.
        set->responseB.setSize (2, 1);
        set->responseB.clear();
    }
    set->makeEngines();

    irLength = length;
    std::shared_ptr<const ambiro::Info> old;
    {
        const juce::SpinLock::ScopedLockType sl (roomInfoLock);
        old = std::exchange (roomInfo, std::move (info));
    }
    // The old info is let go after the lock is released, so freeing it never makes a reader in
    // getRoomInfo spin. The generation goes up last, when the new info is already in place.
    old.reset();
    ++irGeneration;
    return set;
}

std::shared_ptr<const ambiro::Info> AmbiroProcessor::getRoomInfo() const
{
    const juce::SpinLock::ScopedLockType sl (roomInfoLock);
    return roomInfo;
}

void AmbiroProcessor::publishImpulseSet (std::unique_ptr<ImpulseSet> set)
{
    // One sender at a time (the worker, or a test standing in for it); the
    // post frees what the audio thread let go, and a set it never took.
    const juce::ScopedLock sl (irLock);
    // The worker arrives here already holding irLock, which works because a juce::CriticalSection
    // may be entered again by its own thread.
    set->makeEngines();
    irLength = set->responseA.getNumSamples();
    rooms.post (std::move (set));
}

void AmbiroProcessor::Worker::run()
{
    while (! threadShouldExit())
    {
        // notify ends this wait early. The 200 ms limit catches changes that raise a flag without
        // waking the thread.
        wait (200);
        if (threadShouldExit())
            return;
        if (! owner.dirty.load() && ! owner.impulseChange.isRaised())
            continue;
        // A dragged knob sends a burst of changes: let it settle first.
        wait (25);
        if (threadShouldExit())
            return;
        // Both flags are lowered before the settings are read. A change made during the build
        // raises them again and brings another round; lowering them afterwards would lose it.
        owner.dirty.exchange (false);
        owner.impulseChange.take();
        const auto settings = owner.snapshotIrSettings();
        const juce::ScopedLock sl (owner.irLock);
        // Nothing is built when the settings have come back to what was built last, such as a size
        // moved from 100 to 120 and back before the worker looked.
        if (owner.builtValid && settings == owner.builtSettings)
            continue;
        if (auto set = owner.buildImpulseSet (settings))
        {
            // Noted only after a successful build, so a failed one does not pass for the current
            // set.
            owner.builtSettings = settings;
            owner.builtValid = true;
            owner.publishImpulseSet (std::move (set));
        }
    }
}

std::pair<int, int> AmbiroProcessor::getLoadedImpulseLengths() const
{
    const auto* held = rooms.get();
    if (held == nullptr || held->zeroLatency == nullptr)
        return { 0, 0 };
    const auto& engine = *held->zeroLatency;
    // With true stereo, path 2 is the first fed by the right input; otherwise path 0 is reported
    // twice.
    return { engine.getPathLength (0), engine.getPathLength (trueStereo ? 2 : 0) };
}

void AmbiroProcessor::startPlaying (const ImpulseSet& set, bool fadeFromPrevious) noexcept
{
    // The set it replaces plays on under the cross-fade; a set taken into
    // empty hands (the first, or after prepareToPlay) plays at once.
    if (fadeFromPrevious)
        fadeLeft = fadeLength;
    // Copied from the set as it is taken, so that processAudio and getLoadedImpulseLengths need
    // not reach into it.
    trueStereo = set.trueStereo;
    oneSourceCapable = set.oneSourceCapable;
}

// Replaces wet with its convolution, in place. During a cross-fade the previous set runs on the
// same input in wetRight and is blended over the result. With no set loaded the wet signal is
// silent and only the dry one is heard.
void AmbiroProcessor::convolve (int n) noexcept
{
    const auto engineOf = [this] (ImpulseSet* set) -> ambiro::Convolver* {
        if (set == nullptr)
            return nullptr;
        // One mode serves both the old and the new set, so the two signals being blended share the
        // same latency.
        return lowCpuActive ? set->lowCpu.get() : set->zeroLatency.get();
    };
    auto* engine = engineOf (rooms.get());
    if (engine == nullptr)
    {
        wet.clear (0, n);
        return;
    }
    auto* fading = fadeLeft > 0 ? engineOf (rooms.getPrevious()) : nullptr;
    if (fading != nullptr)
    {
        // The input must be copied before the new engine runs, as that overwrites wet.
        for (int c = 0; c < 2; ++c)
            wetRight.copyFrom (c, 0, wet, c, 0, n);
        fading->process (wetRight.getArrayOfReadPointers(), wetRight.getArrayOfWritePointers(), n);
    }
    engine->process (wet.getArrayOfReadPointers(), wet.getArrayOfWritePointers(), n);
    if (fading == nullptr)
        return;
    // Linear from the old room to the new one.
    const float step = 1.0f / (float) fadeLength;
    const int left = fadeLeft;
    for (int c = 0; c < 2; ++c)
    {
        auto* w = wet.getWritePointer (c);
        const auto* old = wetRight.getReadPointer (c);
        for (int i = 0; i < n; ++i)
        {
            // The old room's weight falls by one step per sample. With a fade of 2400 samples and
            // blocks of 512, the first block goes from 1.0 to 1889 / 2400, about 0.787, and the
            // next starts at 1888. The limit at 0 covers a fade that ends inside a block.
            const float g = std::max (0.0f, (float) (left - i) * step);
            w[i] += (old[i] - w[i]) * g;
        }
    }
    // Counted down once per block, after both channels, so left and right fade alike.
    fadeLeft = std::max (0, fadeLeft - n);
}

ambiro::WetPath::Settings AmbiroProcessor::wetSettings (bool mono, bool sumToMono) const noexcept
{
    ambiro::WetPath::Settings s;
    s.preDelayMs = raw (preDelayValue);
    s.sumToMono = mono || sumToMono;
    s.lowCutHz = raw (lowCutValue);
    s.highCutHz = raw (highCutValue);
    // The limits match the texts in createParameterLayout: where the knob shows "Off", the filter
    // is off.
    s.lowCutOff = s.lowCutHz <= 20.5f;
    s.highCutOff = s.highCutHz >= 19990.0f;
    s.eqOn = raw (eqValue) > 0.5f;
    // The first number is the band's kind: 0 for bass, 1 for the mids, 2 for treble. The outer
    // bands have no Q parameter and use 0.7.
    s.bands = { {
        { 0, raw (eqBandValues[0]), raw (eqBandValues[1]), 0.7 },
        { 1, raw (eqBandValues[2]), raw (eqBandValues[3]), raw (eqBandValues[4]) },
        { 1, raw (eqBandValues[5]), raw (eqBandValues[6]), raw (eqBandValues[7]) },
        { 2, raw (eqBandValues[8]), raw (eqBandValues[9]), 0.7 },
    } };
    // An equal-power mix: 0 % gives a dry gain of 1 and a wet gain of 0, 50 % gives about 0.707 to
    // each, 100 % only wet. The reverb level scales the wet side alone.
    const float x = raw (mixValue) / 100.0f * juce::MathConstants<float>::halfPi;
    s.dryGain = std::cos (x);
    s.wetGain = std::sin (x) * gainOf (raw (revLevelValue));
    s.outputGain = gainOf (raw (outputValue));
    s.width = mono ? 0.0f : raw (widthValue) / 100.0f;
    return s;
}

tolva::KitProcessor::Latency AmbiroProcessor::prepareProcessing (double newRate, int maximumBlockSize)
{
    // Must be stored before snapshotIrSettings runs below, since the snapshot reads it and the
    // impulse is shaped for that rate.
    sampleRate = newRate;
    blockSize = std::max (1, maximumBlockSize);

    {
        // Held to the end of this block, so the worker can neither build nor post while rooms is
        // emptied and filled again.
        const juce::ScopedLock sl (irLock);
        // A set posted for these very settings is used; all others go.
        std::unique_ptr<ImpulseSet> set = rooms.takeBack();
        rooms.clear();
        fadeLeft = 0;
        const auto settings = snapshotIrSettings();
        dirty = false;
        impulseChange.take(); // built here for the settings as they are
        if (! (set != nullptr && builtValid && settings == builtSettings))
            set = buildImpulseSet (settings);
        if (set != nullptr)
        {
            set->makeEngines();
            set->zeroLatency->reset();
            set->lowCpu->reset();
            startPlaying (*set, false);
            rooms.install (std::move (set));
            builtSettings = settings;
            builtValid = true;
        }
    }
    // 50 ms, or 2205 samples at 44.1 kHz. At least 1, because convolve divides by it.
    fadeLength = std::max (1, (int) (0.05 * newRate));

    lowCpuLatency = ambiro::Convolver::lowCpu.headSize;
    lowCpuActive = raw (latencyValue) > 0.5f ? 1 : 0;

    // Sized here so the audio thread allocates nothing. processAudio copies a whole block into
    // them, so a block must not be longer than blockSize.
    for (auto* b : { &wet, &wetRight, &source })
        b->setSize (2, blockSize);
    wetPath.prepare ({ newRate, blockSize, 2 }, wetSettings (raw (monoValue) > 0.5f, false));

    // A mono input is heard on both sides of a stereo output, bypassed too.
    const bool monoToStereo = getMainBusNumInputChannels() == 1 && getMainBusNumOutputChannels() == 2;
    getDryPath().setRoute (monoToStereo ? std::vector<int> { 0, 0 } : std::vector<int> {});
    // The first value is the latency now in force; the second is that of Low CPU mode, whichever
    // mode is on.
    return { lowCpuActive ? lowCpuLatency : 0, lowCpuLatency };
}

// Runs ahead of processAudio and settles which set and which mode the block uses, so neither
// changes partway through a block.
void AmbiroProcessor::beginBlock (int)
{
    // Hand-over: the set a finished cross-fade let go is given back first; a
    // new one is taken only when no cross-fade is under way.
    if (fadeLeft == 0)
        rooms.letGoOfPrevious();
    if (rooms.takeKeepingPrevious())
    {
        const bool fade = rooms.getPrevious() != nullptr;
        if (! fade)
            rooms.letGoOfPrevious(); // nothing played before: nothing to fade from
        if (const auto* set = rooms.get())
            startPlaying (*set, fade);
    }

    const int mode = raw (latencyValue) > 0.5f ? 1 : 0;
    if (mode != lowCpuActive)
    {
        // The engines of the mode not in use get no input, so they still hold sound from when they
        // last ran. They are reset before they are heard, the set being faded out included.
        lowCpuActive = mode;
        // The other mode's engines start from silence, and so does the dry
        // input delayed to meet them.
        for (auto* set : { rooms.get(), rooms.getPrevious() })
            if (set != nullptr && set->zeroLatency != nullptr)
                (mode ? set->lowCpu : set->zeroLatency)->reset();
        // The dry delay changes in the same block as the engines, which keeps dry and wet aligned
        // in the mix.
        getDryPath().setLatency (mode ? lowCpuLatency : 0);
    }
}

// Copies the input to source, delays it into wet, convolves and filters it there, and mixes it
// with the dry signal into the host's buffer. The settings are read once per block, so the stages
// agree with one another.
void AmbiroProcessor::processAudio (juce::AudioBuffer<float>& buffer, int n)
{
    const int ins = std::min (buffer.getNumChannels(), getTotalNumInputChannels());
    const int outs = std::min (buffer.getNumChannels(), getTotalNumOutputChannels());
    if (n == 0 || outs == 0)
        return;

    const bool mono = raw (monoValue) > 0.5f;
    const bool oneSource = raw (stinValue) < 0.5f;

    if (ins == 0)
        source.clear (0, n);
    else
    {
        source.copyFrom (0, 0, buffer, 0, 0, n);
        // A mono input feeds both sides.
        source.copyFrom (1, 0, buffer, ins > 1 ? 1 : 0, 0, n);
    }

    // "One source" sums the input to mono only for a set that allows it; for other rooms the
    // choice has no effect.
    const auto settings = wetSettings (mono, oneSourceCapable && oneSource);
    wetPath.preDelay (source.getReadPointer (0), source.getReadPointer (1), wet.getWritePointer (0), wet.getWritePointer (1), n,
                      settings);
    convolve (n);
    wetPath.shape (wet.getWritePointer (0), wet.getWritePointer (1), n, settings);

    // The dry input as it meets the wet one: delayed by the latency in Low
    // CPU mode, as the kit's dry path keeps it for the bypass.
    const auto& delayed = getDryPath().getDry();
    const int dryChannels = getDryPath().getDryChannels();
    const auto* dl = dryChannels > 0 ? delayed.getReadPointer (0) : source.getReadPointer (0); // no input: silence
    // A mono dry signal is used on both sides.
    const auto* dr = dryChannels > 1 ? delayed.getReadPointer (1) : dl;
    const float inPeak = wetPath.mix (wet.getReadPointer (0), wet.getReadPointer (1), dl, dr, buffer.getWritePointer (0),
                                      outs >= 2 ? buffer.getWritePointer (1) : nullptr, n, settings);
    // Channels past the second would otherwise carry the host's input through to the output.
    for (int c = 2; c < buffer.getNumChannels(); ++c)
        buffer.clear (c, 0, n);

    raisePeak (inputPeak, inPeak);
}

void AmbiroProcessor::endBlock (const juce::AudioBuffer<float>& output, int numSamples)
{
    // The output meter reads what the host gets, the bypass's fade included.
    float outPeak = 0.0f;
    for (int c = 0; c < std::min ({ 2, output.getNumChannels(), getTotalNumOutputChannels() }); ++c)
        outPeak = std::max (outPeak, output.getMagnitude (c, 0, numSamples));
    raisePeak (outputPeak, outPeak);
}

// Writes the chosen room, never one on trial. A user room's samples go along as base64 text, so
// the project opens where "Your rooms" lacks it. The lock is held only to copy the id and the
// pointer, not through the encoding.
void AmbiroProcessor::addToState (juce::ValueTree& state)
{
    juce::String room;
    std::shared_ptr<const ambiro::UserIR> user;
    {
        const juce::ScopedLock sl (roomLock);
        room = roomId;
        user = userRoom;
    }
    state.setProperty ("room", room, nullptr);
    // An earlier copy is removed first, so the state holds at most one, and none once a library
    // room is chosen.
    state.removeChild (state.getChildWithName ("USER_IR"), nullptr);
    if (room.startsWith ("user:") && user != nullptr)
    {
        juce::ValueTree copy ("USER_IR");
        copy.setProperty ("id", room, nullptr);
        copy.setProperty ("name", user->name, nullptr);
        copy.setProperty ("origin", user->origin, nullptr);
        copy.setProperty ("flac", ambiro::encodeUserIR (*user).toBase64Encoding(), nullptr);
        state.appendChild (copy, nullptr);
    }
}

// Reads the room into loadedRoom and loadedUser without touching what is playing; stateLoaded then
// puts them to use.
void AmbiroProcessor::takeFromState (juce::ValueTree& tree, int)
{
    loadedRoom = tree.getProperty ("room").toString();
    loadedUser = nullptr;
    const auto embedded = tree.getChildWithName ("USER_IR");
    // The room a state carries is the one this instance plays, whatever
    // "Your rooms" holds under its name (two projects' rooms of one name stay
    // two rooms); it is written back there when the folder lacks it.
    if (embedded.isValid() && loadedRoom.startsWith ("user:") && embedded.getProperty ("id").toString() == loadedRoom)
    {
        juce::MemoryBlock bytes;
        if (bytes.fromBase64Encoding (embedded.getProperty ("flac").toString()))
        {
            auto decoded = ambiro::decodeUserIR (bytes.getData(), bytes.getSize(), loadedRoom,
                                                 embedded.getProperty ("name").toString(),
                                                 embedded.getProperty ("origin").toString());
            // Data that cannot be decoded gives no channels. loadedUser then stays null and the
            // library is asked for the name below.
            if (! decoded.channels.empty())
            {
                loadedUser = std::make_shared<const ambiro::UserIR> (std::move (decoded));
                RoomLibrary::get().registerUserRoom (loadedUser);
            }
        }
    }
    if (loadedUser == nullptr && loadedRoom.startsWith ("user:"))
        loadedUser = RoomLibrary::get().getUserIR (loadedRoom); // a state that names a room of "Your rooms"
    // The encoded samples are taken out of the tree so that the live state does not carry them;
    // addToState writes them afresh on saving.
    tree.removeChild (embedded, nullptr);
}

// Puts the room read by takeFromState to use and empties the two holding members, so they keep no
// samples alive. A room that cannot be found gives way to the default one, and a trial ends.
void AmbiroProcessor::stateLoaded()
{
    auto room = std::exchange (loadedRoom, {});
    auto user = std::exchange (loadedUser, nullptr);
    const bool known = room.startsWith ("user:") ? user != nullptr : RoomLibrary::get().findRoom (room) != nullptr;
    {
        const juce::ScopedLock sl (roomLock);
        roomId = known ? room : defaultRoomId();
        userRoom = known ? std::move (user) : nullptr;
        auditionRoomId = {};
    }
    // The new room is built by the worker; until its set is taken, the previous one plays on.
    dirty = true;
    worker.notify();
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() { return new AmbiroProcessor(); }
