extends SceneTree

# The demo project with a part of the addon missing, as a player may get it:
# VORN_DEMO_MISSING is "addon" (no addons/vorn/) or "library" (the addon
# without bin/libvorn.so). The scene's script still runs, says what is
# missing and stops there, without a script error.

const MESSAGES = {
	"addon": "Vorn: no addon in addons/vorn/",
	"library": "Vorn: the addon's library did not load",
}

var missing = OS.get_environment("VORN_DEMO_MISSING")
var main = null
var checks = 0
var failed = 0


func _initialize():
	main = load("res://Main.tscn").instance()
	get_root().add_child(main)


func check(ok, what, detail = ""):
	checks += 1
	if not ok:
		failed += 1
	print("vorn-suite: %s %s %s" % ["ok  " if ok else "FAIL", what, detail])


func _idle(_delta):
	check(MESSAGES.has(missing), "the part to leave out is named", "VORN_DEMO_MISSING=" + missing)
	if MESSAGES.has(missing):
		print("vorn-suite: expect text: " + MESSAGES[missing])
	var script = main.get_script()
	var parsed = script != null and script.resource_path == "res://Main.gd" and script.can_instance()
	check(parsed, "the scene's script parses")
	# A scene whose script did not parse has no member to read.
	if parsed:
		check(main.vorn == null and main.get_child_count() == 0, "no node is made")
		check(not main.is_processing(), "nothing is polled")
	print("vorn-suite: %d checks, %d failed" % [checks, failed])
	quit(1 if failed > 0 else 0)
