ardour { ["type"] = "dsp", name = "Quorbell Check Notes", category = "Utility", license = "MIT", author = "Quorbell",
  description = [[Two notes every half second on channel 1 and a bass drum on channel 16]] }

function dsp_ioconfig () return { { midi_in = 1, midi_out = 1, audio_in = 0, audio_out = 0 } } end
function dsp_has_midi_input () return true end
function dsp_has_midi_output () return true end

local position = 0
local period = 24000

function dsp_run (_, _, n_samples)
  local events = {}
  for i = 1, n_samples do
    local phase = (position + i - 1) % period
    if phase == 0 then
      events[#events + 1] = { time = i, data = { 0x90, 60, 110 } }
      events[#events + 1] = { time = i, data = { 0x90, 64, 110 } }
      events[#events + 1] = { time = i, data = { 0x9F, 36, 120 } }
    elseif phase == period / 2 then
      events[#events + 1] = { time = i, data = { 0x80, 60, 0 } }
      events[#events + 1] = { time = i, data = { 0x80, 64, 0 } }
    end
  end
  position = position + n_samples
  for i, e in ipairs(events) do midiout[i] = e end
end
