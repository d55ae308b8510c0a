extends SceneTree

# The library in the real engine, as a game's script uses it, on the test
# run's JACK server. What the stream plays is taken by the project's JACK
# recorder (jack_record) and measured there. Each check prints one line;
# lines the engine itself must print are announced with "expect line:" and
# looked for by run_godot.sh.

const VORN_PORTS = ["vorn:outport 0", "vorn:outport 1"]

var recorder = OS.get_environment("VORN_JACK_RECORD")
var patches = OS.get_environment("VORN_TEST_PATCHES")
var methods_file = OS.get_environment("VORN_SCRIPT_METHODS")
var out_dir = OS.get_environment("VORN_ENGINE_OUT")
var Vorn = null
var checks = 0
var failed = 0


func _initialize():
	Vorn = load("res://addons/vorn/vorn.gdns")
	if Vorn == null:
		check(false, "the addon loads", "res://addons/vorn/vorn.gdns did not load")
	else:
		registered_class()
		devices_and_named_start()
		patches_by_id()
		list_there_and_back()
		several_nodes()
		too_few_arguments()
		tone_at_volume()
		binaural_sides()
		freed_while_playing()
	print("vorn-suite: %d checks, %d failed" % [checks, failed])
	quit(1 if failed > 0 else 0)


func check(ok, what, detail = ""):
	checks += 1
	if ok:
		print("vorn-suite: ok   %s %s" % [what, detail])
	else:
		failed += 1
		print("vorn-suite: FAIL %s %s" % [what, detail])
	return ok


func expect_line(text):
	print("vorn-suite: expect line: " + text)


func new_node():
	var node = Vorn.new()
	get_root().add_child(node)
	return node


# What jack_record measured: {"channels": [{rms, peak, mean, frequency}], "windows": [[t, rms...]]}.
func record(name, seconds, window = 0.25):
	var output = []
	var wav = out_dir.plus_file(name + ".wav")
	var args = ["record", str(seconds), str(window), wav] + VORN_PORTS
	OS.execute(recorder, PoolStringArray(args), true, output, true)
	var result = {"channels": [], "windows": []}
	for line in ("" if output.empty() else output[0]).split("\n", false):
		var w = line.split(" ", false)
		if w[0] == "channel":
			result.channels.append({"rms": float(w[3]), "peak": float(w[5]), "mean": float(w[7]),
					"frequency": float(w[9])})
		elif w[0] == "window":
			var row = []
			for i in range(1, w.size()):
				row.append(float(w[i]))
			result.windows.append(row)
		elif w[0] != "rate":
			print("jack_record: " + line)
	return result


func ports(pattern):
	var output = []
	OS.execute(recorder, PoolStringArray(["ports", pattern]), true, output, true)
	return Array(("" if output.empty() else output[0]).split("\n", false))


func send_list(node, receiver, atoms):
	node.start_message(atoms.size())
	for atom in atoms:
		if typeof(atom) == TYPE_STRING:
			node.add_symbol(atom)
		else:
			node.add_float(atom)
	return node.finish_list(receiver)


func expected_methods():
	var names = []
	var file = File.new()
	if file.open(methods_file, File.READ) != OK:
		return names
	while not file.eof_reached():
		var line = file.get_line()
		if line != "" and not line.begins_with("#"):
			names.append(line.split("\t")[0])
	file.close()
	return names


func registered_class():
	var node = new_node()
	check(Vorn.get_instance_base_type() == "AudioStreamPlayer", "base class",
			Vorn.get_instance_base_type())
	check(node is AudioStreamPlayer and node.get_class() == "AudioStreamPlayer", "the node is an AudioStreamPlayer")
	var names = []
	for method in Vorn.get_script_method_list():
		names.append(method.name)
	var wanted = expected_methods()
	# The engine lists them by name, not in the order they were registered.
	names.sort()
	wanted.sort()
	check(wanted.size() == 19 and names == wanted, "the class's 19 methods", str(names))
	node.free()


func devices_and_named_start():
	var node = new_node()
	var inputs = node.get_available_input_devices()
	var outputs = node.get_available_output_devices()
	check("system" in inputs and "system" in outputs, "device lists", "inputs %s outputs %s" % [inputs, outputs])
	check(node.init_devices("system", "system") == 0, "init_devices on the named devices")
	node.streamstart()
	var found = ports("^vorn:")
	check("vorn:outport 0" in found and "vorn:outport 1" in found and "vorn:inport 0" in found,
			"the stream's ports", str(found))
	node.stop()
	node.free()


func patches_by_id():
	var node = new_node()
	node.init(0, 2, 48000, 256)
	node.set_verbose(true)
	var first = node.openPatch("echo.pd", patches)
	var second = node.openPatch("echo.pd", patches)
	check(first > 0 and second > first, "openPatch gives each instance its $0", "%d %d" % [first, second])
	expect_line("VORN : Opened patch echo.pd [%d]" % first)
	node.closePatch(first)
	expect_line("VORN : Closed patch echo.pd [%d]" % first)
	check(node.openPatch("no-such-patch.pd", patches) == 0, "a missing patch gives 0")
	# The second instance still answers.
	send_list(node, "echo", [1])
	check(node.has_message() and node.get_next() == [1.0], "the patch left open still answers")
	node.closePatch(second)
	send_list(node, "echo", [2])
	check(not node.has_message(), "a closed patch answers no more")
	node.free()


