-- A session at 48 kHz with one MIDI track: the A4 generator, then Quorbell as a Linux VST.
-- Prints how Ardour describes each parameter, then raises Transpose by five steps of its
-- control, as a user's arrow keys or mouse wheel on the control would. The folder comes
-- as the script's argument.
local folder = arg[1]
AudioEngine:set_backend("None (Dummy)", "", "")
AudioEngine:start(false)
if not create_session(folder, "song", 48000) then error("no session") end
local quorbell = ARDOUR.LuaAPI.new_plugin_info("Quorbell", ARDOUR.PluginType.LXVST)
if quorbell:isnil() then error("Ardour does not list the VST plug-in Quorbell") end
print("scan", quorbell.name, quorbell.creator, quorbell:is_instrument(), quorbell.unique_id)
local tracks = Session:new_midi_track(ARDOUR.ChanCount(ARDOUR.DataType("midi"), 1),
  ARDOUR.ChanCount(ARDOUR.DataType("audio"), 2), true, quorbell, nil, nil, 1, "Quorbell",
  ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
local track = tracks:front()
local insert = track:nth_plugin(0):to_insert()
local plugin = insert:plugin(0)

local descriptors = {}
for index = 0, plugin:parameter_count() - 1 do
  local _, refs = plugin:get_parameter_descriptor(index, ARDOUR.ParameterDescriptor())
  local pd = refs[2]
  descriptors[pd.label] = { index = index, pd = pd }
  print(string.format("param %-13s range %g to %g, default %g, steps %.6f %.6f %.6f, integer %s, toggled %s",
    pd.label, pd.lower, pd.upper, pd.normal, pd.step, pd.smallstep, pd.largestep,
    tostring(pd.integer_step), tostring(pd.toggled)))
end
local transpose = descriptors["Transpose"]
if not transpose then error("no Transpose parameter") end

local control = insert:to_automatable():automation_control(
  Evoral.Parameter(ARDOUR.AutomationType.PluginAutomation, 0, transpose.index), false)
local value = control:get_value()
for _ = 1, 5 do value = math.min(value + transpose.pd.step, transpose.pd.upper) end
control:set_value(value, PBD.GroupControlDisposition.NoGroup)
print(string.format("set Transpose: control %g, plug-in value %g", control:get_value(),
  ARDOUR.LuaAPI.get_plugin_insert_param(insert, transpose.index, false)))

local notes = ARDOUR.LuaAPI.new_luaproc(Session, "Quorbell Check A4")
if notes:isnil() then error("no note generator") end
track:add_processor_by_index(notes, 0, nil, true)
Session:save_state("", false, false, false, false, false)
close_session()
print("saved")
