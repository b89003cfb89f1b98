<?xml version="1.0" encoding="UTF-8"?>

<TOLVA_PROJECT version="1" currentSequence="0" routeToMixer="0" scaleRoot="0"
               masterDocked="0" masterColour="FFE8B84A" loudnessPreset="0" loudnessDialogue="0"
               loudnessShown="1" ownFolder="0" loudnessFloating="0" masterFormat="2"
               monitorMode="0" monitorDevices="||" scaleType="0">
  <GROUPS/>
  <CHANNELS/>
  <INSERTS>
    <INSERT name="Insert 1" colour="FFC7B591" track="7"/>
    <INSERT name="Insert 2" colour="FFC7A191" track="13"/>
    <INSERT name="Insert 3" colour="FF91C7AC" track="18"/>
    <INSERT name="Insert 4" colour="FF91B5C7" track="23"/>
    <INSERT name="Insert 5" colour="FFB591C7" track="28"/>
    <INSERT name="Insert 6" colour="FFC791B5" track="33"/>
    <INSERT name="Insert 7" colour="FFA8C791" track="38"/>
    <INSERT name="Insert 8" colour="FF9191C7" track="43"/>
    <INSERT name="Insert 9" colour="FFC7B591" track="48"/>
    <INSERT name="Insert 10" colour="FFC7A191" track="53"/>
    <INSERT name="Insert 11" colour="FF91C7AC" track="58"/>
    <INSERT name="Insert 12" colour="FF91B5C7" track="63"/>
    <INSERT name="Insert 13" colour="FFB591C7" track="68"/>
    <INSERT name="Insert 14" colour="FFC791B5" track="73"/>
    <INSERT name="Insert 15" colour="FFA8C791" track="78"/>
    <INSERT name="Insert 16" colour="FF9191C7" track="83"/>
  </INSERTS>
  <LANES>
    <LANE name="Track 1" colour="FFC7A96D" mute="0" solo="0" mixer="0"
          monitor="2" height="54" input="0" inputChannel="0" playChannel="-1"
          channels="2" parentSend="1" bus="88"/>
    <LANE name="Track 2" colour="FFC7886D" mute="0" solo="0" mixer="0"
          monitor="2" height="54" input="0" inputChannel="0" playChannel="-1"
          channels="2" parentSend="1" bus="91"/>
    <LANE name="Track 3" colour="FF6DC79A" mute="0" solo="0" mixer="0"
          monitor="2" height="54" input="0" inputChannel="0" playChannel="-1"
          channels="2" parentSend="1" bus="94"/>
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
  <VIDEO file="" fps="25" startTimecode="0" offset="0" locked="1" sound="0"
         pull="0" overlays="1100" audioChannel="-1" volume="0" muted="0"
         duration="0" soundChannel="-1" cutsScanned="0"/>
  <EDIT formatVersion="1" projectID="0_864944129">
    <TEMPOSEQUENCE>
      <TEMPO startBeat="0" bpm="120" curve="0"/>
      <TIMESIG startBeat="0" numerator="4" denominator="4"/>
    </TEMPOSEQUENCE>
    <MASTERPLUGINS>
      <PLUGIN type="volume" id="1"/>
      <PLUGIN type="level" id="5"/>
      <PLUGIN type="tolvaLoudness" id="6"/>
      <PLUGIN type="tolvaStrip" id="12" stripMode="4" stripIn="2" stripOut="2"
              foldDown="1"/>
    </MASTERPLUGINS>
    <TRACK name="Track 1" id="2" output="default">
      <PLUGIN type="volume" id="3"/>
      <PLUGIN type="level" id="4"/>
    </TRACK>
    <TRACK name="Insert 1" id="7" output="default" colour="ffc7b591">
      <PLUGIN type="auxreturn" busNum="0" id="10"/>
      <PLUGIN type="volume" id="8"/>
      <PLUGIN type="tolvaStrip" id="11" vcaMute="0" stripMode="0" stripIn="2"
              stripOut="2"/>
      <PLUGIN type="level" id="9"/>
    </TRACK>
    <TRACK name="Insert 2" id="13" output="default" colour="ffc7a191">
      <PLUGIN type="auxreturn" busNum="1" id="16"/>
      <PLUGIN type="volume" id="14"/>
      <PLUGIN type="tolvaStrip" id="17" vcaMute="0" stripMode="0" stripIn="2"
              stripOut="2"/>
      <PLUGIN type="level" id="15"/>
    </TRACK>
    <TRACK name="Insert 3" id="18" output="default" colour="ff91c7ac">
      <PLUGIN type="auxreturn" busNum="2" id="21"/>
      <PLUGIN type="volume" id="19"/>
      <PLUGIN type="tolvaStrip" id="22" vcaMute="0" stripMode="0" stripIn="2"
              stripOut="2"/>
      <PLUGIN type="level" id="20"/>
    </TRACK>
    <TRACK name="Insert 4" id="23" output="default" colour="ff91b5c7">
      <PLUGIN type="auxreturn" busNum="3" id="26"/>
      <PLUGIN type="volume" id="24"/>
      <PLUGIN type="tolvaStrip" id="27" vcaMute="0" stripMode="0" stripIn="2"
              stripOut="2"/>
      <PLUGIN type="level" id="25"/>
    </TRACK>
    <TRACK name="Insert 5" id="28" output="default" colour="ffb591c7">
      <PLUGIN type="auxreturn" busNum="4" id="31"/>
      <PLUGIN type="volume" id="29"/>
      <PLUGIN type="tolvaStrip" id="32" vcaMute="0" stripMode="0" stripIn="2"
              stripOut="2"/>
      <PLUGIN type="level" id="30"/>
    </TRACK>
    <TRACK name="Insert 6" id="33" output="default" colour="ffc791b5">
      <PLUGIN type="auxreturn" busNum="5" id="36"/>
      <PLUGIN type="volume" id="34"/>
      <PLUGIN type="tolvaStrip" id="37" vcaMute="0" stripMode="0" stripIn="2"
              stripOut="2"/>
      <PLUGIN type="level" id="35"/>
    </TRACK>
    <TRACK name="Insert 7" id="38" output="default" colour="ffa8c791">
      <PLUGIN type="auxreturn" busNum="6" id="41"/>
      <PLUGIN type="volume" id="39"/>
      <PLUGIN type="tolvaStrip" id="42" vcaMute="0" stripMode="0" stripIn="2"
              stripOut="2"/>
      <PLUGIN type="level" id="40"/>
    </TRACK>
    <TRACK name="Insert 8" id="43" output="default" colour="ff9191c7">
      <PLUGIN type="auxreturn" busNum="7" id="46"/>
      <PLUGIN type="volume" id="44"/>
      <PLUGIN type="tolvaStrip" id="47" vcaMute="0" stripMode="0" stripIn="2"
              stripOut="2"/>
      <PLUGIN type="level" id="45"/>
    </TRACK>
    <TRACK name="Insert 9" id="48" output="default" colour="ffc7b591">
      <PLUGIN type="auxreturn" busNum="8" id="51"/>
      <PLUGIN type="volume" id="49"/>
      <PLUGIN type="tolvaStrip" id="52" vcaMute="0" stripMode="0" stripIn="2"
              stripOut="2"/>
      <PLUGIN type="level" id="50"/>
    </TRACK>
    <TRACK name="Insert 10" id="53" output="default" colour="ffc7a191">
      <PLUGIN type="auxreturn" busNum="9" id="56"/>
      <PLUGIN type="volume" id="54"/>
      <PLUGIN type="tolvaStrip" id="57" vcaMute="0" stripMode="0" stripIn="2"
              stripOut="2"/>
      <PLUGIN type="level" id="55"/>
    </TRACK>
    <TRACK name="Insert 11" id="58" output="default" colour="ff91c7ac">
      <PLUGIN type="auxreturn" busNum="10" id="61"/>
      <PLUGIN type="volume" id="59"/>
      <PLUGIN type="tolvaStrip" id="62" vcaMute="0" stripMode="0" stripIn="2"
              stripOut="2"/>
      <PLUGIN type="level" id="60"/>
    </TRACK>
    <TRACK name="Insert 12" id="63" output="default" colour="ff91b5c7">
      <PLUGIN type="auxreturn" busNum="11" id="66"/>
      <PLUGIN type="volume" id="64"/>
      <PLUGIN type="tolvaStrip" id="67" vcaMute="0" stripMode="0" stripIn="2"
              stripOut="2"/>
      <PLUGIN type="level" id="65"/>
    </TRACK>
    <TRACK name="Insert 13" id="68" output="default" colour="ffb591c7">
      <PLUGIN type="auxreturn" busNum="12" id="71"/>
      <PLUGIN type="volume" id="69"/>
      <PLUGIN type="tolvaStrip" id="72" vcaMute="0" stripMode="0" stripIn="2"
              stripOut="2"/>
      <PLUGIN type="level" id="70"/>
    </TRACK>
    <TRACK name="Insert 14" id="73" output="default" colour="ffc791b5">
      <PLUGIN type="auxreturn" busNum="13" id="76"/>
      <PLUGIN type="volume" id="74"/>
      <PLUGIN type="tolvaStrip" id="77" vcaMute="0" stripMode="0" stripIn="2"
              stripOut="2"/>
      <PLUGIN type="level" id="75"/>
    </TRACK>
    <TRACK name="Insert 15" id="78" output="default" colour="ffa8c791">
      <PLUGIN type="auxreturn" busNum="14" id="81"/>
      <PLUGIN type="volume" id="79"/>
      <PLUGIN type="tolvaStrip" id="82" vcaMute="0" stripMode="0" stripIn="2"
              stripOut="2"/>
      <PLUGIN type="level" id="80"/>
    </TRACK>
    <TRACK name="Insert 16" id="83" output="default" colour="ff9191c7">
      <PLUGIN type="auxreturn" busNum="15" id="86"/>
      <PLUGIN type="volume" id="84"/>
      <PLUGIN type="tolvaStrip" id="87" vcaMute="0" stripMode="0" stripIn="2"
              stripOut="2"/>
      <PLUGIN type="level" id="85"/>
    </TRACK>
    <TRACK name="Tolva bus 1: Track 1" id="88" output="default" colour="ffc7a96d"
           tolvaMade="laneBus" tolvaRoute="35ce441450035903|88||112|">
      <PLUGIN type="tolvaChannels" id="112" chMode="0" chCount="2"/>
      <PLUGIN type="volume" id="89"/>
      <PLUGIN type="level" id="90"/>
    </TRACK>
    <TRACK name="Tolva bus 2: Track 2" id="91" output="default" colour="ffc7886d"
           tolvaMade="laneBus" tolvaRoute="c00692bdcd93a1e6|91||113|">
      <PLUGIN type="tolvaChannels" id="113" chMode="0" chCount="2"/>
      <PLUGIN type="volume" id="92"/>
      <PLUGIN type="level" id="93"/>
    </TRACK>
    <TRACK name="Tolva bus 3: Track 3" id="94" output="default" colour="ff6dc79a"
           tolvaMade="laneBus" tolvaRoute="d07cd9b08be74634|94||114|">
      <PLUGIN type="tolvaChannels" id="114" chMode="0" chCount="2"/>
      <PLUGIN type="volume" id="95"/>
      <PLUGIN type="level" id="96"/>
    </TRACK>
  </EDIT>
</TOLVA_PROJECT>
