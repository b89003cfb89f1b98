// The Session's parts: making them, reaching them, and what one part tells
// another through the narrow interfaces the Session answers.

#include "session/SessionParts.h"

// Members are initialised in the order the struct declares them, not in the order of this list, so
// the two are kept the same. Several parts receive a sibling that does not exist yet: routingPart
// comes first but is given monitorRoutingPart, the fifteenth. A part's constructor may therefore
// bind such a reference but must not call through it. The casts hand a part just one interface of
// the Session. That lets routingPart reach insert tracks without being given insertsPart, which
// itself needs routingPart.
Session::Parts::Parts (Session& s)
    : routingPart { s, static_cast<InsertTracks&> (s), monitorRoutingPart },
      instrumentOutputsPart { s, static_cast<InsertTracks&> (s), routingPart },
      insertsPart { s, static_cast<InsertFollowers&> (s), channelFormatsPart, routingPart },
      channelsPart { s, static_cast<ChannelTrackFollowers&> (s), automationPart, insertsPart, routingPart, tempoPart },
      itemsPart { s, static_cast<InsertTracks&> (s), routingPart, tempoPart },
      tempoPart { s, static_cast<TempoFollowers&> (s) },
      markersPart { s },
      lanesPart { s, automationPart, channelsPart, insertsPart, itemsPart, routingPart },
      sequencesPart { s, channelsPart, lanesPart, tempoPart },
      arrangementPart { s, automationClipsPart, channelsPart, itemsPart, tempoPart },
      transportPart { s, channelsPart, itemsPart, tempoPart },
      loudnessPart { s },
      effectChainsPart { s, static_cast<InsertTracks&> (s), routingPart, vcasPart },
      channelFormatsPart { s, static_cast<InsertTracks&> (s) },
      monitorRoutingPart { s, static_cast<InsertTracks&> (s) },
      automationPart { s, automationClipsPart, targetsPart },
      targetsPart { s, static_cast<ControllerFeedback&> (s), itemsPart },
      midiLearnPart { s, automationPart, targetsPart },
      automationClipsPart { s, targetsPart, tempoPart },
      vcasPart { s, static_cast<InsertFaders&> (s), static_cast<VcaDependents&> (s), routingPart },
      faderGesturesPart { insertsPart, channelsPart, vcasPart, videoLanePart },
      soloPart { s },
      sendsPart { s, insertsPart, routingPart, soloPart },
      recordingPart { s, itemsPart, routingPart, takeFilesPart },
      metronomePart { s },
      takeFilesPart { s },
      midiRecordingPart { s, channelsPart, midiLearnPart, recordingPart, tempoPart },
      systemSoundPart { s, itemsPart, recordingPart, routingPart, takeFilesPart },
      syncSettingsPart { s },
      previewPart { s },
      videoLanePart { s, itemsPart, routingPart },
      midiControlPart { s, static_cast<InsertTracks&> (s), channelsPart, routingPart }
{
}

// Builds the parts around this Session and hands ownership to the caller. The pointer is returned
// only after every part's constructor has run, so the getters below cannot reach these parts while
// they are being built. A part's constructor that asked the Session for a sibling would go through
// a pointer that does not hold them yet.
std::unique_ptr<Session::Parts, Session::PartsDeleter> Session::createParts()
{
    // std::make_unique would return a pointer with the default deleter, which does not convert to
    // one with PartsDeleter, so the object is made with new and wrapped at once.
    return std::unique_ptr<Parts, PartsDeleter> (new Parts (*this));
}

// Defined in this file because deleting needs the full definition of Parts, which code seeing only
// the Session's header does not have. std::unique_ptr does not call its deleter for a null
// pointer.
void Session::PartsDeleter::operator() (Parts* p) const noexcept
{
    // The members go in reverse order of declaration: midiControlPart first, routingPart last. A
    // part's destructor must not use a sibling declared after it, as that one is already gone. For
    // example, when routingPart is destroyed, monitorRoutingPart no longer exists.
    delete p;
}

