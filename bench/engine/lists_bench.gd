extends SceneTree

# Lists per second in the real engine: a list of 4 atoms to a patch that
# sends it straight back, through the node as a game's script calls it,
# beside a loop that does only the same Array work in GDScript. The
# difference is what the node's road costs: its methods, libpd and the
# engine's calls into the library.

const LISTS = 200000
const ROUNDS = 3

var patches = OS.get_environment("VORN_TEST_PATCHES")


func _initialize():
	var node = load("res://addons/vorn/vorn.gdns").new()
	get_root().add_child(node)
	node.init(0, 2, 48000, 256)
	var id = node.openPatch("echo.pd", patches)
	var best_node = 1e30
	var best_script = 1e30
	for r in range(ROUNDS):
		best_node = min(best_node, through_node(node))
		best_script = min(best_script, script_only())
	print("lists of 4 atoms there and back, best of %d rounds of %d:" % [ROUNDS, LISTS])
	print("  through the node:         %10.0f lists per second (%.0f ns a list)" % [LISTS / best_node, 1e9 * best_node / LISTS])
	print("  the Array work alone:     %10.0f lists per second (%.0f ns a list)" % [LISTS / best_script, 1e9 * best_script / LISTS])
	print("  the node's share of the time: %.0f%%" % (100.0 * (best_node - best_script) / best_node))
	node.closePatch(id)
	node.free()
	quit(0)


func through_node(node):
	var sum = 0.0
	var start = OS.get_ticks_usec()
	for i in range(LISTS):
		node.start_message(4)
		node.add_float(i)
		node.add_float(1.0)
		node.add_float(2.0)
		node.add_float(3.0)
		node.finish_list("echo")
		if node.has_message():
			sum += node.get_next()[0]
	var elapsed = (OS.get_ticks_usec() - start) / 1e6
	if sum != float(LISTS) * (LISTS - 1) / 2:
		print("lists_bench: lists were lost (sum %f)" % sum)
		quit(1)
	return elapsed


# The same values made into an Array, queued and taken back, by GDScript alone.
func script_only():
	var sum = 0.0
	var queue = []
	var start = OS.get_ticks_usec()
	for i in range(LISTS):
		var list = []
		list.push_back(float(i))
		list.push_back(1.0)
		list.push_back(2.0)
		list.push_back(3.0)
		queue.push_back(list)
		if queue.size() > 0:
			sum += queue.pop_front()[0]
	return (OS.get_ticks_usec() - start) / 1e6
