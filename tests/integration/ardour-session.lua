-- Morvella in Ardour's session engine (run by ardour-real-daw.sh through ardour7-lua, dummy backend):
--
--   create FORMAT SESSION_FOLDER EXPORT_FOLDER ONSET
--       a new 48 kHz session with one MIDI track playing Morvella (FORMAT is LV2 or VST3) and one A4
--       placed at sample ONSET; exports the master as "default.wav", turns "Oscillator 1 | Octave"
--       to +1 through Ardour's own control, exports "changed.wav" and saves the session.
--   reload SESSION_FOLDER EXPORT_FOLDER
--       opens the saved session again and exports "reloaded.wav".
--
-- Every stage prints one "morvella-ardour:" line; the shell script judges the audio. A run that dies
-- in Ardour's own threads leaves a WAV missing, and only such a run is repeated.

local mode, format, folder, exportFolder = arg[1], arg[2], arg[3], arg[4]
local onset = tonumber (arg[5] or "0")
local name = folder:match ("([^/]+)/*$")

local rate = 48000
local length = 2 * rate
local changedParameter, changedValue = "Oscillator 1 | Octave", 1
-- Ardour names an LV2 patch property's control after its URI.
local changedProperty = "property-urn:morvella:synth:p009"

local function say (text) print ("morvella-ardour: " .. text) end
local function fail (text) say ("FAIL " .. text); os.exit (1) end

local function export (fileName)
	local e = Session:simple_export ()
	-- The float WAV preset that ardour-real-daw.sh writes into the private configuration.
	if not e:set_preset ("5d0c6b52-3f1e-4f7e-9a55-6d6f72766570") then fail ("no float WAV export preset") end
	e:set_name (fileName)
	e:set_folder (exportFolder)
	e:set_range (0, length)
	if not e:check_outputs () or not e:run_export () then fail ("export of " .. fileName .. " failed") end
	say ("exported " .. fileName .. ".wav")
end

local function morvellaInsert ()
	for route in Session:get_routes ():iter () do
		local proc = route:nth_plugin (0)
		if not proc:isnil () and proc:display_name ():find ("Morvella") then return proc end
	end
	fail ("no Morvella on any track")
end

-- LV2 parameters are patch properties, VST3 parameters plain plug-in controls; either way the
-- value is set through the control Ardour shows for it, as a user's automation would.
local function parameterControl (proc)
	local automatable = proc:to_automatable ()
	for p in automatable:all_automatable_params ():iter () do
		local control = automatable:automation_control (p, false)
		if not control:isnil () and (control:name () == changedParameter or control:name () == changedProperty) then
			return control
		end
	end
	local seen = {}
	for p in automatable:all_automatable_params ():iter () do
		local control = automatable:automation_control (p, false)
		if #seen < 6 then seen[#seen + 1] = p:type () .. "/" .. p:id () .. "=" .. (control:isnil () and "nil" or control:name ()) end
	end
	fail ("Ardour shows no control named \"" .. changedParameter .. "\" (" .. table.concat (seen, ", ") .. ", ...)")
end

AudioEngine:set_backend ("None (Dummy)", "", "")

if mode == "create" then
	if not create_session (folder, name, rate) then fail ("cannot create the session") end
	ARDOUR.LuaAPI.wait_for_process_callback (10, 1)

	local info = nil
	for p in ARDOUR.LuaAPI.list_plugins ():iter () do
		if p.name == "Morvella" and p.type == ARDOUR.PluginType[format] then info = p end
	end
	if not info then fail ("Ardour does not list Morvella as " .. format) end

	local tracks = Session:new_midi_track (ARDOUR.ChanCount (ARDOUR.DataType ("midi"), 1),
	                                       ARDOUR.ChanCount (ARDOUR.DataType ("audio"), 2), true, info, nil, nil, 1,
	                                       "Morvella", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal,
	                                       false, false)
	local track = tracks:front ()
	if track:isnil () then fail ("no MIDI track") end

	-- Ardour's Lua has no MIDI file import: an empty track bounced gives an empty MIDI region.
	local region = track:bounce_range (0, length, ARDOUR.InterThreadInfo (), ARDOUR.LuaAPI.nil_proc (), false, "")
	if region:isnil () then fail ("no MIDI region") end
	track:playlist ():add_region (region, Temporal.timepos_t (0), 1, false)

	-- A new session plays at 120 BPM: a beat is 24000 samples, a tick (1/1920 beat) 12.5 samples.
	local ticks = onset / 12.5
	if ticks ~= math.floor (ticks) then fail ("the onset must be a whole number of ticks") end
	local model = region:to_midiregion ():midi_source (0):model ()
	local notes = model:new_note_diff_command ("A4")
	notes:add (ARDOUR.LuaAPI.new_noteptr (1, Temporal.Beats (0, math.floor (ticks)), Temporal.Beats (2, 0), 69, 100))
	model:apply_command (Session, notes)
	say ("note 69 at sample " .. onset .. " for two beats")

	export ("default")

	local control = parameterControl (morvellaInsert ())
	-- The octave runs from -2 to 2; Ardour's control spans that range in its own units (the plain
	-- value for LV2, the normalised value or the step for VST3).
	local descriptor = control:desc ()
	local value = descriptor.lower + (changedValue + 2) / 4 * (descriptor.upper - descriptor.lower)
	control:set_value (value, PBD.GroupControlDisposition.NoGroup)
	ARDOUR.LuaAPI.wait_for_process_callback (10, 1)
	say ("\"" .. changedParameter .. "\" set to " .. value .. " (control range " .. descriptor.lower .. ".." .. descriptor.upper .. ")")

	export ("changed")

	Session:save_state ("", false, false, false, false, false)
	say ("session saved")
	close_session ()
	say ("done")
elseif mode == "reload" then
	if not load_session (folder, name) then fail ("cannot load the session") end
	ARDOUR.LuaAPI.wait_for_process_callback (10, 1)
	local control = parameterControl (morvellaInsert ())
	-- Informational: Ardour keeps no value of an LV2 property itself, only the plug-in's state does.
	say ("Ardour's control for \"" .. changedParameter .. "\" reads " .. control:get_value () .. " after reload")
	export ("reloaded")
	close_session ()
	say ("done")
else
	fail ("unknown mode " .. tostring (mode))
end
