<?xml version="1.0" encoding="UTF-8"?>

<TOLVA_PROJECT version="1" currentSequence="0" routeToMixer="0" scaleRoot="0"
               masterDocked="0" masterColour="FFE8B84A" loudnessPreset="0" loudnessDialogue="0"
               loudnessShown="1" ownFolder="0" loudnessFloating="0" masterFormat="-2147483648"
               monitorMode="0" monitorDevices="||" scaleType="0">
  <GROUPS/>
  <CHANNELS/>
  <INSERTS>
    <INSERT name="Insert 1" colour="FFC7B591" track="7"/>
    <INSERT name="Insert 2" colour="FFC7A191" track="11"/>
    <INSERT name="Insert 3" colour="FF91C7AC" track="15"/>
    <INSERT name="Insert 4" colour="FF91B5C7" track="19"/>
    <INSERT name="Insert 5" colour="FFB591C7" track="23"/>
    <INSERT name="Insert 6" colour="FFC791B5" track="27"/>
    <INSERT name="Insert 7" colour="FFA8C791" track="31"/>
    <INSERT name="Insert 8" colour="FF9191C7" track="35"/>
    <INSERT name="Insert 9" colour="FFC7B591" track="39"/>
    <INSERT name="Insert 10" colour="FFC7A191" track="43"/>
    <INSERT name="Insert 11" colour="FF91C7AC" track="47"/>
    <INSERT name="Insert 12" colour="FF91B5C7" track="51"/>
    <INSERT name="Insert 13" colour="FFB591C7" track="55"/>
    <INSERT name="Insert 14" colour="FFC791B5" track="59"/>
    <INSERT name="Insert 15" colour="FFA8C791" track="63"/>
    <INSERT name="Insert 16" colour="FF9191C7" track="67"/>
  </INSERTS>
  <LANES>
    <LANE name="Track 1" colour="FFC7A96D" mute="0" solo="0" mixer="0"
          monitor="2" height="54" input="0" inputChannel="0" playChannel="-1"
          channels="2" parentSend="1"/>
    <LANE name="Track 2" colour="FFC7886D" mute="0" solo="0" mixer="0"
          monitor="2" height="54" input="0" inputChannel="0" playChannel="-1"
          channels="2" parentSend="1"/>
    <LANE name="Track 3" colour="FF6DC79A" mute="0" solo="0" mixer="0"
          monitor="2" height="54" input="0" inputChannel="0" playChannel="-1"
          channels="2" parentSend="1"/>
    <LANE name="Track 4" colour="FF6DA9C7" mute="0" solo="0" mixer="0"
          monitor="2" height="54" input="0" inputChannel="0" playChannel="-1"
          channels="2" parentSend="1"/>
    <LANE name="Track 5" colour="FFA96DC7" mute="0" solo="0" mixer="0"
          monitor="2" height="54" input="0" inputChannel="0" playChannel="-1"
          channels="2" parentSend="1"/>
    <LANE name="Track 6" colour="FFC76DA9" mute="0" solo="0" mixer="0"
          monitor="2" height="54" input="0" inputChannel="0" playChannel="-1"
          channels="2" parentSend="1"/>
    <LANE name="Track 7" colour="FF93C76D" mute="0" solo="0" mixer="0"
          monitor="2" height="54" input="0" inputChannel="0" playChannel="-1"
          channels="2" parentSend="1"/>
    <LANE name="Track 8" colour="FF6D6DC7" mute="0" solo="0" mixer="0"
          monitor="2" height="54" input="0" inputChannel="0" playChannel="-1"
          channels="2" parentSend="1"/>
  </LANES>
  <SEQUENCES>
    <SEQUENCE name="Sequence 1"/>
    <SEQUENCE name="Sequence 2"/>
    <SEQUENCE name="Sequence 3"/>
    <SEQUENCE name="Sequence 4"/>
    <SEQUENCE name="Sequence 5"/>
    <SEQUENCE name="Sequence 6"/>
    <SEQUENCE name="Sequence 7"/>
    <SEQUENCE name="Sequence 8"/>
    <SEQUENCE name="Sequence 9"/>
    <SEQUENCE name="Sequence 10"/>
    <SEQUENCE name="Sequence 11"/>
    <SEQUENCE name="Sequence 12"/>
    <SEQUENCE name="Sequence 13"/>
    <SEQUENCE name="Sequence 14"/>
    <SEQUENCE name="Sequence 15"/>
    <SEQUENCE name="Sequence 16"/>
    <SEQUENCE name="Sequence 17"/>
    <SEQUENCE name="Sequence 18"/>
    <SEQUENCE name="Sequence 19"/>
    <SEQUENCE name="Sequence 20"/>
  </SEQUENCES>
  <PLACEMENTS/>
  <AUDIOCHANNELS/>
  <AUDIOITEMS/>
  <ITEMFX/>
  <CONTROLLERS/>
  <AUTOMATION/>
  <MARKERS/>
  <VIDEO file="" fps="25.0" startTimecode="0.0" offset="0.0" locked="1"
         sound="0" pull="0" overlays="1100" audioChannel="-1" volume="0.0"
         muted="0" duration="0.0" soundChannel="-1" cutsScanned="0"/>
  <EDIT formatVersion="1" projectID="0_885194754" clickGain="0.6000000238418579"
        clickAccent="1" clickRecordingOnly="0">
    <TEMPOSEQUENCE>
      <TEMPO startBeat="0.0" bpm="1e4294967297" curve="0.0"/>
      <TIMESIG startBeat="0.0" numerator="4" denominator="4"/>
    </TEMPOSEQUENCE>
    <MASTERPLUGINS>
      <PLUGIN type="volume" id="1"/>
      <PLUGIN type="level" id="5"/>
      <PLUGIN type="tolvaLoudness" id="6"/>
    </MASTERPLUGINS>
    <TRACK name="Track 1" id="2" output="default">
      <PLUGIN type="volume" id="3"/>
      <PLUGIN type="level" id="4"/>
    </TRACK>
    <TRACK name="Insert 1" id="7" output="default" colour="ffc7b591">
      <PLUGIN type="auxreturn" busNum="0" id="10"/>
      <PLUGIN type="volume" id="8"/>
      <PLUGIN type="level" id="9"/>
    </TRACK>
    <TRACK name="Insert 2" id="11" output="default" colour="ffc7a191">
      <PLUGIN type="auxreturn" busNum="1" id="14"/>
      <PLUGIN type="volume" id="12"/>
      <PLUGIN type="level" id="13"/>
    </TRACK>
    <TRACK name="Insert 3" id="15" output="default" colour="ff91c7ac">
      <PLUGIN type="auxreturn" busNum="2" id="18"/>
      <PLUGIN type="volume" id="16"/>
      <PLUGIN type="level" id="17"/>
    </TRACK>
    <TRACK name="Insert 4" id="19" output="default" colour="ff91b5c7">
      <PLUGIN type="auxreturn" busNum="3" id="22"/>
      <PLUGIN type="volume" id="20"/>
      <PLUGIN type="level" id="21"/>
    </TRACK>
    <TRACK name="Insert 5" id="23" output="default" colour="ffb591c7">
      <PLUGIN type="auxreturn" busNum="4" id="26"/>
      <PLUGIN type="volume" id="24"/>
      <PLUGIN type="level" id="25"/>
    </TRACK>
    <TRACK name="Insert 6" id="27" output="default" colour="ffc791b5">
      <PLUGIN type="auxreturn" busNum="5" id="30"/>
      <PLUGIN type="volume" id="28"/>
      <PLUGIN type="level" id="29"/>
    </TRACK>
    <TRACK name="Insert 7" id="31" output="default" colour="ffa8c791">
      <PLUGIN type="auxreturn" busNum="6" id="34"/>
      <PLUGIN type="volume" id="32"/>
      <PLUGIN type="level" id="33"/>
    </TRACK>
    <TRACK name="Insert 8" id="35" output="default" colour="ff9191c7">
      <PLUGIN type="auxreturn" busNum="7" id="38"/>
      <PLUGIN type="volume" id="36"/>
      <PLUGIN type="level" id="37"/>
    </TRACK>
    <TRACK name="Insert 9" id="39" output="default" colour="ffc7b591">
      <PLUGIN type="auxreturn" busNum="8" id="42"/>
      <PLUGIN type="volume" id="40"/>
      <PLUGIN type="level" id="41"/>
    </TRACK>
    <TRACK name="Insert 10" id="43" output="default" colour="ffc7a191">
      <PLUGIN type="auxreturn" busNum="9" id="46"/>
      <PLUGIN type="volume" id="44"/>
      <PLUGIN type="level" id="45"/>
    </TRACK>
    <TRACK name="Insert 11" id="47" output="default" colour="ff91c7ac">
      <PLUGIN type="auxreturn" busNum="10" id="50"/>
      <PLUGIN type="volume" id="48"/>
      <PLUGIN type="level" id="49"/>
    </TRACK>
    <TRACK name="Insert 12" id="51" output="default" colour="ff91b5c7">
      <PLUGIN type="auxreturn" busNum="11" id="54"/>
      <PLUGIN type="volume" id="52"/>
      <PLUGIN type="level" id="53"/>
    </TRACK>
    <TRACK name="Insert 13" id="55" output="default" colour="ffb591c7">
      <PLUGIN type="auxreturn" busNum="12" id="58"/>
      <PLUGIN type="volume" id="56"/>
      <PLUGIN type="level" id="57"/>
    </TRACK>
    <TRACK name="Insert 14" id="59" output="default" colour="ffc791b5">
      <PLUGIN type="auxreturn" busNum="13" id="62"/>
      <PLUGIN type="volume" id="60"/>
      <PLUGIN type="level" id="61"/>
    </TRACK>
    <TRACK name="Insert 15" id="63" output="default" colour="ffa8c791">
      <PLUGIN type="auxreturn" busNum="14" id="66"/>
      <PLUGIN type="volume" id="64"/>
      <PLUGIN type="level" id="65"/>
    </TRACK>
    <TRACK name="Insert 16" id="67" output="default" colour="ff9191c7">
      <PLUGIN type="auxreturn" busNum="15" id="70"/>
      <PLUGIN type="volume" id="68"/>
      <PLUGIN type="level" id="69"/>
    </TRACK>
  </EDIT>
</TOLVA_PROJECT>
