<?xml version="1.0" encoding="UTF-8"?>

<TOLVA_PROJECT version="1" currentSequence="1" routeToMixer="1" scaleRoot="11"
               masterDocked="1" masterColour="80123456" loudnessPreset="4" loudnessDialogue="2"
               loudnessShown="0" ownFolder="1" loudnessFloating="1" loudnessWindow="floating|10 20 300 400"
               masterFormat="8" monitorMode="1" monitorDevices="Out A||Out C"
               scaleType="12">
  <GROUPS>
    <GROUP name="Dialogue VCA" colour="FF9A7AD8" members="1,2" link="0"
           vcaDb="-100" mute="1" bus="121" busOutput="2"/>
    <GROUP name="Dialogue VCA" colour="FF9A7AD8" members="" link="0" vcaDb="12"
           mute="1" bus="" busOutput="2"/>
  </GROUPS>
  <UI browser="1"/>
  <CHANNELS>
    <CHANNEL name="Keys" instrument="1" outputChannels="1:2;3:1" midiIn="16"
             enabled="0" rackKey="2.5" sample="" rootNote="127" mixer="2"
             colour="FF5AC2E8" track="101"/>
    <CHANNEL name="MIDI control 1" instrument="0" control="1" port="16" controlChannel="1"
             midiIn="0" enabled="1" rackKey="0" sample="" rootNote="60" mixer="0"
             colour="00000000" track="102"/>
    <CHANNEL name="Kick" instrument="0" midiIn="0" enabled="1" rackKey="0"
             sample="/samples/Kick.wav" rootNote="0" mixer="0" colour="00000000"
             track="103"/>
  </CHANNELS>
  <INSERTS>
    <INSERT name="Insert 1" colour="FFC7B591" track="111" docked="1" format="6"/>
    <INSERT name="Insert 2" colour="FFC7A191" track="112"/>
  </INSERTS>
  <LANES>
    <LANE name="Dialogue" colour="FFC7A96D" mute="1" solo="1" mixer="1"
          monitor="0" height="34" input="3" inputChannel="2" playChannel="0"
          systemSound="notolva" channels="64" parentSend="0" video="1"
          bus="131">
      <SEND kind="2" dest="1" device="Speakers" gain="-6.5" muted="1" source="63"
            count="64" destChannel="63"/>
      <SEND kind="0" dest="0" device="" gain="0" muted="0" source="0" count="0"
            destChannel="0"/>
    </LANE>
    <LANE name="Track 2" colour="00000000" mute="0" solo="0" mixer="0"
          monitor="2" height="300" input="0" inputChannel="0" playChannel="-1"
          channels="1" parentSend="1"/>
  </LANES>
  <SEQUENCES>
    <SEQUENCE name="Sequence 1"/>
    <SEQUENCE name="Sequence 2">
      <NOTES channel="0" data="60,0.125,0.333333,100;60,0.125,0.333333,100,-1,-12.5,1,0,1,1"/>
      <NOTES channel="2" data="60,0.125,0.333333,100"/>
      <EVENTS channel="0" controller="1003" data="0:0;1.5:127" target="ch:0:p:cutoff"/>
      <EVENTS channel="2" controller="128" data="0.25:-8192"/>
    </SEQUENCE>
  </SEQUENCES>
  <PLACEMENTS>
    <P seq="1" lane="1" start="4" offset="2" length="6" muted="1"/>
  </PLACEMENTS>
  <AUDIOCHANNELS>
    <ACH name="Rec Dialogue" mixer="1" track="141"/>
  </AUDIOCHANNELS>
  <AUDIOITEMS>
    <ITEM file="/media/line 1.wav" lane="0" channel="0" start="1.5" offset="0.25"
          length="3" fadeIn="0.1" fadeOut="0.2" fadeInType="4" fadeOutType="2"
          edgeVolume="-3" waveVolume="1.5" knobGain="12" muted="1" pan="-1"
          pitch="24" speed="4" stretch="15" channelMode="201" invertPhase="1"
          reverse="1" locked="1" loop="1" followTempo="1" tempoBpm="93.5"
          snapOffset="0.01" recordedFrom="Input 1" lowCut="80" highCut="12000"
          declick="-3" fx="12!,15" video="1">
      <ENVELOPE plugin="12" param="mix" name="Mix" visible="0" points="0:0;1.25:1"/>
    </ITEM>
    <ITEM file="" lane="0" channel="0" start="0" offset="0" length="1"
          fadeIn="0" fadeOut="0" fadeInType="1" fadeOutType="1" edgeVolume="0"
          muted="0" pan="0" pitch="0" speed="1" stretch="0" reverse="0"
          locked="0" loop="0" followTempo="0" tempoBpm="0" snapOffset="0"
          recordedFrom="" declick="3"/>
  </AUDIOITEMS>
  <ITEMFX>
    <PLUGIN type="vst" id="12"/>
    <PLUGIN type="vst" id="15"/>
  </ITEMFX>
  <CONTROLLERS>
    <LINK target="omni:mix:1:vol" type="2" channel="16" number="127" device="Keyboard"/>
  </CONTROLLERS>
  <AUTOMATION>
    <AUTO target="mix:0:pan" name="Pan" lane="1" start="8" length="4" muted="1"
          points="0,0.5;3.999999,1"/>
  </AUTOMATION>
  <MARKERS>
    <MARKER start="0" name="Start"/>
    <MARKER start="2" end="9.5" name="Scene 2" colour="ff00ff00"/>
  </MARKERS>
  <VIDEO file="/media/picture.mov" fps="23.976" startTimecode="3600" offset="-2"
         locked="0" sound="1" pull="2" overlays="0110" audioChannel="0"
         volume="-60" muted="1" duration="600" soundFile="/media/picture.wav"
         soundChannel="0" cutsScanned="1" cutsFrom="scan">
    <CUT time="1"/>
    <CUT time="4.5"/>
    <SHOT index="1" name="Wide"/>
  </VIDEO>
  <EDIT appVersion="test">
    <TRACK/>
  </EDIT>
</TOLVA_PROJECT>

