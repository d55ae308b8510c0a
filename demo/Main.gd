extends Node

# Vorn runs Pd inside the game and plays the patch through an audio stream
# of its own, so nothing here goes through the engine's audio buses.

var vorn = null
var patch_id = 0


func _ready():
	# Polled only once the engine runs.
	set_process(false)
	# Loaded, not preloaded: without the addon the script still runs and says so.
	var vorn_script = load("res://addons/vorn/vorn.gdns")
	if vorn_script == null:
		push_error("Vorn: no addon in addons/vorn/: install it into the project (see README.md)")
		return
	# new() of a NativeScript whose library did not load is a script error.
	if not vorn_script.can_instance():
		# The engine has already said why: most often no addons/vorn/bin/libvorn.so.
		push_error("Vorn: the addon's library did not load")
		return
	vorn = vorn_script.new()
	add_child(vorn)
	print("Input devices: ", vorn.get_available_input_devices())
	print("Output devices: ", vorn.get_available_output_devices())
	vorn.set_verbose(true)
	if vorn.init(0, 2, 48000, 256) != 0:
		push_error("Vorn: the Pd engine did not start")
		return
	# openPatch takes a directory of the file system, not a res:// path.
	var patch_dir = ProjectSettings.globalize_path("res://patches")
	patch_id = vorn.openPatch("circle.pd", patch_dir)
	if patch_id == 0:
		push_error("Vorn: cannot open circle.pd in " + patch_dir)
	vorn.computeAudio(true)
	# The node is silent until a volume is set.
	vorn.set_volume(0.5)
	vorn.streamstart()
	set_process(true)


func _process(_delta):
	# The patch sends "azimuth <degrees>" to the script once a second.
	while vorn.has_message():
		print(vorn.get_next())


func _exit_tree():
	if vorn == null:
		return
	vorn.stop()
	if patch_id != 0:
		vorn.closePatch(patch_id)
		patch_id = 0
