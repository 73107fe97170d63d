-- Run by ardour7-lua for scripts/host-soak, once per cycle, after a prelude
-- that sets session_dir, values_file, uri, cycle (1 creates the session),
-- cycle_seconds, automate_seconds and seed.
-- A MIDI track plays Brezzo while its automation moves the instrument and
-- the sound's parameters. Each cycle after the first loads the session the
-- previous one saved and compares every parameter with what was saved; then
-- it plays, stops, saves the session and the values it saved, and closes.
-- Each cycle is its own process: the host cannot close a session twice in one
-- run with its dummy back end (the second close waits forever for its
-- process thread). Prints one line per event; "FAIL ..." lines are failures.

local function say (...) print (string.format (...)) io.stdout:flush () end
local function sleep (s) ARDOUR.LuaAPI.usleep (math.floor (s * 1e6)) end

-- Hosts interpolate between automation points; the plug-in rounds these.
local stepped = { type = true, legato = true, breathSrc = true }

local automated = { "type", "vol", "wet", "size", "tuneA", "vib", "vibRate", "tongue", "noise", "chiff", "bendRange", "legato" }

local function controls_of (track)
	local proc = track:nth_plugin (0)
	if proc:isnil () then return nil end
	local au = proc:to_insert ():to_automatable ()
	local found = {}
	for param in au:all_automatable_params ():iter () do
		local c = au:automation_control (param, false)
		local id = c:name ():match (":(%w+)$")
		if id and c:name ():find ("^property%-") then
			found[id] = c
		end
	end
	return found
end

local function brezzo_track ()
	for r in Session:get_routes ():iter () do
		if r:name () == "Brezzo" then return r end
	end
	return nil
end

local function values (controls)
	local v = {}
	for id, c in pairs (controls) do v[id] = c:get_value () end
	return v
end

local function sorted_ids (t)
	local ids = {}
	for id in pairs (t) do ids[#ids + 1] = id end
	table.sort (ids)
	return ids
end

local function set_automation_state (controls, state)
	for _, id in ipairs (automated) do
		if controls[id] then controls[id]:set_automation_state (state) end
	end
end

-- The plug-in's own saved state (its parameter values), as the host last
-- wrote it. The host neither keeps nor reads back the values of a plug-in's
-- parameters itself: it restores them through this state.
local function newest_plugin_state ()
	local list = io.popen ("ls -t '" .. session_dir .. "'/plugins/*/state*/state.ttl 2>/dev/null")
	local newest = list:read ("*l")
	list:close ()
	if newest == nil then return nil end
	local f = io.open (newest)
	local text = f:read ("*a")
	f:close ()
	return text:match (':StateString> "([^"]*)"'), newest
end

local function save_values (state)
	local f = io.open (values_file, "w")
	f:write (state or "", "\n")
	f:close ()
end

local function saved_values ()
	local f = io.open (values_file)
	local state = f and f:read ("*l")
	if f then f:close () end
	return state
end

AudioEngine:set_backend ("None (Dummy)", "", "")
AudioEngine:set_sample_rate (48000)
AudioEngine:set_buffer_size (256)
if AudioEngine:start (false) ~= 0 then say ("FAIL the audio engine does not start") return end

local controls
if cycle == 1 then
	if create_session (session_dir, "soak", 48000) == nil then say ("FAIL no session") return end
	local pinfo = ARDOUR.LuaAPI.new_plugin_info (uri, ARDOUR.PluginType.LV2)
	if pinfo:isnil () then say ("FAIL the host does not find %s", uri) return end
	local tracks = Session:new_midi_track (ARDOUR.ChanCount (ARDOUR.DataType ("midi"), 1),
		ARDOUR.ChanCount (ARDOUR.DataType ("audio"), 2), true, pinfo, nil, nil, 1, "Brezzo",
		ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true, false)
	controls = controls_of (tracks:front ())
	if controls == nil then say ("FAIL no plug-in on the track") return end
	say ("parameters %d", #sorted_ids (controls))

	-- Seeded automation over the whole run: a point every two seconds.
	math.randomseed (seed)
	local rate = Session:nominal_sample_rate ()
	for _, id in ipairs (automated) do
		local c = controls[id]
		if c == nil then say ("FAIL no parameter %s", id) return end
		local al = c:alist ()
		local lo, hi = c:lower (), c:upper ()
		for t = 0, automate_seconds, 2 do
			local v = lo + (hi - lo) * math.random ()
			if stepped[id] then v = math.floor (v + 0.5) end
			al:add (Temporal.timepos_t (math.floor (t * rate)), v, false, true)
		end
	end
else
	if load_session (session_dir, "soak") == nil then say ("FAIL cycle %d: the saved session does not load", cycle) return end
	local track = brezzo_track ()
	controls = track and controls_of (track)
	if controls == nil then say ("FAIL cycle %d: the reloaded session has no Brezzo", cycle) return end
	sleep (1.0)
	-- What the plug-in holds after the reload, saved aside without switching
	-- the session to it, must be what was saved.
	local before, lost = saved_values (), 0
	Session:save_state ("reloaded", false, false, false, false, false)
	local after, file = newest_plugin_state ()
	if before == nil or before == "" then
		say ("FAIL cycle %d: no plug-in state was saved", cycle)
		lost = lost + 1
	elseif after ~= before then
		say ("FAIL cycle %d: the plug-in's state after reloading differs from the one saved (%s)", cycle, tostring (file))
		lost = lost + 1
	end
	local points = math.floor (automate_seconds / 2) + 1
	if controls.tuneA:alist ():size () < points then
		say ("FAIL cycle %d: automation of tuneA has %d points after reloading, %d saved", cycle, controls.tuneA:alist ():size (), points)
		lost = lost + 1
	end
	say ("reload %d: %d differences", cycle, lost)
end

-- Play from where the previous cycle stopped (the session keeps its position).
set_automation_state (controls, ARDOUR.AutoState.Play)
Session:request_roll (ARDOUR.TransportRequestSource.TRS_UI)
sleep (cycle_seconds)
Session:request_stop (false, false, ARDOUR.TransportRequestSource.TRS_UI)
sleep (0.5)
-- Saved as they stand: the reload must bring back these values, not the
-- automation's at some other time.
set_automation_state (controls, ARDOUR.AutoState.Off)
sleep (0.3)
local now = values (controls)
Session:save_state ("", false, false, false, false, false)
save_values ((newest_plugin_state ()))
say ("saved %d (host's automation: tuning %.3f, type %g)", cycle, now.tuneA, now.type)
close_session ()
