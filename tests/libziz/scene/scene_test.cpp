/* Scenes and sources through the public interface: signals and their
 * threads, re-entrancy, find order, groups and reordering, lifetime,
 * property lists and the saved form. */
#include "../video/engine-fixture.hpp"

#include <atomic>
#include <set>
#include <string>

namespace {

// Makes a public colour source, 20 by 10 unless told otherwise. The settings object can go as soon
// as the source exists; the returned reference belongs to the caller, who must release it.
ziz_source_t *color(const char *name, int cx = 20, int cy = 10)
{
	ziz_data_t *s = ziz_data_create();
	ziz_data_set_int(s, "width", cx);
	ziz_data_set_int(s, "height", cy);
	ziz_source_t *src = ziz_source_create("color_source", name, s, nullptr);
	ziz_data_release(s);
	return src;
}

using SceneSignalTest = EngineTest;

// The handler writes into a local struct that is read right after the create call with no wait, so
// the signal has to be raised synchronously on the calling thread.
TEST_F(SceneSignalTest, SourceCreateArrivesBeforeCreationReturns)
{
	struct ctx {
		std::vector<std::string> names;
		std::thread::id thread;
	} c;
	auto on_create = [](void *p, calldata_t *cd) {
		auto *c = static_cast<ctx *>(p);
		ziz_source_t *s = static_cast<ziz_source_t *>(calldata_ptr(cd, "source"));
		// The signal carries whatever source was created; a source that is not a scene gives null
		// here and is left out of the list.
		if (ziz_scene_from_source(s)) {
			c->names.emplace_back(ziz_source_get_name(s));
			c->thread = std::this_thread::get_id();
		}
	};
	signal_handler_connect(ziz_get_signal_handler(), "source_create", on_create, &c);
	ziz_scene_t *scene = ziz_scene_create("Scene 1");
	// An assertion rather than an expectation, because the next line indexes the first entry.
	ASSERT_EQ(c.names.size(), 1u);
	EXPECT_EQ(c.names[0], "Scene 1");
	EXPECT_EQ(c.thread, std::this_thread::get_id());
	/* A private scene (a studio-mode copy) is not announced. */
	ziz_scene_t *copy = ziz_scene_duplicate(scene, nullptr, ZIZ_SCENE_DUP_PRIVATE_REFS);
	ASSERT_NE(copy, nullptr);
	EXPECT_EQ(c.names.size(), 1u);
	ziz_scene_release(copy);
	// The context is a local, so the handler has to be disconnected before the test returns, with
	// the same function and pointer that connected it.
	signal_handler_disconnect(ziz_get_signal_handler(), "source_create", on_create, &c);

	/* Unknown ids give nothing. */
	EXPECT_EQ(ziz_source_create("browser_source", "x", nullptr, nullptr), nullptr);
	EXPECT_EQ(ziz_source_get_display_name("browser_source"), nullptr);
	EXPECT_TRUE(ziz_obj_invalid(nullptr));
	EXPECT_STREQ(ziz_source_get_display_name("color_source"), "Color Source");
	EXPECT_EQ(ziz_scene_from_source(nullptr), nullptr);
	ziz_scene_release(scene);
}

// Shared by the four handlers below. Neither the log nor the counter is guarded by a lock, so the
// handlers have to run on the test's own thread.
struct ReentrantCtx {
	ziz_scene_t *scene;
	std::vector<std::string> log;
	int transforms = 0;
};

// Makes one item the sole selection: every visited item is set to whether it is the chosen one, so
// the others are deselected on the way. A group's members are walked before the group itself, and
// returning true keeps the walk going.
bool select_one(ziz_scene_t *, ziz_sceneitem_t *item, void *param)
{
	ziz_sceneitem_t *chosen = static_cast<ziz_sceneitem_t *>(param);
	if (ziz_sceneitem_is_group(item))
		ziz_sceneitem_group_enum_items(item, select_one, param);
	ziz_sceneitem_select(item, item == chosen);
	return true;
}

// Adds an item while the graphics context and an atomic scene update are both held, with a handler
// that walks and changes the same scene from inside the add. A lock that could not be taken again
// by its own thread would hang here.
TEST_F(SceneSignalTest, ItemAddHandlerSelectsInsideGraphicsAndAtomicUpdate)
{
	ziz_scene_t *scene = ziz_scene_create("main");
	ziz_source_t *a = color("a"), *b = color("b");
	ziz_sceneitem_t *ia = ziz_scene_add(scene, a);
	// Selected before the handlers are connected, so this does not reach the log; it is what makes
	// the later deselect happen.
	ziz_sceneitem_select(ia, true);
	/* The scene is on the program, so the render thread needs its lock. */
	ziz_source_t *fade = show_on_program(scene);
	FrameTap tap;
	ASSERT_TRUE(tap.connect());

	ReentrantCtx c{scene, {}, 0};
	signal_handler_t *sh = ziz_source_get_signal_handler(ziz_scene_get_source(scene));
	auto on_add = [](void *p, calldata_t *cd) {
		auto *c = static_cast<ReentrantCtx *>(p);
		auto *item = static_cast<ziz_sceneitem_t *>(calldata_ptr(cd, "item"));
		c->log.push_back("add");
		// The new item has to be in the scene's list before the signal is raised, or this walk
		// would not meet it and no select would follow.
		ziz_scene_enum_items(c->scene, select_one, item);
	};
	auto on_select = [](void *p, calldata_t *) { static_cast<ReentrantCtx *>(p)->log.push_back("select"); };
	auto on_deselect = [](void *p, calldata_t *) {
		static_cast<ReentrantCtx *>(p)->log.push_back("deselect");
	};
	auto on_transform = [](void *p, calldata_t *) { static_cast<ReentrantCtx *>(p)->transforms++; };
	signal_handler_connect(sh, "item_add", on_add, &c);
	signal_handler_connect(sh, "item_select", on_select, &c);
	signal_handler_connect(sh, "item_deselect", on_deselect, &c);
	signal_handler_connect(sh, "item_transform", on_transform, &c);

	// The update callback captures nothing, so the source goes in and the new item comes back out
	// through this struct.
	struct add_ctx {
		ziz_source_t *src;
		ziz_sceneitem_t *item;
	} ac{b, nullptr};
	// The graphics context is entered first and left last, so the add, its signal and the
	// handler's walk all run nested inside it.
	ziz_enter_graphics();
	ziz_scene_atomic_update(
		scene,
		[](void *p, ziz_scene_t *s) {
			auto *ac = static_cast<add_ctx *>(p);
			ac->item = ziz_scene_add(s, ac->src);
		},
		&ac);
	ziz_leave_graphics();

	ASSERT_NE(ac.item, nullptr);
	// The walk goes from bottom to top: the old item is reached first and loses its selection,
	// then the new one gains it. Swapping the two in the walk would swap the last two entries.
	std::vector<std::string> expect = {"add", "deselect", "select"};
	EXPECT_EQ(c.log, expect);
	EXPECT_TRUE(ziz_sceneitem_selected(ac.item));
	EXPECT_FALSE(ziz_sceneitem_selected(ia));
	/* Selecting what is already selected raises nothing. */
	ziz_sceneitem_select(ac.item, true);
	EXPECT_EQ(c.log.size(), 3u);

	struct ziz_transform_info info;
	// Read first, so that writing the whole struct back changes nothing but the x position.
	ziz_sceneitem_get_info(ac.item, &info);
	info.pos.x = 33;
	ziz_sceneitem_set_info(ac.item, &info);
	// Counted since the handlers were connected, so this also shows that the add and the
	// selections raised no transform signal of their own.
	EXPECT_EQ(c.transforms, 1) << "item_transform inside the call";
	// Begin and end must be paired. The two rotations in between leave the count at 1, and the end
	// brings it to 2, not 3.
	ziz_sceneitem_defer_update_begin(ac.item);
	ziz_sceneitem_set_rot(ac.item, 10);
	ziz_sceneitem_set_rot(ac.item, 20);
	EXPECT_EQ(c.transforms, 1);
	ziz_sceneitem_defer_update_end(ac.item);
	EXPECT_EQ(c.transforms, 2) << "one signal at the end of a deferred update";
	EXPECT_TRUE(tap.wait_frames(2)) << "the render thread goes on";
	tap.disconnect();

	signal_handler_disconnect(sh, "item_add", on_add, &c);
	signal_handler_disconnect(sh, "item_select", on_select, &c);
	signal_handler_disconnect(sh, "item_deselect", on_deselect, &c);
	signal_handler_disconnect(sh, "item_transform", on_transform, &c);
	// Clearing the output takes the scene off the program before the test gives up its own
	// references.
	ziz_set_output_source(0, nullptr);
	ziz_source_release(fade);
	ziz_source_release(a);
	ziz_source_release(b);
	ziz_scene_release(scene);
}

// Appends items in walk order, so the vector must be cleared before it is used again. It does not
// descend into groups: a group appears as one entry. It takes no references; the pointers serve
// for comparison.
bool collect(ziz_scene_t *, ziz_sceneitem_t *item, void *param)
{
	static_cast<std::vector<ziz_sceneitem_t *> *>(param)->push_back(item);
	return true;
}

// Runs one scene through a chain of changes in which each stage starts from the order the previous
// one left. The items are added as i1, iy, i2, which is bottom to top, and the two sources named
// "x" sit at either end.
TEST_F(SceneSignalTest, FindOrderSetOrderAndReorderIntoAndOutOfGroups)
{
	ziz_scene_t *scene = ziz_scene_create("s");
	ziz_source_t *x1 = color("x"), *x2 = color("x"), *y = color("y");
	ziz_sceneitem_t *i1 = ziz_scene_add(scene, x1);
	ziz_sceneitem_t *iy = ziz_scene_add(scene, y);
	ziz_sceneitem_t *i2 = ziz_scene_add(scene, x2);
	EXPECT_EQ(ziz_scene_find_source(scene, "x"), i1) << "bottom-most";
	EXPECT_EQ(ziz_scene_rfind_source(scene, "x"), i2) << "top-most";
	EXPECT_EQ(ziz_scene_find_source(scene, "nope"), nullptr);

	/* Names are not unique: the first in creation order wins. */
	ziz_source_t *by_name = ziz_get_source_by_name("x");
	// The lookup returns a reference of its own, which is why it is released separately from x1.
	EXPECT_EQ(by_name, x1);
	ziz_source_release(by_name);

	int reorders = 0;
	auto on_reorder = [](void *p, calldata_t *) { ++*static_cast<int *>(p); };
	signal_handler_t *sh = ziz_source_get_signal_handler(ziz_scene_get_source(scene));
	signal_handler_connect(sh, "reorder", on_reorder, &reorders);

	// The expected lists read bottom to top and build on each other, so the steps cannot be
	// shuffled. From i1, iy, i2, moving i1 up gives iy, i1, i2; i2 to the bottom gives i2, iy, i1;
	// i2 to the top gives iy, i1, i2. A move that changes nothing must raise no signal.
	struct {
		ziz_sceneitem_t *item;
		enum ziz_order_movement move;
		std::vector<ziz_sceneitem_t *> expect;
		int signals;
	} steps[] = {
		{i2, ZIZ_ORDER_MOVE_UP, {i1, iy, i2}, 0}, /* already on top */
		{i1, ZIZ_ORDER_MOVE_DOWN, {i1, iy, i2}, 0},
		{i1, ZIZ_ORDER_MOVE_UP, {iy, i1, i2}, 1},
		{i2, ZIZ_ORDER_MOVE_BOTTOM, {i2, iy, i1}, 1},
		{i2, ZIZ_ORDER_MOVE_TOP, {iy, i1, i2}, 1},
	};
	for (auto &s : steps) {
		// Reset for each step, so the count covers this one move.
		reorders = 0;
		ziz_sceneitem_set_order(s.item, s.move);
		std::vector<ziz_sceneitem_t *> got;
		ziz_scene_enum_items(scene, collect, &got);
		EXPECT_EQ(got, s.expect);
		EXPECT_EQ(reorders, s.signals);
	}

	/* Group y; keep its canvas position. */
	struct vec2 pos;
	// Set while iy is still at the top level, so 50, 60 are canvas coordinates that the checks
	// after grouping and ungrouping can compare with.
	vec2_set(&pos, 50, 60);
	ziz_sceneitem_set_pos(iy, &pos);
	// The group starts empty; its members are moved in by the reorder call below.
	ziz_sceneitem_t *gi = ziz_scene_add_group(scene, "G");
	ASSERT_NE(gi, nullptr);
	EXPECT_EQ(ziz_scene_from_source(ziz_sceneitem_get_source(gi)), nullptr) << "groups are not scenes";
	ziz_scene_t *gscene = ziz_sceneitem_group_get_scene(gi);
	ASSERT_NE(gscene, nullptr);

	/* Bottom to top: i1, G{ iy, i2 }. */
	reorders = 0;
	// Each entry pairs a parent group with an item, where a null group means the top level. The
	// group has an entry of its own, followed by its members.
	struct ziz_sceneitem_order_info order[] = {{nullptr, i1}, {nullptr, gi}, {gi, iy}, {gi, i2}};
	ASSERT_TRUE(ziz_scene_reorder_items2(scene, order, 4));
	// One signal for the whole call, although two items change parent in it.
	EXPECT_EQ(reorders, 1);
	std::vector<ziz_sceneitem_t *> top, members;
	ziz_scene_enum_items(scene, collect, &top);
	ziz_sceneitem_group_enum_items(gi, collect, &members);
	EXPECT_EQ(top, (std::vector<ziz_sceneitem_t *>{i1, gi}));
	EXPECT_EQ(members, (std::vector<ziz_sceneitem_t *>{iy, i2}));
	EXPECT_EQ(ziz_sceneitem_get_group(scene, iy), gi);
	EXPECT_EQ(ziz_sceneitem_get_group(scene, i1), nullptr);
	// Joining a group changes the item's owning scene to the group's inner scene, while the item
	// pointer stays the same.
	EXPECT_EQ(ziz_sceneitem_get_scene(iy), gscene);

	/* iy's canvas corner stays where it was. */
	struct matrix4 gdraw, ybox;
	ziz_sceneitem_get_draw_transform(gi, &gdraw);
	// Inside a group the box transform is relative to the group, so it is multiplied by the
	// group's draw transform to get back to the canvas. The result must be 50, 60 however the
	// offset is split between the group and its member.
	ziz_sceneitem_get_box_transform(iy, &ybox);
	struct matrix4 world;
	matrix4_mul(&world, &ybox, &gdraw);
	EXPECT_NEAR(world.t.x, 50, 0.01);
	EXPECT_NEAR(world.t.y, 60, 0.01);

	/* And out again: i2 back to the top level, on top. */
	reorders = 0;
	// Listing i2 last with no group both takes it out and puts it on top.
	struct ziz_sceneitem_order_info order2[] = {{nullptr, i1}, {nullptr, gi}, {gi, iy}, {nullptr, i2}};
	ASSERT_TRUE(ziz_scene_reorder_items2(scene, order2, 4));
	EXPECT_EQ(reorders, 1);
	// The collector appends, so entries from the previous walk would otherwise still be there.
	top.clear();
	members.clear();
	ziz_scene_enum_items(scene, collect, &top);
	ziz_sceneitem_group_enum_items(gi, collect, &members);
	EXPECT_EQ(top, (std::vector<ziz_sceneitem_t *>{i1, gi, i2}));
	EXPECT_EQ(members, (std::vector<ziz_sceneitem_t *>{iy}));

	/* Ungrouping keeps the canvas position too. */
	ziz_sceneitem_group_ungroup(gi);
	top.clear();
	ziz_scene_enum_items(scene, collect, &top);
	// The freed member takes the place the group had, between i1 and i2. The group item is not
	// used after this point.
	EXPECT_EQ(top, (std::vector<ziz_sceneitem_t *>{i1, iy, i2}));
	// Brings the transform up to date before it is read. With the group gone, the box transform is
	// already in canvas coordinates and needs no second matrix.
	ziz_sceneitem_force_update_transform(iy);
	ziz_sceneitem_get_box_transform(iy, &ybox);
	EXPECT_NEAR(ybox.t.x, 50, 0.01);
	EXPECT_NEAR(ybox.t.y, 60, 0.01);

	signal_handler_disconnect(sh, "reorder", on_reorder, &reorders);
	ziz_source_release(x1);
	ziz_source_release(x2);
	ziz_source_release(y);
	ziz_scene_release(scene);
}

/* ---- Lifetime ---- */

using LifetimeTest = EngineTest;

// Separates three things: removing a source, which unlists it and takes it out of scenes;
// releasing the creator's reference; and the actual destruction, which waits for the last holder.
TEST_F(LifetimeTest, RemoveDuringEnumerationAndRemoveIsNotDestroy)
{
	std::vector<ziz_source_t *> mine;
	for (int i = 0; i < 5; i++)
		mine.push_back(color(("s" + std::to_string(i)).c_str()));
	ziz_scene_t *scene = ziz_scene_create("holder");
	ziz_sceneitem_t *item = ziz_scene_add(scene, mine[2]);
	ziz_sceneitem_addref(item); /* an item holder, like the source tree's */

	bool destroyed = false;
	auto on_destroy = [](void *p, calldata_t *) { *static_cast<bool *>(p) = true; };
	// There is no matching disconnect, because the source that raises this signal is itself
	// destroyed before the test ends.
	signal_handler_connect(ziz_source_get_signal_handler(mine[2]), "destroy", on_destroy, &destroyed);

	int visited = 0;
	// Removes each source from inside the walk that is visiting it. The scene does not count
	// towards the five, so the walk covers the colour sources and not their holder.
	ziz_enum_sources(
		[](void *p, ziz_source_t *s) {
			++*static_cast<int *>(p);
			ziz_source_remove(s);
			return true;
		},
		&visited);
	EXPECT_EQ(visited, 5) << "the walk reaches the end while removing";
	for (ziz_source_t *s : mine)
		EXPECT_TRUE(ziz_source_removed(s));
	int left = 0;
	// The comma expression counts the source and then returns true to go on. Removed sources are
	// no longer listed even though the test still holds references to them.
	ziz_enum_sources([](void *p, ziz_source_t *) { return ++*static_cast<int *>(p), true; }, &left);
	EXPECT_EQ(left, 0);
	EXPECT_TRUE(ziz_sceneitem_removed(item)) << "a removed source leaves its scenes";

	// The third source is kept back so that its release can be checked by itself. After that
	// release, the scene item is what keeps it alive.
	for (ziz_source_t *s : mine)
		if (s != mine[2])
			ziz_source_release(s);
	ziz_source_release(mine[2]);
	EXPECT_FALSE(destroyed) << "the item holder keeps it";
	EXPECT_STREQ(ziz_source_get_name(ziz_sceneitem_get_source(item)), "s2");
	// Dropping the item's last reference drops its hold on the source, and the destroy signal must
	// have been raised by the time this returns.
	ziz_sceneitem_release(item);
	EXPECT_TRUE(destroyed) << "destroy at the last release";
	ziz_scene_release(scene);
}

// Passed between the test thread and the render thread. The fields the test polls are atomic; the
// thread id is plain because it is written and read on the render thread, within the same release.
struct Releaser {
	std::atomic<ziz_source_t *> victim{nullptr};
	std::atomic<bool> destroyed_on_render{false};
	std::atomic<bool> destroyed{false};
	std::thread::id render_id;
};
// The source callbacks capture nothing and the create callback has no parameter for test data, so
// the object is reached through this pointer. It must be set before the source is created.
Releaser *releaser = nullptr;

// Hands the last reference of one source to another source's render callback, then checks that the
// destroy signal is raised on the thread that released it.
TEST_F(LifetimeTest, LastReleaseInsideRenderDestroysOnRenderThread)
{
	Releaser r;
	releaser = &r;
	ziz_source_info info{};
	info.id = "test_releaser";
	info.type = ZIZ_SOURCE_TYPE_INPUT;
	info.output_flags = ZIZ_SOURCE_VIDEO;
	info.get_name = [](void *) -> const char * { return "releaser"; };
	// The returned pointer comes back as the data argument of the render callback. It refers to a
	// local of the test, so the destroy callback has nothing to free.
	info.create = [](ziz_data_t *, ziz_source_t *) -> void * { return releaser; };
	info.destroy = [](void *) {};
	info.get_width = [](void *) -> uint32_t { return 4; };
	info.get_height = [](void *) -> uint32_t { return 4; };
	/* Drawn with the graphics context held: drop the last reference. */
	info.video_render = [](void *d, gs_effect_t *) {
		auto *r = static_cast<Releaser *>(d);
		// The exchange takes the pointer out in one step, so later frames see null and the
		// reference is released once.
		ziz_source_t *v = r->victim.exchange(nullptr);
		if (v) {
			// Stored before the release, because the destroy handler runs inside that call and
			// compares against it.
			r->render_id = std::this_thread::get_id();
			ziz_source_release(v);
		}
	};
	ziz_register_source(&info);

	ziz_source_t *victim = color("victim");
	auto on_destroy = [](void *p, calldata_t *) {
		auto *r = static_cast<Releaser *>(p);
		// The result is stored before the flag the test waits on, so once the flag is seen, the
		// result is ready to read.
		r->destroyed_on_render = std::this_thread::get_id() == r->render_id;
		r->destroyed = true;
	};
	signal_handler_connect(ziz_source_get_signal_handler(victim), "destroy", on_destroy, &r);

	ziz_source_t *rel = ziz_source_create("test_releaser", "rel", nullptr, nullptr);
	ziz_scene_t *scene = ziz_scene_create("r");
	ziz_scene_add(scene, rel);
	ziz_source_t *fade = show_on_program(scene);
	// This hands the test's reference to the render thread, which may release it on any frame from
	// now on. The handler is therefore connected earlier, and the test does not touch or release
	// the victim afterwards.
	r.victim = victim;
	ASSERT_TRUE(wait_until([&] { return r.destroyed.load(); }));
	EXPECT_TRUE(r.destroyed_on_render);

	ziz_set_output_source(0, nullptr);
	ziz_source_release(fade);
	ziz_source_release(rel);
	ziz_scene_release(scene);
	// Shut down while the local object still exists, since the registered callbacks reach it
	// through the source's data and the global pointer.
	ziz_shutdown();
	releaser = nullptr;
}

/* ---- Properties ---- */

struct PropsProbe {
	int modified_calls = 0;
	int clicks = 0;
};
// The property callbacks capture nothing and count through this pointer, so it must be set before
// properties are built or a button is pressed.
PropsProbe *props_probe = nullptr;

// Builds a new list holding one property of each kind, in the order the test's table expects. It
// ignores its argument, so it gives the same list for a created source and for a type asked about
// by id. The caller destroys the result.
ziz_properties_t *all_kinds(void *)
{
	ziz_properties_t *p = ziz_properties_create();
	ziz_properties_set_flags(p, ZIZ_PROPERTIES_DEFER_UPDATE);
	ziz_properties_add_bool(p, "b", "Bool");
	ziz_properties_add_int_slider(p, "i", "Int", 0, 100, 5);
	ziz_property_int_set_suffix(ziz_properties_get(p, "i"), " px");
	ziz_properties_add_float(p, "f", "Float", 0.0, 1.0, 0.1);
	ziz_properties_add_text(p, "t", "Text", ZIZ_TEXT_PASSWORD);
	ziz_properties_add_path(p, "path", "Path", ZIZ_PATH_DIRECTORY, "*.png", "/tmp");
	ziz_property_t *mode = ziz_properties_add_list(p, "mode", "Mode", ZIZ_COMBO_TYPE_LIST, ZIZ_COMBO_FORMAT_STRING);
	ziz_property_list_add_string(mode, "One", "1");
	ziz_property_list_add_string(mode, "Two", "2");
	// Left empty here. The callback below cannot capture this pointer, so it finds the list again
	// by name.
	ziz_property_t *dep = ziz_properties_add_list(p, "dep", "Dependent", ZIZ_COMBO_TYPE_EDITABLE, ZIZ_COMBO_FORMAT_INT);
	(void)dep;
	/* The dependent list is filled from the mode, as devices are. */
	ziz_property_set_modified_callback(mode, [](ziz_properties_t *props, ziz_property_t *, ziz_data_t *settings) {
		props_probe->modified_calls++;
		ziz_property_t *d = ziz_properties_get(props, "dep");
		// Cleared first, so that repeated calls replace the entries instead of adding to them.
		ziz_property_list_clear(d);
		// The mode's value is the number of entries to make: "2" gives v0 and v1, "1" gives v0,
		// and "0" leaves the list empty.
		int n = atoi(ziz_data_get_string(settings, "mode"));
		for (int i = 0; i < n; i++)
			ziz_property_list_add_int(d, ("v" + std::to_string(i)).c_str(), i);
		// True asks for the form to be rebuilt; it is the value the test gets back when it reports
		// the change.
		return true;
	});
	ziz_properties_add_color(p, "c", "Colour");
	ziz_properties_add_button(p, "btn", "Press", [](ziz_properties_t *, ziz_property_t *, void *) {
		props_probe->clicks++;
		return true;
	});
	ziz_properties_add_font(p, "font", "Font");
	ziz_properties_add_editable_list(p, "files", "Files", ZIZ_EDITABLE_LIST_TYPE_FILES, "*.*", "/");
	ziz_property_t *fps = ziz_properties_add_frame_rate(p, "fps", "Rate");
	ziz_property_frame_rate_option_add(fps, "match", "Match output");
	ziz_property_frame_rate_fps_range_add(fps, {1, 1}, {60, 1});
	// Handed over to the group: it is not destroyed separately but goes with the outer list.
	ziz_properties_t *inner = ziz_properties_create();
	ziz_properties_add_bool(inner, "inner_b", "Inner");
	ziz_properties_add_group(p, "grp", "Group", ZIZ_GROUP_CHECKABLE, inner);
	return p;
}

using PropertiesTest = EngineTest;

TEST_F(PropertiesTest, EveryKindWalksAndAnswersAsTheFormsExpect)
{
	PropsProbe probe;
	// Set before the source is created, because the create callback returns this pointer and the
	// modified callback writes through it.
	props_probe = &probe;
	ziz_source_info info{};
	info.id = "test_props";
	info.type = ZIZ_SOURCE_TYPE_INPUT;
	info.output_flags = ZIZ_SOURCE_VIDEO;
	info.get_name = [](void *) -> const char * { return "props"; };
	info.create = [](ziz_data_t *, ziz_source_t *) -> void * { return props_probe; };
	info.destroy = [](void *) {};
	// With no settings passed at creation, the mode comes from this default, which is where the
	// two dependent entries further down come from.
	info.get_defaults = [](ziz_data_t *s) { ziz_data_set_default_string(s, "mode", "2"); };
	info.get_properties = all_kinds;
	ziz_register_source(&info);
	EXPECT_TRUE(ziz_is_source_configurable("test_props"));
	EXPECT_FALSE(ziz_is_source_configurable("nothing"));

	ziz_source_t *src = ziz_source_create("test_props", "p", nullptr, nullptr);
	ziz_properties_t *props = ziz_source_properties(src);
	ASSERT_NE(props, nullptr);
	// Fetching the properties has already run the mode's callback with the source's settings, so
	// the dependent list is filled before a form shows it.
	EXPECT_EQ(probe.modified_calls, 1) << "the settings are applied once";
	EXPECT_EQ(ziz_properties_get_flags(props) & ZIZ_PROPERTIES_DEFER_UPDATE, (uint32_t)ZIZ_PROPERTIES_DEFER_UPDATE);

	// In the order the properties were added. The group counts as one entry, and the property
	// inside it is missing from the table because the walk does not enter groups.
	struct kind {
		const char *name;
		enum ziz_property_type type;
	} expect[] = {{"b", ZIZ_PROPERTY_BOOL},     {"i", ZIZ_PROPERTY_INT},       {"f", ZIZ_PROPERTY_FLOAT},
		      {"t", ZIZ_PROPERTY_TEXT},     {"path", ZIZ_PROPERTY_PATH},   {"mode", ZIZ_PROPERTY_LIST},
		      {"dep", ZIZ_PROPERTY_LIST},   {"c", ZIZ_PROPERTY_COLOR},     {"btn", ZIZ_PROPERTY_BUTTON},
		      {"font", ZIZ_PROPERTY_FONT},  {"files", ZIZ_PROPERTY_EDITABLE_LIST},
		      {"fps", ZIZ_PROPERTY_FRAME_RATE}, {"grp", ZIZ_PROPERTY_GROUP}};
	ziz_property_t *p = ziz_properties_first(props);
	size_t n = 0;
	for (; p; ziz_property_next(&p), n++) {
		// Stops before the table is read past its end if there are more properties than expected;
		// the check after the loop catches too few.
		ASSERT_LT(n, sizeof(expect) / sizeof(expect[0]));
		EXPECT_STREQ(ziz_property_name(p), expect[n].name);
		EXPECT_EQ(ziz_property_get_type(p), expect[n].type);
		EXPECT_TRUE(ziz_property_visible(p));
		EXPECT_TRUE(ziz_property_enabled(p));
	}
	EXPECT_EQ(n, sizeof(expect) / sizeof(expect[0]));

	ziz_property_t *i = ziz_properties_get(props, "i");
	EXPECT_EQ(ziz_property_int_type(i), 1) << "slider";
	EXPECT_EQ(ziz_property_int_step(i), 5);
	EXPECT_STREQ(ziz_property_int_suffix(i), " px");
	// Compared with plain numbers instead of the constants used to build the list, so renumbering
	// an enum would fail here even though the code still compiles.
	EXPECT_EQ(ziz_property_text_type(ziz_properties_get(props, "t")), 1);
	EXPECT_EQ(ziz_property_path_type(ziz_properties_get(props, "path")), 2);
	EXPECT_STREQ(ziz_property_path_default_path(ziz_properties_get(props, "path")), "/tmp");
	ziz_property_t *mode = ziz_properties_get(props, "mode");
	EXPECT_EQ(ziz_property_list_format(mode), 3);
	EXPECT_EQ(ziz_property_list_type(mode), 2);
	EXPECT_STREQ(ziz_property_list_item_string(mode, 1), "2");
	ziz_property_t *dep = ziz_properties_get(props, "dep");
	EXPECT_EQ(ziz_property_list_type(dep), 1) << "editable";
	EXPECT_EQ(ziz_property_list_item_count(dep), 2u) << "filled by the modified callback";
	EXPECT_EQ(ziz_property_editable_list_type(ziz_properties_get(props, "files")), 1);
	ziz_property_t *fps = ziz_properties_get(props, "fps");
	EXPECT_EQ(ziz_property_frame_rate_options_count(fps), 1u);
	EXPECT_STREQ(ziz_property_frame_rate_option_name(fps, 0), "match");
	EXPECT_EQ(ziz_property_frame_rate_fps_range_max(fps, 0).numerator, 60u);
	ziz_property_t *grp = ziz_properties_get(props, "grp");
	EXPECT_EQ(ziz_property_group_type(grp), 2);
	ziz_property_t *inner = ziz_properties_get(props, "inner_b");
	ASSERT_NE(inner, nullptr) << "found inside the group";
	EXPECT_EQ(ziz_properties_first(ziz_property_group_content(grp)), inner);

	/* A change, then the modified callback asks for a rebuild. */
	ziz_data_t *settings = ziz_source_get_settings(src);
	ziz_data_set_string(settings, "mode", "1");
	// Writing the setting does not run the callback; this call does. The list then shrinks from
	// two entries to one.
	EXPECT_TRUE(ziz_property_modified(mode, settings));
	EXPECT_EQ(ziz_property_list_item_count(dep), 1u);
	EXPECT_FALSE(ziz_property_modified(i, settings)) << "no callback: no rebuild";
	EXPECT_TRUE(ziz_property_button_clicked(ziz_properties_get(props, "btn"), src));
	EXPECT_EQ(probe.clicks, 1);

	/* apply_settings runs each callback again with other settings. */
	ziz_data_t *other = ziz_data_create();
	ziz_data_set_string(other, "mode", "0");
	ziz_properties_apply_settings(props, other);
	// The callback read the "0" from the object passed in, not the "1" still held in the source's
	// settings.
	EXPECT_EQ(ziz_property_list_item_count(dep), 0u);
	ziz_data_release(other);

	ziz_properties_destroy(props);
	ziz_properties_t *by_type = ziz_get_source_properties("test_props");
	ASSERT_NE(by_type, nullptr);
	// Two entries although the source's mode is now "1": asking by type involves no instance, so
	// the default "2" applies.
	EXPECT_EQ(ziz_property_list_item_count(ziz_properties_get(by_type, "dep")), 2u) << "defaults applied";
	ziz_properties_destroy(by_type);
	EXPECT_EQ(ziz_get_source_properties("nothing"), nullptr);

	/* A settings update lands at once in the source's own object. */
	ziz_data_t *upd = ziz_data_create();
	ziz_data_set_int(upd, "i", 42);
	ziz_source_update(src, upd);
	ziz_data_release(upd);
	EXPECT_EQ(ziz_data_get_int(settings, "i"), 42);
	ziz_data_release(settings);

	ziz_source_release(src);
	// Ends the engine while the probe still exists, and only then is the global pointer cleared.
	ziz_shutdown();
	props_probe = nullptr;
}

/* ---- Saved form ---- */

using SaveLoadTest = EngineTest;

// Saves two sources, a group and a scene, drops them, loads them again and compares flags, private
// settings and transforms with values taken beforehand.
TEST_F(SaveLoadTest, SceneWithGroupSurvivesSaveAndLoad)
{
	ziz_scene_t *scene = ziz_scene_create("saved");
	// Different sizes, so that swapping the two sources would show in the transforms.
	ziz_source_t *a = color("a", 40, 30), *b = color("b", 50, 20);
	ziz_data_t *as = ziz_source_get_settings(a);
	ziz_data_set_ptr(as, "window_ptr", as); /* never saved */
	ziz_data_release(as);
	ziz_data_t *apriv = ziz_source_get_private_settings(a);
	ziz_data_set_bool(apriv, "mixer_hidden", true);
	ziz_data_release(apriv);

	ziz_sceneitem_t *ia = ziz_scene_add(scene, a);
	ziz_sceneitem_t *ib = ziz_scene_add(scene, b);
	// Zeroed first, then given a rotation, an uneven scale and a corner alignment, so that losing
	// any of them in the saved form would change the matrix compared at the end.
	struct ziz_transform_info info {};
	vec2_set(&info.pos, 30, 40);
	info.rot = 45;
	vec2_set(&info.scale, 2, 1.5f);
	info.alignment = ZIZ_ALIGN_RIGHT | ZIZ_ALIGN_BOTTOM;
	info.bounds_type = ZIZ_BOUNDS_NONE;
	ziz_sceneitem_set_info(ia, &info);
	// Four different values, so that edges mixed up on loading would be noticed.
	struct ziz_sceneitem_crop crop = {1, 2, 3, 4};
	ziz_sceneitem_set_crop(ia, &crop);
	ziz_sceneitem_set_locked(ia, true);
	// Hidden before it is grouped, so the flag has to survive both the move into the group and the
	// reload.
	ziz_sceneitem_set_visible(ib, false);
	ziz_data_t *ipriv = ziz_sceneitem_get_private_settings(ia);
	ziz_data_set_string(ipriv, "color", "#ff0000");
	ziz_data_release(ipriv);
	ziz_sceneitem_t *group_items[] = {ib};
	// Unlike adding an empty group, this wraps an existing item, whose pointer stays usable
	// afterwards.
	ziz_sceneitem_t *gi = ziz_scene_insert_group(scene, "G1", group_items, 1);
	ASSERT_NE(gi, nullptr);

	// Taken before saving, as the reference for the loaded scene. The matrix of b is relative to
	// its group, so the group's own matrix is compared as well.
	struct matrix4 a_draw, b_box, g_draw;
	ziz_sceneitem_get_draw_transform(ia, &a_draw);
	ziz_sceneitem_get_box_transform(ib, &b_box);
	ziz_sceneitem_get_draw_transform(gi, &g_draw);

	// These objects carry the state on after the sources are gone, and are released at the end of
	// the test.
	ziz_data_t *sa = ziz_save_source(a), *sb = ziz_save_source(b);
	ziz_data_t *sg = ziz_save_source(ziz_sceneitem_get_source(gi));
	ziz_data_t *ss = ziz_save_source(ziz_scene_get_source(scene));
	std::string json_a = ziz_data_get_json(sa);
	EXPECT_EQ(json_a.find("window_ptr"), std::string::npos) << "no pointer item in the saved form";
	EXPECT_NE(json_a.find("mixer_hidden"), std::string::npos);

	/* Everything goes away, then comes back in the frontend's order:
	 * sources, groups, scenes. */
	ziz_source_remove(ziz_scene_get_source(scene));
	// The test holds no reference to the group's source, so it is removed but not released. It has
	// to be reached through its item while the scene is still alive.
	ziz_source_remove(ziz_sceneitem_get_source(gi));
	ziz_source_remove(a);
	ziz_source_remove(b);
	ziz_source_release(a);
	ziz_source_release(b);
	ziz_scene_release(scene);

	// Declarators are initialised from left to right, so a and b exist before the group that
	// refers to b, and the group before the scene that refers to it.
	ziz_source_t *la = ziz_load_source(sa), *lb = ziz_load_source(sb);
	ziz_source_t *lg = ziz_load_source(sg), *ls = ziz_load_source(ss);
	ASSERT_TRUE(la && lb && lg && ls);
	// Taken from the loaded source without a reference of its own; releasing that source at the
	// end is enough.
	ziz_scene_t *lscene = ziz_scene_from_source(ls);
	ASSERT_NE(lscene, nullptr);
	ziz_data_t *lpriv = ziz_source_get_private_settings(la);
	EXPECT_TRUE(ziz_data_get_bool(lpriv, "mixer_hidden"));
	ziz_data_release(lpriv);

	// The old item pointers went with the old scene, so the items are looked up again by source
	// name.
	ziz_sceneitem_t *lia = ziz_scene_find_source(lscene, "a");
	ziz_sceneitem_t *lgi = ziz_scene_find_source(lscene, "G1");
	ASSERT_TRUE(lia && lgi);
	EXPECT_TRUE(ziz_sceneitem_is_group(lgi));
	EXPECT_TRUE(ziz_sceneitem_locked(lia));
	struct ziz_sceneitem_crop lcrop;
	ziz_sceneitem_get_crop(lia, &lcrop);
	EXPECT_EQ(lcrop.left, 1);
	EXPECT_EQ(lcrop.bottom, 4);
	ziz_data_t *lipriv = ziz_sceneitem_get_private_settings(lia);
	EXPECT_STREQ(ziz_data_get_string(lipriv, "color"), "#ff0000");
	ziz_data_release(lipriv);
	// Searched in the group's inner scene, because b is a member there and not a top-level item of
	// the loaded scene.
	ziz_sceneitem_t *lib = ziz_scene_find_source(ziz_sceneitem_group_get_scene(lgi), "b");
	ASSERT_NE(lib, nullptr);
	EXPECT_FALSE(ziz_sceneitem_visible(lib));

	struct matrix4 la_draw, lb_box, lg_draw;
	ziz_sceneitem_get_draw_transform(lia, &la_draw);
	ziz_sceneitem_get_box_transform(lib, &lb_box);
	ziz_sceneitem_get_draw_transform(lgi, &lg_draw);
	// Reads each matrix as sixteen consecutive floats, four rows of four starting at the first
	// element, and allows a difference of 0.001 for rounding.
	auto same = [](const matrix4 &x, const matrix4 &y) {
		const float *p = &x.x.x, *q = &y.x.x;
		for (int k = 0; k < 16; k++)
			if (fabsf(p[k] - q[k]) > 1e-3f)
				return false;
		return true;
	};
	EXPECT_TRUE(same(a_draw, la_draw));
	EXPECT_TRUE(same(b_box, lb_box));
	EXPECT_TRUE(same(g_draw, lg_draw));

	/* An unknown type loads as nothing. */
	ziz_data_t *unknown = ziz_data_create();
	ziz_data_set_string(unknown, "id", "browser_source");
	ziz_data_set_string(unknown, "name", "web");
	EXPECT_EQ(ziz_load_source(unknown), nullptr);
	ziz_data_release(unknown);

	for (ziz_data_t *d : {sa, sb, sg, ss})
		ziz_data_release(d);
	// Each load returned a reference that the test owns, separate from those held by the scene and
	// the group.
	for (ziz_source_t *s : {la, lb, lg, ls})
		ziz_source_release(s);
}

} // namespace
