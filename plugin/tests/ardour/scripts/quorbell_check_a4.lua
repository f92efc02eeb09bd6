ardour { ["type"] = "dsp", name = "Quorbell Check A4", category = "Utility", license = "MIT", author = "Quorbell",
  description = [[A4 (key 69) on channel 1, held while the transport rolls]] }

function dsp_ioconfig () return { { midi_in = 1, midi_out = 1, audio_in = 0, audio_out = 0 } } end
function dsp_has_midi_input () return true end
function dsp_has_midi_output () return true end

-- Ardour runs its processors while the transport is stopped too, so the note follows
-- the transport rather than the number of frames seen.
local sounding = false

function dsp_run (_, _, _)
  local rolling = Session:transport_rolling()
  if rolling ~= sounding then
    midiout[1] = { time = 1, data = { rolling and 0x90 or 0x80, 69, rolling and 100 or 0 } }
    sounding = rolling
  end
end