// The getters return references into the one Parts object, so a reference stays good as long as
// that object lives and must not be kept longer. None of them checks the pointer, so the parts
// must have been made before the first call.
SessionRouting& Session::getRouting() noexcept                                    { return parts->routingPart; }
// A const Session still holds a pointer to non-const Parts, so the const of the return type is
// what keeps a reader from changing the part. A new const getter that returned a plain reference
// would compile and lose that protection.
const SessionRouting& Session::getRouting() const noexcept                        { return parts->routingPart; }
SessionInstrumentOutputs& Session::getInstrumentOutputs() noexcept                { return parts->instrumentOutputsPart; }
const SessionInstrumentOutputs& Session::getInstrumentOutputs() const noexcept    { return parts->instrumentOutputsPart; }
SessionInserts& Session::getInserts() noexcept                                    { return parts->insertsPart; }
const SessionInserts& Session::getInserts() const noexcept                        { return parts->insertsPart; }
SessionVcas& Session::getVcas() noexcept                                          { return parts->vcasPart; }
const SessionVcas& Session::getVcas() const noexcept                              { return parts->vcasPart; }
// This part is the one that is not given the Session itself. It works through insertsPart,
// channelsPart, vcasPart and videoLanePart alone, and the last of these is made after it.
SessionFaderGestures& Session::getFaderGestures() noexcept                        { return parts->faderGesturesPart; }
SessionSolo& Session::getSolo() noexcept                                          { return parts->soloPart; }
const SessionSolo& Session::getSolo() const noexcept                              { return parts->soloPart; }
SessionSends& Session::getSends() noexcept                                        { return parts->sendsPart; }
const SessionSends& Session::getSends() const noexcept                            { return parts->sendsPart; }
SessionChannels& Session::getChannels() noexcept                                  { return parts->channelsPart; }
const SessionChannels& Session::getChannels() const noexcept                      { return parts->channelsPart; }
// There is no const overload, so code that holds a const Session cannot reach this part. The same
// goes for the other getters that stand here without a const twin.
SessionItems& Session::getItems() noexcept                                        { return parts->itemsPart; }
SessionTempo& Session::getTempo() noexcept                                        { return parts->tempoPart; }
const SessionTempo& Session::getTempo() const noexcept                            { return parts->tempoPart; }
SessionMarkers& Session::getMarkers() noexcept                                    { return parts->markersPart; }
SessionLanes& Session::getLanes() noexcept                                        { return parts->lanesPart; }
const SessionLanes& Session::getLanes() const noexcept                            { return parts->lanesPart; }
SessionArrangement& Session::getArrangement() noexcept                            { return parts->arrangementPart; }
SessionSequences& Session::getSequences() noexcept                                { return parts->sequencesPart; }
const SessionSequences& Session::getSequences() const noexcept                    { return parts->sequencesPart; }
SessionLoudness& Session::getLoudness() noexcept                                  { return parts->loudnessPart; }
SessionEffectChains& Session::getEffectChains() noexcept                          { return parts->effectChainsPart; }
SessionChannelFormats& Session::getChannelFormats() noexcept                      { return parts->channelFormatsPart; }
SessionMonitorRouting& Session::getMonitorRouting() noexcept                      { return parts->monitorRoutingPart; }
const SessionMonitorRouting& Session::getMonitorRouting() const noexcept          { return parts->monitorRoutingPart; }
SessionTransport& Session::getTransport() noexcept                                { return parts->transportPart; }
const SessionTransport& Session::getTransport() const noexcept                    { return parts->transportPart; }
SessionAutomation& Session::getAutomation() noexcept                              { return parts->automationPart; }
const SessionAutomation& Session::getAutomation() const noexcept                  { return parts->automationPart; }
SessionParameterTargets& Session::getTargets() noexcept                           { return parts->targetsPart; }
const SessionParameterTargets& Session::getTargets() const noexcept               { return parts->targetsPart; }
SessionMidiLearn& Session::getMidiLearn() noexcept                                { return parts->midiLearnPart; }
const SessionMidiLearn& Session::getMidiLearn() const noexcept                    { return parts->midiLearnPart; }
SessionAutomationClips& Session::getAutomationClips() noexcept                    { return parts->automationClipsPart; }
SessionRecording& Session::getRecording() noexcept                                { return parts->recordingPart; }
const SessionRecording& Session::getRecording() const noexcept                    { return parts->recordingPart; }
SessionMetronome& Session::getMetronome() noexcept                                { return parts->metronomePart; }
SessionMidiRecording& Session::getMidiRecording() noexcept                        { return parts->midiRecordingPart; }
// Const only: callers outside the parts can read through it, while recordingPart and
// systemSoundPart get the part directly in the constructor.
const SessionTakeFiles& Session::getTakeFiles() const noexcept                    { return parts->takeFilesPart; }
SessionSystemSound& Session::getSystemSound() noexcept                            { return parts->systemSoundPart; }
SessionSyncSettings& Session::getSyncSettings() noexcept                          { return parts->syncSettingsPart; }
SessionPreview& Session::getPreview() noexcept                                    { return parts->previewPart; }
SessionVideoLane& Session::getVideoLane() noexcept                                { return parts->videoLanePart; }
SessionMidiControl& Session::getMidiControl() noexcept                            { return parts->midiControlPart; }
const SessionMidiControl& Session::getMidiControl() const noexcept                { return parts->midiControlPart; }

// From here on the Session answers calls by passing them to the part that does the work. It adds
// no check and keeps no state of its own, so preconditions and edge cases are those of the part's
// method.
void Session::updatePlaybackRange()                     { parts->transportPart.updatePlaybackRange(); }
// Turn looping on or off through this call rather than by writing loopEnabled in PlaybackState,
// because the field alone would leave the transport on its old setting.
void Session::setLoopEnabled (bool on)                  { parts->transportPart.setLoopEnabled (on); }

// Moved tempo items lead to the same full rebuild as rebuildAllAudioItems, not to an update of
// single items. itemsPart is given tempoPart but not the reverse, so word in this direction has to
// go through the Session.
void Session::tempoItemsMoved()                         { parts->itemsPart.rebuildAllAudioItems(); }
void Session::feedbackDueFor (const juce::String& target)   { parts->midiLearnPart.feedbackDueFor (target); }
engine::AudioTrack* Session::addTrack (const juce::String& name, juce::Colour colour) { return parts->insertsPart.addTrack (name, colour); }
int Session::appendInsert (const juce::String& name, juce::Colour colour) { return parts->insertsPart.appendInsert (name, colour); }
void Session::rebuildMixerFormats()                     { parts->insertsPart.rebuildMixerFormats(); }
// The const covers the Session only: the plugin comes back as a non-const pointer, so a caller can
// change it.
engine::Plugin* Session::getEarlyStripPlugin (int insert) const { return parts->insertsPart.getEarlyStripPlugin (insert); }
void Session::setInsertVolumeDb (int insert, float dB)  { parts->insertsPart.setInsertVolumeDb (insert, dB); }
// Only the live MIDI inputs are rebuilt in answer to this; a caller that also needs items or
// routing brought up to date has to ask for that itself. channelsPart is made long before
// midiRecordingPart, which takes a reference to it, so the way back runs through the Session.
void Session::channelTracksChanged()                    { parts->midiRecordingPart.rebuildLiveMidiInputs(); }
// Session::applySnapshot also ends up here when undo or redo has replaced the audio items.
void Session::rebuildAllAudioItems()                    { parts->itemsPart.rebuildAllAudioItems(); }
