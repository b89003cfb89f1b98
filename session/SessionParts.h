/*
 * Holds one object of each editing part by value in a single struct, so that they are made
 * together, destroyed together and keep fixed addresses while they refer to one another. The
 * Session owns the struct through a pointer with its own deleter and gives out references to the
 * members. Control enters through the Session's getters or its forwarding methods, and the parts
 * then call each other directly through the references they got in the constructor.
 */
#pragma once

// The Session's editing parts in one piece: only the Session's own files
// include this (a caller includes the header of the part it uses).

#include "session/Session.h"

#include "session/ops/SessionArrangement.h"
#include "session/ops/SessionAutomation.h"
#include "session/ops/SessionAutomationClips.h"
#include "session/ops/SessionChannelFormats.h"
#include "session/ops/SessionChannels.h"
#include "session/ops/SessionEffectChains.h"
#include "session/ops/SessionFaderGestures.h"
#include "session/ops/SessionInserts.h"
#include "session/ops/SessionInstrumentOutputs.h"
#include "session/ops/SessionItems.h"
#include "session/ops/SessionLanes.h"
#include "session/ops/SessionLoudness.h"
#include "session/ops/SessionMarkers.h"
#include "session/ops/SessionMetronome.h"
#include "session/ops/SessionMidiControl.h"
#include "session/ops/SessionMidiLearn.h"
#include "session/ops/SessionMonitorRouting.h"
#include "session/ops/SessionParameterTargets.h"
#include "session/ops/SessionPreview.h"
#include "session/ops/SessionRecording.h"
#include "session/ops/SessionRecordingMidi.h"
#include "session/ops/SessionRouting.h"
#include "session/ops/SessionSends.h"
#include "session/ops/SessionSequences.h"
#include "session/ops/SessionSolo.h"
#include "session/ops/SessionSyncSettings.h"
#include "session/ops/SessionSystemSound.h"
#include "session/ops/SessionTakeFiles.h"
#include "session/ops/SessionTempo.h"
#include "session/ops/SessionTransport.h"
#include "session/ops/SessionVcas.h"
#include "session/ops/SessionVideoLane.h"

/** The parts, made in the order they were always made (a part given a later
    one keeps only the reference until it is asked). Message thread. */
struct Session::Parts
{
    // The parts keep referring to the Session passed here, so it must outlive this object.
    explicit Parts (Session&);

    // The order of these declarations decides the order of construction and, reversed, of
    // destruction. Moving a line changes which siblings already exist when a part is made, so
    // check the constructor's arguments and keep its list in step.
    SessionRouting routingPart;
    SessionInstrumentOutputs instrumentOutputsPart;
    SessionInserts insertsPart;
    SessionChannels channelsPart;
    SessionItems itemsPart;
    SessionTempo tempoPart;
    SessionMarkers markersPart;
    SessionLanes lanesPart;
    SessionSequences sequencesPart;
    SessionArrangement arrangementPart;
    SessionTransport transportPart;
    SessionLoudness loudnessPart;
    SessionEffectChains effectChainsPart;
    SessionChannelFormats channelFormatsPart;
    SessionMonitorRouting monitorRoutingPart;
    SessionAutomation automationPart;
    SessionParameterTargets targetsPart;
    SessionMidiLearn midiLearnPart;
    SessionAutomationClips automationClipsPart;
    SessionVcas vcasPart;
    SessionFaderGestures faderGesturesPart;
    SessionSolo soloPart;
    SessionSends sendsPart;
    SessionRecording recordingPart;
    SessionMetronome metronomePart;
    SessionTakeFiles takeFilesPart;
    SessionMidiRecording midiRecordingPart;
    SessionSystemSound systemSoundPart;
    SessionSyncSettings syncSettingsPart;
    SessionPreview previewPart;
    SessionVideoLane videoLanePart;
    SessionMidiControl midiControlPart;

    // A copied part would still refer to the siblings inside the original struct, so copying is
    // ruled out.
    JUCE_DECLARE_NON_COPYABLE (Parts)
};
