/*
 * Loads the Linux library inside a VST3 bundle, brings its first audio effect class up to the
 * processing state, and runs blocks through it. load does the setup in a fixed order: library,
 * component, controller, saved state, buses, activation, buffers. It records each step in Plugin,
 * whose destructor undoes whatever was reached, so a failed load and a normal shutdown share one
 * teardown path. The small host classes give the plug-in an application object, an in-memory state
 * stream and one set of parameter changes for the first block. process then swaps in the caller's
 * channel pointers and calls the plug-in.
 */
#include "bench/plugins/Vst3Thin.h"

#include <pluginterfaces/base/ibstream.h>
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivsthostapplication.h>
#include <pluginterfaces/vst/ivstmessage.h>
#include <pluginterfaces/vst/ivstparameterchanges.h>
#include <pluginterfaces/vst/ivstprocesscontext.h>

#include <algorithm>
#include <cstring>
#include <dlfcn.h>

namespace bench
{
namespace
{
using namespace Steinberg;

// The parameters decay to pointers, but sizeof (TUID) is taken of the array type, so all 16 bytes
// are compared.
bool sameId (const TUID a, const TUID b) { return std::memcmp (a, b, sizeof (TUID)) == 0; }

/** The host's application object: a name, nothing else to create. One for
    the whole bench, never counted out. */
class HostApplication final : public Vst::IHostApplication
{
public:
    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override
    {
        if (sameId (iid, FUnknown_iid) || sameId (iid, Vst::IHostApplication_iid))
        {
            *obj = static_cast<Vst::IHostApplication*> (this);
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    // The count is a constant because the object is never deleted through release; the plug-in may
    // call these in any number without effect.
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

    tresult PLUGIN_API getName (Vst::String128 name) override
    {
        // The text is plain ASCII, so widening it one char at a time gives valid UTF-16. Its
        // eleven characters and the closing zero fit well within the 128 of a String128.
        const char* text = "Tolva bench";
        size_t i = 0;
        for (; text[i] != 0; ++i)
            name[i] = (Vst::TChar) text[i];
        name[i] = 0;
        return kResultOk;
    }
    // Clears the out pointer as well as refusing, so a plug-in that checks only the pointer still
    // sees that nothing was made.
    tresult PLUGIN_API createInstance (TUID, TUID, void** obj) override
    {
        *obj = nullptr;
        return kNotImplemented;
    }
};

// Built on the first call and kept until the program ends, so the plug-in may hold the pointer
// given to initialize for as long as it is loaded.
HostApplication& hostApplication()
{
    static HostApplication host;
    return host;
}

/** A saved state read back from memory, for setState. Lives on the stack of
    the call that hands it over. */
class StateStream final : public IBStream
{
public:
    // Keeps a reference, not a copy: the block must outlive the stream.
    explicit StateStream (const juce::MemoryBlock& block) : data (block) {}

    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override
    {
        if (sameId (iid, FUnknown_iid) || sameId (iid, IBStream_iid))
        {
            *obj = static_cast<IBStream*> (this);
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

    // Hands out what is left when asked for more, and still reports kResultOk; the caller learns
    // of the end from numBytesRead. With 10 bytes stored and position 8, a request for 4 copies 2
    // and moves to 10, and the next request gets 0. A negative request is clamped to 0.
    tresult PLUGIN_API read (void* buffer, int32 numBytes, int32* numBytesRead) override
    {
        const auto size = (int64) data.getSize();
        const int32 n = (int32) std::max<int64> (0, std::min<int64> (numBytes, size - position));
        if (n > 0)
            std::memcpy (buffer, static_cast<const char*> (data.getData()) + position, (size_t) n);
        position += n;
        if (numBytesRead != nullptr)
            *numBytesRead = n;
        return kResultOk;
    }
    tresult PLUGIN_API write (void*, int32, int32* numBytesWritten) override
    {
        if (numBytesWritten != nullptr)
            *numBytesWritten = 0;
        return kNotImplemented;
    }
    // Any mode other than set or current counts from the end. A target outside 0 to size is
    // refused and leaves the position alone; size itself is allowed and means the end. From
    // position 10, mode current with pos -4 lands on 6.
    tresult PLUGIN_API seek (int64 pos, int32 mode, int64* result) override
    {
        const int64 base = mode == kIBSeekSet ? 0 : mode == kIBSeekCur ? position : (int64) data.getSize();
        const int64 to = base + pos;
        if (to < 0 || to > (int64) data.getSize())
            return kInvalidArgument;
        position = to;
        if (result != nullptr)
            *result = position;
        return kResultOk;
    }
    tresult PLUGIN_API tell (int64* pos) override
    {
        if (pos == nullptr)
            return kInvalidArgument;
        *pos = position;
        return kResultOk;
    }

private:
    const juce::MemoryBlock& data;
    // Stays within 0 and the block's size: read moves it by the clamped count and seek checks its
    // target first.
    int64 position = 0;
};

/** One parameter's change: a single point at the start of the block. */
class ParameterPoint final : public Vst::IParamValueQueue
{
public:
    ParameterPoint (Vst::ParamID idIn, Vst::ParamValue valueIn) : id (idIn), value (valueIn) {}

    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override
    {
        if (sameId (iid, FUnknown_iid) || sameId (iid, Vst::IParamValueQueue_iid))
        {
            *obj = static_cast<Vst::IParamValueQueue*> (this);
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    // Not counted: the queue belongs to the vector in FirstChanges, which alone decides its
    // lifetime.
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

    Vst::ParamID PLUGIN_API getParameterId() override { return id; }
    int32 PLUGIN_API getPointCount() override { return 1; }
    tresult PLUGIN_API getPoint (int32 index, int32& sampleOffset, Vst::ParamValue& v) override
    {
        if (index != 0)
            return kInvalidArgument;
        sampleOffset = 0;
        v = value;
        return kResultOk;
    }
    // The plug-in only reads this queue, so a point it tries to add is turned away.
    tresult PLUGIN_API addPoint (int32, Vst::ParamValue, int32&) override { return kResultFalse; }

private:
    Vst::ParamID id;
    Vst::ParamValue value;
};

/** The first block's parameter changes, made before processing starts. */
class FirstChanges final : public Vst::IParameterChanges
{
public:
    explicit FirstChanges (const Vst3Thin::Parameters& parameters)
    {
        // The vector is filled here and never changed afterwards, so the addresses
        // getParameterData gives out stay valid for the object's lifetime.
        points.reserve (parameters.size());
        for (const auto& [id, value] : parameters)
            points.emplace_back ((Vst::ParamID) id, value);
    }

    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override
    {
        if (sameId (iid, FUnknown_iid) || sameId (iid, Vst::IParameterChanges_iid))
        {
            *obj = static_cast<Vst::IParameterChanges*> (this);
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

    // One queue per entry of the parameter list, in its order; an id listed twice would appear as
    // two queues.
    int32 PLUGIN_API getParameterCount() override { return (int32) points.size(); }
    Vst::IParamValueQueue* PLUGIN_API getParameterData (int32 index) override
    {
        return index >= 0 && index < (int32) points.size() ? &points[(size_t) index] : nullptr;
    }
    // The list is fixed, so a request for another queue gets null and index -1.
    Vst::IParamValueQueue* PLUGIN_API addParameterData (const Vst::ParamID&, int32& index) override
    {
        index = -1;
        return nullptr;
    }

    bool empty() const { return points.empty(); }

private:
    std::vector<ParameterPoint> points;
};

// Returns null for a null object or an unsupported interface. A non-null result carries the
// reference queryInterface added, which the caller must release; for the members of Plugin the
// destructor does so.
template <typename Interface>
Interface* queryFrom (FUnknown* object, const TUID iid)
{
    void* found = nullptr;
    if (object == nullptr || object->queryInterface (iid, &found) != kResultOk)
        return nullptr;
    return static_cast<Interface*> (found);
}
} // namespace

// Everything one loaded plug-in needs, together with how far load got. Pointers stay null and
// flags false until their step succeeds, and the destructor relies on that to undo only what was
// done.
struct Vst3Thin::Plugin
{
    using Entry = bool (*) (void*);
    using Exit = bool (*)();
    using GetFactory = IPluginFactory* (*)();

    void* library = nullptr;
    bool entered = false;
    IPluginFactory* factory = nullptr;
    Vst::IComponent* component = nullptr;
    Vst::IAudioProcessor* processor = nullptr;
    Vst::IEditController* controller = nullptr;
    // Set only for a controller made as its own class. When the component is its own controller
    // this stays false, since the component's terminate already covers it.
    bool controllerInitialised = false;
    Vst::IConnectionPoint* componentPoint = nullptr;
    Vst::IConnectionPoint* controllerPoint = nullptr;
    bool componentInitialised = false, active = false, processing = false;
    std::string name;

    // Everything `process` hands over, prepared once.
    Vst::ProcessData data;
    Vst::ProcessContext context {};
    std::vector<Vst::AudioBusBuffers> inputs, outputs;
    // One pointer array per bus. The AudioBusBuffers point into these arrays, so they must not be
    // resized once load has linked them; process only overwrites entries.
    std::vector<std::vector<Vst::Sample32*>> inputChannels, outputChannels;
    std::vector<float> silence;
    std::vector<std::vector<float>> spare; // output channels past the caller's two
    int mainOutputChannels = 0;
    std::unique_ptr<FirstChanges> firstChanges; // handed over once, then dropped

    // Undoes load in reverse: processing stops before deactivation, and the two halves part before
    // either is terminated. After a failed ModuleEntry, for example, only dlclose runs.
    ~Plugin()
    {
        if (processing)
            processor->setProcessing (false);
        if (active)
            component->setActive (false);
        if (componentPoint != nullptr && controllerPoint != nullptr)
        {
            componentPoint->disconnect (controllerPoint);
            controllerPoint->disconnect (componentPoint);
        }
        if (componentPoint != nullptr)
            componentPoint->release();
        if (controllerPoint != nullptr)
            controllerPoint->release();
        if (controller != nullptr)
        {
            if (controllerInitialised)
                controller->terminate();
            controller->release();
        }
        if (processor != nullptr)
            processor->release();
        if (component != nullptr)
        {
            if (componentInitialised)
                component->terminate();
            component->release();
        }
        if (factory != nullptr)
            factory->release();
        // ModuleExit and dlclose come after the last release, because the code behind every
        // interface pointer lives in the library.
        if (entered)
            if (auto exit = (Exit) dlsym (library, "ModuleExit"))
                exit();
        if (library != nullptr)
            dlclose (library);
    }
};

Vst3Thin::Vst3Thin() : plugin (std::make_unique<Plugin>()) {}
Vst3Thin::~Vst3Thin() = default;

// Returns a plug-in ready for process, or null with error filled in; error is untouched on
// success. Each early return destroys thin, and with it whatever had been set up by then.
std::unique_ptr<Vst3Thin> Vst3Thin::load (const juce::File& bundle, const juce::MemoryBlock& componentState,
                                          const juce::MemoryBlock& controllerState, const Parameters& parameters,
                                          bool parametersBeforeActivation, double sampleRate, int maxBlock,
                                          std::string& error)
{
    std::unique_ptr<Vst3Thin> thin (new Vst3Thin());
    auto& p = *thin->plugin;
    // Puts the bundle's file name first, giving for example "Foo.vst3 (thin host): no factory",
    // and returns the null pointer load passes on.
    const auto fail = [&] (const std::string& what) {
        error = bundle.getFileName().toStdString() + " (thin host): " + what;
        return std::unique_ptr<Vst3Thin>();
    };

    // A Linux bundle's library: Contents/<architecture>-linux/<bundle's name>.so.
    const auto library = bundle.getChildFile ("Contents/x86_64-linux").getChildFile (bundle.getFileNameWithoutExtension() + ".so");
    // RTLD_NOW resolves every symbol here, so a missing dependency shows up as a load error and
    // not in the middle of a block. RTLD_LOCAL keeps the plug-in's symbols from being used by
    // libraries loaded later.
    p.library = dlopen (library.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
    if (p.library == nullptr)
        return fail (std::string ("dlopen: ") + dlerror());
    auto entry = (Plugin::Entry) dlsym (p.library, "ModuleEntry");
    auto getFactory = (Plugin::GetFactory) dlsym (p.library, "GetPluginFactory");
    if (entry == nullptr || getFactory == nullptr)
        return fail ("no ModuleEntry or GetPluginFactory");
    if (! entry (p.library))
        return fail ("ModuleEntry failed");
    // Set only after ModuleEntry succeeded, so that ModuleExit is called only as its counterpart.
    p.entered = true;
    p.factory = getFactory();
    if (p.factory == nullptr)
        return fail ("no factory");

    // The first audio effect class of the factory.
    PClassInfo info {};
    bool found = false;
    // The loop stops at the first match, which leaves info describing that class for the name and
    // createInstance below. The category is compared only if getClassInfo succeeded.
    for (int32 i = 0; i < p.factory->countClasses() && ! found; ++i)
        found = p.factory->getClassInfo (i, &info) == kResultOk && std::strcmp (info.category, kVstAudioEffectClass) == 0;
    if (! found)
        return fail ("no audio effect class");
    p.name = info.name;
    void* made = nullptr;
    if (p.factory->createInstance (info.cid, reinterpret_cast<FIDString> (Vst::IComponent_iid), &made) != kResultOk || made == nullptr)
        return fail ("no component");
    p.component = static_cast<Vst::IComponent*> (made);
    if (p.component->initialize (&hostApplication()) != kResultOk)
        return fail ("the component did not initialise");
    p.componentInitialised = true;
    p.processor = queryFrom<Vst::IAudioProcessor> (p.component, Vst::IAudioProcessor_iid);
    if (p.processor == nullptr)
        return fail ("the component has no audio processor");

    // The edit controller: the component itself, or a class of its own
    // connected to it directly (a host may connect the two itself).
    p.controller = queryFrom<Vst::IEditController> (p.component, Vst::IEditController_iid);
    // A plug-in without any controller is accepted: p.controller then stays null, and the later
    // steps that use it check for that. Only a controller that is created but does not initialise
    // makes load fail.
    if (p.controller == nullptr)
    {
        TUID controllerId {};
        made = nullptr;
        if (p.component->getControllerClassId (controllerId) == kResultOk
            && p.factory->createInstance (controllerId, reinterpret_cast<FIDString> (Vst::IEditController_iid), &made) == kResultOk
            && made != nullptr)
        {
            p.controller = static_cast<Vst::IEditController*> (made);
            if (p.controller->initialize (&hostApplication()) != kResultOk)
                return fail ("the controller did not initialise");
            p.controllerInitialised = true;
            p.componentPoint = queryFrom<Vst::IConnectionPoint> (p.component, Vst::IConnectionPoint_iid);
            p.controllerPoint = queryFrom<Vst::IConnectionPoint> (p.controller, Vst::IConnectionPoint_iid);
            if (p.componentPoint != nullptr && p.controllerPoint != nullptr)
            {
                p.componentPoint->connect (p.controllerPoint);
                p.controllerPoint->connect (p.componentPoint);
            }
        }
    }

    // The state, as a host restores a saved one.
    if (componentState.getSize() > 0)
    {
        // Component state goes first, then the same bytes to the controller so that it matches,
        // then the controller's own state. Only a refusal by the component ends the load; the
        // controller's results are not checked.
        StateStream stream (componentState);
        if (p.component->setState (&stream) != kResultOk)
            return fail ("the component refused its state");
        if (p.controller != nullptr)
        {
            // A fresh stream, because the component's reading has moved the first one's position.
            StateStream again (componentState);
            p.controller->setComponentState (&again);
        }
    }
    if (controllerState.getSize() > 0 && p.controller != nullptr)
    {
        StateStream stream (controllerState);
        p.controller->setState (&stream);
    }

    // Buses: the main input and output on in the plug-in's own arrangement,
    // the rest off.
    for (const auto direction : { Vst::kInput, Vst::kOutput })
    {
        const int32 count = p.component->getBusCount (Vst::kAudio, direction);
        auto& buses = direction == Vst::kInput ? p.inputs : p.outputs;
        auto& channels = direction == Vst::kInput ? p.inputChannels : p.outputChannels;
        buses.resize ((size_t) count);
        channels.resize ((size_t) count);
        // Only bus 0 gets channel entries. Another bus keeps an empty list, which later becomes
        // numChannels 0 with a null buffer pointer.
        for (int32 bus = 0; bus < count; ++bus)
        {
            Vst::BusInfo busInfo {};
            p.component->getBusInfo (Vst::kAudio, direction, bus, busInfo);
            p.component->activateBus (Vst::kAudio, direction, bus, bus == 0);
            if (bus == 0)
                channels[(size_t) bus].assign ((size_t) busInfo.channelCount, nullptr);
        }
    }
    for (const auto direction : { Vst::kInput, Vst::kOutput })
        for (int32 bus = 0; bus < p.component->getBusCount (Vst::kEvent, direction); ++bus)
            p.component->activateBus (Vst::kEvent, direction, bus, false);
    {
        // Reads the plug-in's current arrangements and hands them back with the inputs after the
        // first set to 0. This happens before activation, as VST3 expects of bus changes.
        std::vector<Vst::SpeakerArrangement> in (p.inputs.size(), 0), out (p.outputs.size(), 0);
        for (size_t bus = 0; bus < in.size(); ++bus)
            p.processor->getBusArrangement (Vst::kInput, (int32) bus, in[bus]);
        for (size_t bus = 0; bus < out.size(); ++bus)
            p.processor->getBusArrangement (Vst::kOutput, (int32) bus, out[bus]);
        for (size_t bus = 1; bus < in.size(); ++bus)
            in[bus] = 0; // off
        p.processor->setBusArrangements (in.data(), (int32) in.size(), out.data(), (int32) out.size());
    }

    // Sets the values on the controller only. Whatever this flag says, the same list is also
    // queued for the component in the first block.
    if (parametersBeforeActivation && p.controller != nullptr)
        for (const auto& [id, value] : parameters)
            p.controller->setParamNormalized ((Vst::ParamID) id, value);

    // VST3 fixes this order: setup while inactive, then setActive, then setProcessing. maxBlock is
    // the largest block the plug-in is told to expect.
    Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, maxBlock, sampleRate };
    if (p.processor->setupProcessing (setup) != kResultOk)
        return fail ("setupProcessing failed");
    if (p.component->setActive (true) != kResultOk)
        return fail ("setActive failed");
    p.active = true;
    p.processor->setProcessing (true); // kNotImplemented is allowed
    p.processing = true;

    // The blocks' ProcessData: the channel arrays are filled in per block
    // only where they point at the caller's buffers.
    p.silence.assign ((size_t) maxBlock, 0.0f);
    // Every input channel starts on the one shared silent buffer. process replaces the first two
    // of the main bus, so a six-channel input hears the caller on 0 and 1 and silence on 2 to 5.
    for (size_t bus = 0; bus < p.inputs.size(); ++bus)
    {
        auto& channels = p.inputChannels[bus];
        for (auto& c : channels)
            c = p.silence.data();
        p.inputs[bus].numChannels = (int32) channels.size();
        p.inputs[bus].channelBuffers32 = channels.empty() ? nullptr : channels.data();
    }
    for (size_t bus = 0; bus < p.outputs.size(); ++bus)
    {
        auto& channels = p.outputChannels[bus];
        for (auto& c : channels)
        {
            // Growing spare moves the inner vectors without moving their samples, so pointers
            // taken in earlier rounds stay valid.
            p.spare.emplace_back ((size_t) maxBlock, 0.0f);
            c = p.spare.back().data();
        }
        p.outputs[bus].numChannels = (int32) channels.size();
        p.outputs[bus].channelBuffers32 = channels.empty() ? nullptr : channels.data();
    }
    // process indexes bus 0 and channels 0 and 1 without checking; this test is what allows it.
    if (p.inputChannels.empty() || p.inputChannels[0].size() < 2 || p.outputChannels.empty() || p.outputChannels[0].size() < 2)
        return fail ("no stereo main buses");
    p.mainOutputChannels = (int) p.outputChannels[0].size();
    p.context.sampleRate = sampleRate;
    p.data.processMode = Vst::kRealtime;
    p.data.symbolicSampleSize = Vst::kSample32;
    p.data.numInputs = (int32) p.inputs.size();
    p.data.numOutputs = (int32) p.outputs.size();
    p.data.inputs = p.inputs.data();
    p.data.outputs = p.outputs.data();
    p.firstChanges = std::make_unique<FirstChanges> (parameters);
    // A null pointer stands for no changes, so an empty list is not handed over at all.
    p.data.inputParameterChanges = p.firstChanges->empty() ? nullptr : p.firstChanges.get();
    p.data.outputParameterChanges = nullptr;
    p.data.inputEvents = nullptr;
    p.data.outputEvents = nullptr;
    p.data.processContext = &p.context;
    return thin;
}

// Runs one block on the caller's two input and two output channels without copying. n must not
// exceed the maxBlock given to load, since the silent and spare buffers hold only that many
// samples. The plug-in reads and writes the caller's memory directly.
void Vst3Thin::process (const float* const* in, int n, float* const* out)
{
    auto& p = *plugin;
    auto& inputs = p.inputChannels[0];
    auto& outputs = p.outputChannels[0];
    // VST3 uses one non-const pointer type for inputs and outputs, hence the cast. Writing the
    // entries is enough, because the bus structs already point at these arrays.
    inputs[0] = const_cast<float*> (in[0]);
    inputs[1] = const_cast<float*> (in[1]);
    outputs[0] = out[0];
    outputs[1] = out[1];
    p.data.numSamples = n;
    p.processor->process (p.data);
    // Only the pointer is cleared; Plugin keeps the FirstChanges object until it is destroyed.
    p.data.inputParameterChanges = nullptr; // the first block's changes are in
}

int Vst3Thin::numOutputChannels() const { return plugin->mainOutputChannels; }

// Output of the last block. Channels 0 and 1 are the buffers the caller passed to process, valid
// only as long as the caller keeps them; higher ones lie in spare and are overwritten by the next
// block. index must be below numOutputChannels.
const float* Vst3Thin::channel (int index) const { return plugin->outputChannels[0][(size_t) index]; }

std::string Vst3Thin::name() const { return plugin->name; }
} // namespace bench
