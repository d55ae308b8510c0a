extends SceneTree

# The demo project played as a player runs it: its main scene in the real
# engine for a few seconds, recorded from the stream's ports, then the game
# quits from a script, so that the scene's own clean-up runs.

const SECONDS = 4.0
const WINDOW = 0.25

var recorder = OS.get_environment("VORN_JACK_RECORD")
var out_dir = OS.get_environment("VORN_ENGINE_OUT")
var checks = 0
var failed = 0
var recorded_at = 0


func _initialize():
	get_root().add_child(load("res://Main.tscn").instance())


func check(ok, what, detail = ""):
	checks += 1
	if not ok:
		failed += 1
	print("vorn-suite: %s %s %s" % ["ok  " if ok else "FAIL", what, detail])


func _idle(_delta):
	if recorded_at == 0:
		record_the_circle()
		recorded_at = OS.get_ticks_msec()
	elif OS.get_ticks_msec() - recorded_at > 1500:
		# Frames have run meanwhile: the scene has printed what the patch said.
		print("vorn-suite: %d checks, %d failed" % [checks, failed])
		quit(1 if failed > 0 else 0)


func record_the_circle():
	var output = []
	var args = ["record", str(SECONDS), str(WINDOW), out_dir.plus_file("demo.wav"), "vorn:outport 0", "vorn:outport 1"]
	OS.execute(recorder, PoolStringArray(args), true, output, true)
	var most_left = 0.0
	var most_right = 0.0
	var windows = 0
	var quiet = 0
	print("  time    left     right")
	for line in ("" if output.empty() else output[0]).split("\n", false):
		var w = line.split(" ", false)
		if w[0] != "window":
			continue
		var l = float(w[2])
		var r = float(w[3])
		windows += 1
		if l + r < 0.05:
			quiet += 1
			continue
		var db = 20 * log(l / r) / log(10)
		most_left = max(most_left, db)
		most_right = max(most_right, -db)
		print("  %5.2f s %6.1f dB %6.1f dB" % [float(w[1]), 20 * log(l) / log(10), 20 * log(r) / log(10)])
	check(windows == int(SECONDS / WINDOW), "the demo recorded", "%d windows" % windows)
	check(quiet == 0, "the source is heard throughout", "%d quiet windows" % quiet)
	# Round the listener: far louder on the left at one time, on the right at another.
	check(most_left > 9.0 and most_right > 9.0, "the source goes from one ear to the other",
			"left up to %.1f dB, right up to %.1f dB" % [most_left, most_right])
