-- A session at 48 kHz with one MIDI track: the note generator, then Quorbell.
-- The folder comes as the script's argument.
local folder = arg[1]
AudioEngine:set_backend("None (Dummy)", "", "")
AudioEngine:start(false)
if not create_session(folder, "song", 48000) then error("no session") end
local quorbell = ARDOUR.LuaAPI.new_plugin_info("urn:brenvick:quorbell", ARDOUR.PluginType.LV2)
if quorbell:isnil() then error("Ardour does not list urn:brenvick:quorbell") end
print("scan", quorbell.name, quorbell.creator, quorbell:is_instrument(), quorbell.category)
local tracks = Session:new_midi_track(ARDOUR.ChanCount(ARDOUR.DataType("midi"), 1),
  ARDOUR.ChanCount(ARDOUR.DataType("audio"), 2), true, quorbell, nil, nil, 1, "Quorbell",
  ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
local track = tracks:front()
local notes = ARDOUR.LuaAPI.new_luaproc(Session, "Quorbell Check Notes")
if notes:isnil() then error("no note generator") end
track:add_processor_by_index(notes, 0, nil, true)
Session:save_state("", false, false, false, false, false)
close_session()