func list_there_and_back():
	var node = new_node()
	node.init(0, 2, 48000, 256)
	var id = node.openPatch("echo.pd", patches)
	var sent = [1.0, "grüße ♪ 音", 2.5, "to_vorn"]
	check(send_list(node, "echo", sent) == 0, "finish_list to a bound name gives 0")
	var back = node.get_next() if node.has_message() else null
	check(back == sent, "a list there and back", str(back))
	check(not node.has_message() and node.get_next() == [], "the queue is empty after it")
	check(send_list(node, "nobody-listens", [3]) == -1, "finish_list to an unbound name gives -1")
	node.closePatch(id)
	node.free()


func several_nodes():
	var first = new_node()
	var second = new_node()
	check(first.init(0, 2, 48000, 256) == 0 and second.init(0, 2, 48000, 256) == 0, "two nodes start")
	# Made but never started: it must not take what the others should get.
	var idle = new_node()
	var id = first.openPatch("echo.pd", patches)
	send_list(first, "echo", [7])
	var got = {}
	for pair in [["first", first], ["second", second], ["idle", idle]]:
		var lists = []
		while pair[1].has_message():
			lists.append(pair[1].get_next())
		got[pair[0]] = lists
	check(got.first == [] and got.second == [[7.0]] and got.idle == [],
			"of several nodes, the newest started gets a list, once", str(got))
	first.closePatch(id)
	for node in [first, second, idle]:
		node.free()


func too_few_arguments():
	var node = new_node()
	var result = node.callv("init", [0, 2])
	check(result == null, "a call with too few arguments gives nil", str(result))
	expect_line("Vorn.init: takes 4 arguments, called with 2")
	check(node.callv("openPatch", []) == null, "openPatch with none gives nil")
	expect_line("Vorn.openPatch: takes 2 arguments, called with 0")
	check(node.init(0, 2, 48000, 256) == 0, "the node starts after them")
	var id = node.openPatch("echo.pd", patches)
	send_list(node, "echo", ["still", 1])
	check(id > 0 and node.has_message() and node.get_next() == ["still", 1.0], "and passes lists")
	node.closePatch(id)
	node.free()


func tone_at_volume():
	var node = new_node()
	node.init(0, 2, 48000, 256)
	var id = node.openPatch("sine.pd", patches)
	node.computeAudio(true)
	node.streamstart()
	var silent = record("silent", 0.25)
	check(silent.channels.size() == 2 and silent.channels[0].peak == 0.0 and silent.channels[1].peak == 0.0,
			"silent before a volume is set")
	node.set_volume(0.5)
	var tone = record("tone", 0.5)
	for i in range(tone.channels.size()):
		var c = tone.channels[i]
		# A 1 kHz sine of amplitude 1, at half volume.
		check(abs(c.rms - 0.5 / sqrt(2)) < 0.005 and abs(c.frequency - 1000.0) < 1.0
				and abs(c.peak - 0.5) < 0.005, "the tone at volume 0.5, channel %d" % i,
				"rms %.4f (0.3536) peak %.4f frequency %.2f Hz" % [c.rms, c.peak, c.frequency])
	check(tone.channels.size() == 2, "both channels recorded")
	node.stop()
	node.closePatch(id)
	node.free()


func binaural_sides():
	var node = new_node()
	node.init(0, 2, 48000, 256)
	var id = node.openPatch("binaural_source.pd", patches)
	node.computeAudio(true)
	node.set_volume(1.0)
	node.streamstart()
	for case in [[90, 0, "left"], [270, 1, "right"]]:
		send_list(node, "az", [case[0]])
		var sound = record("binaural_%d" % case[0], 0.5)
		var l = sound.channels[0].rms
		var r = sound.channels[1].rms
		var louder = sound.channels[case[1]].rms
		var softer = sound.channels[1 - case[1]].rms
		# 3 dB at least: at 440 Hz the head shadows little.
		check(softer > 0.0 and louder > sqrt(2) * softer, "binaural~ at %d is louder %s" % [case[0], case[2]],
				"left %.4f right %.4f (%.1f dB)" % [l, r, 20 * log(max(l, 1e-9) / max(r, 1e-9)) / log(10)])
	node.stop()
	node.closePatch(id)
	node.free()


func freed_while_playing():
	var node = new_node()
	node.init(0, 2, 48000, 256)
	node.openPatch("sine.pd", patches)
	node.computeAudio(true)
	node.set_volume(0.25)
	node.streamstart()
	check(ports("^vorn:").size() > 0, "a playing node has ports")
	node.free()
	var left = ports("^vorn")
	check(left.empty(), "freed while it plays, its ports are gone", str(left))
	var next = new_node()
	check(next.init(0, 2, 48000, 256) == 0, "a new node starts")
	next.openPatch("sine.pd", patches)
	next.computeAudio(true)
	next.set_volume(0.25)
	next.streamstart()
	var sound = record("after_free", 0.25)
	check(sound.channels.size() == 2 and abs(sound.channels[0].rms - 0.25 / sqrt(2)) < 0.005,
			"and plays", "rms %.4f" % (sound.channels[0].rms if sound.channels.size() > 0 else 0.0))
	next.stop()
	next.free()
