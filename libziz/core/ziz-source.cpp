/* Sources: types, creation, references, lists, settings, filters,
 * activity, interaction and the saved form. */
#include "ziz-source-internal.hpp"
#include "../graphics/graphics-engine.hpp"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}
#include "ziz-obj-internal.hpp"
#include "ziz-obj-internal.hpp"

#include <util/platform.h>

#include <algorithm>
#include <cstring>
#include <unordered_set>

namespace {

/* Registered types, by kind. The registry lock is a leaf. */
std::mutex types_mutex;
// Guarded by types_mutex. Lookups copy an entry out instead of returning a pointer, because a
// later push_back can move the whole vector.
std::vector<ziz_source_info> input_types, filter_types, transition_types, scene_types;

/* Every live source in creation order (private ones too). Leaf lock. */
std::mutex list_mutex;
// Holds bare pointers without a reference, so an entry's count may already be zero. Whoever takes
// one out must use ziz_source_try_addref while list_mutex is held; destroy_source needs that same
// lock before it can free the source.
std::vector<ziz_source *> all_sources;
// Handed out under list_mutex together with the push_back, so serial order and list order agree. A
// source whose creation fails gets no serial.
uint64_t next_serial = 1;

/* Video sources whose update waits for the next render tick. */
std::mutex pending_mutex;
// Each entry owns one reference, dropped by ziz_sources_tick or ziz_sources_clear_activity. The
// source's update_pending flag keeps it from being queued twice.
std::vector<ziz_source *> pending_updates;

/* The render thread's last applied activity (a reference each). */
std::vector<ziz_source *> prev_active, prev_showing;

// Declared on the handler of each source whatever its kind, so scene items and transitions have
// their signals here too.
const char *source_signals[] = {
	"void destroy(ptr source)",
	"void remove(ptr source)",
	"void update(ptr source)",
	"void save(ptr source)",
	"void load(ptr source)",
	"void activate(ptr source)",
	"void deactivate(ptr source)",
	"void show(ptr source)",
	"void hide(ptr source)",
	"void enable(ptr source, bool enabled)",
	"void rename(ptr source, string new_name, string prev_name)",
	"void update_properties(ptr source)",
	"void update_flags(ptr source, int flags)",
	"void filter_add(ptr source, ptr filter)",
	"void filter_remove(ptr source, ptr filter)",
	"void reorder_filters(ptr source)",
	"void transition_start(ptr source)",
	"void transition_video_stop(ptr source)",
	"void transition_stop(ptr source)",
	"void item_add(ptr scene, ptr item)",
	"void item_remove(ptr scene, ptr item)",
	"void reorder(ptr scene)",
	"void refresh(ptr scene)",
	"void item_visible(ptr scene, ptr item, bool visible)",
	"void item_locked(ptr scene, ptr item, bool locked)",
	"void item_select(ptr scene, ptr item)",
	"void item_deselect(ptr scene, ptr item)",
	"void item_transform(ptr scene, ptr item)",
	NULL,
};

// ziz_source_signal builds the global name as "source_" plus the source's own signal name, so a
// signal raised there with global set needs its prefixed twin in this table: "hide" needs
// "source_hide".
const char *global_signals[] = {
	"void source_create(ptr source)",
	"void source_destroy(ptr source)",
	"void source_remove(ptr source)",
	"void source_save(ptr source)",
	"void source_load(ptr source)",
	"void source_activate(ptr source)",
	"void source_deactivate(ptr source)",
	"void source_show(ptr source)",
	"void source_hide(ptr source)",
	"void source_rename(ptr source, string new_name, string prev_name)",
	"void channel_change(int channel, in out ptr source, ptr prev_source)",
	NULL,
};

// Gives null for a kind outside the four known ones, which is how registration rejects it. The
// vector behind the result may only be touched with types_mutex held.
std::vector<ziz_source_info> *types_of(enum ziz_source_type type)
{
	switch (type) {
	case ZIZ_SOURCE_TYPE_INPUT:
		return &input_types;
	case ZIZ_SOURCE_TYPE_FILTER:
		return &filter_types;
	case ZIZ_SOURCE_TYPE_TRANSITION:
		return &transition_types;
	case ZIZ_SOURCE_TYPE_SCENE:
		return &scene_types;
	}
	return nullptr;
}

// Searches the four lists in turn and compares ids by text. Pass a null out to ask only whether
// the id exists; out is left untouched when the answer is false, so callers must not read it then.
bool find_type(const char *id, ziz_source_info *out)
{
	if (!id)
		return false;
	std::lock_guard<std::mutex> lock(types_mutex);
	for (auto *list : {&input_types, &filter_types, &transition_types, &scene_types}) {
		for (const ziz_source_info &info : *list) {
			if (strcmp(info.id, id) == 0) {
				if (out)
					*out = info;
				return true;
			}
		}
	}
	return false;
}

// Made for loops that count idx up from 0 until false comes back. The id handed out is the pointer
// the type was registered with, not a copy.
bool enum_types(std::vector<ziz_source_info> &list, size_t idx, const char **id)
{
	std::lock_guard<std::mutex> lock(types_mutex);
	if (idx >= list.size())
		return false;
	if (id)
		*id = list[idx].id;
	return true;
}

// Frees the control block when the last weak count goes. The source itself owns one such count and
// gives it up at the end of destroy_source, so the block outlives the source while weak references
// remain.
void weak_release(ziz_weak_source *weak)
{
	if (weak && --weak->weak == 0)
		ziz_bdelete(weak);
}

/* A copy with user values only: no defaults, no pointer items. */
ziz_data_t *data_user_copy(ziz_data_t *data)
{
	// Null input still gives an empty object, so callers can use and release the result without a
	// check. Otherwise the trip through JSON text yields an object independent of the original.
	if (!data)
		return ziz_data_create();
	return ziz_data_create_from_json(ziz_data_get_json(data));
}

void destroy_source(ziz_source *s);

} // namespace

/* ---- Type registry ---- */

void ziz_register_source_s(const struct ziz_source_info *info, size_t size)
{
	if (!info || !info->id) {
		blog(LOG_ERROR, "ziz_register_source: a type without id");
		return;
	}
	if (!info->get_name || (info->type != ZIZ_SOURCE_TYPE_SCENE && !info->create)) {
		blog(LOG_ERROR, "ziz_register_source: type '%s' lacks get_name or create", info->id);
		return;
	}
	ziz_source_info copy{};
	// Copies no more than the caller's struct holds. If that struct is 40 bytes shorter than ours,
	// the last 40 bytes stay zero from the initialiser, and the callbacks there read as absent; a
	// longer struct is cut off.
	memcpy(&copy, info, std::min(size, sizeof(copy)));
	// Must come before the lock below: find_type takes types_mutex itself, and a std::mutex cannot
	// be locked twice by one thread. The search covers all four kinds, so an id used by a filter
	// cannot be used again by an input.
	if (find_type(copy.id, nullptr)) {
		blog(LOG_WARNING, "Source type '%s' is already registered", copy.id);
		return;
	}
	std::lock_guard<std::mutex> lock(types_mutex);
	std::vector<ziz_source_info> *list = types_of(copy.type);
	if (!list) {
		blog(LOG_ERROR, "ziz_register_source: type '%s' has an unknown kind", copy.id);
		return;
	}
	list->push_back(copy);
}

const char *ziz_source_get_display_name(const char *id)
{
	ziz_source_info info;
	if (!find_type(id, &info))
		return nullptr;
	// Runs on the copied info after find_type has let go of types_mutex, so the callback may
	// itself query the registry.
	return info.get_name(info.type_data);
}

uint32_t ziz_get_source_output_flags(const char *id)
{
	ziz_source_info info;
	// An unknown id gives 0, the same answer as a known type without flags.
	return find_type(id, &info) ? info.output_flags : 0;
}

bool ziz_is_source_configurable(const char *id)
{
	ziz_source_info info;
	return find_type(id, &info) && info.get_properties != nullptr;
}

bool ziz_enum_input_types(size_t idx, const char **id)
{
	return enum_types(input_types, idx, id);
}

bool ziz_enum_filter_types(size_t idx, const char **id)
{
	return enum_types(filter_types, idx, id);
}

bool ziz_enum_transition_types(size_t idx, const char **id)
{
	return enum_types(transition_types, idx, id);
}

// The caller owns the result and must release it. Null means an unknown id; a known type without
// get_defaults gives an empty object.
ziz_data_t *ziz_get_source_defaults(const char *id)
{
	ziz_source_info info;
	if (!find_type(id, &info))
		return nullptr;
	ziz_data_t *settings = ziz_data_create();
	if (info.get_defaults)
		info.get_defaults(settings);
	return settings;
}

ziz_properties_t *ziz_get_source_properties(const char *id)
{
	ziz_source_info info;
	if (!find_type(id, &info) || !info.get_properties)
		return nullptr;
	// There is no source yet, so the type gets a null context here and its get_properties has to
	// cope with that. ziz_source_properties passes the real one.
	ziz_properties_t *props = info.get_properties(nullptr);
	// Applying the defaults puts the properties in the state they would have for a new source
	// without user settings.
	if (props) {
		ziz_data_t *defaults = ziz_get_source_defaults(id);
		ziz_properties_apply_settings(props, defaults);
		ziz_data_release(defaults);
	}
	return props;
}

/* ---- Objects ---- */

const char *ziz_obj_get_id(void *obj)
{
	/* Outputs, services and encoders answer for themselves. */
	const char *other_id = nullptr;
	// This has to be asked first: the cast below is valid only for an object that is a source, and
	// the lookup recognises the other kinds.
	if (ziz_obj_lookup_id(obj, &other_id))
		return other_id;
	return obj ? static_cast<ziz_source *>(obj)->id.c_str() : nullptr;
}

bool ziz_obj_invalid(void *obj)
{
	if (!obj)
		return true;
	if (ziz_obj_lookup_id(obj, nullptr))
		return false;
	// A source counts as invalid once its type is no longer registered, for example after
	// ziz_sources_free_all.
	return !find_type(static_cast<ziz_source *>(obj)->id.c_str(), nullptr);
}

/* ---- Creation and references ---- */

static ziz_source *create_source(const char *id, const char *name, ziz_data_t *settings, ziz_data_t *hotkey_data,
				 bool is_private)
{
	ziz_source_info info;
	if (!find_type(id, &info)) {
		blog(LOG_WARNING, "Source type '%s' not found", id ? id : "");
		return nullptr;
	}

	// From here on the object is built in the order its parts are needed; info.create comes late
	// because it receives the source and may use its settings, signals, audio and hotkey data. The
	// reference made here passes to the caller.
	ziz_source *s = ziz_bnew<ziz_source>();
	// Each source has its own copy of the type's info, so ziz_source_set_draw_on_top changes the
	// flags of one source and not of the type.
	s->info = info;
	s->id = info.id;
	s->name = name ? name : "";
	s->is_private = is_private;
	// The counts live in a separate block so that weak references can still read them after the
	// source has been freed.
	s->control = ziz_bnew<ziz_weak_source>();
	s->control->source = s;
	s->signals = signal_handler_create();
	signal_handler_add_array(s->signals, source_signals);
	s->procs = proc_handler_create();
	// Defaults go in first and the caller's values are applied over them, so an explicit setting
	// wins and a missing one falls back.
	s->settings = ziz_data_create();
	if (info.get_defaults)
		info.get_defaults(s->settings);
	if (settings)
		ziz_data_apply(s->settings, settings);
	s->private_settings = ziz_data_create();
	// Kept with its own reference, and set before info.create, because ziz_hotkey_register_source
	// looks up saved bindings in it and the type may register hotkeys while being created.
	if (hotkey_data) {
		ziz_data_addref(hotkey_data);
		s->hotkey_data = hotkey_data;
	}
	if (info.type == ZIZ_SOURCE_TYPE_TRANSITION)
		ziz_transition_init_state(s);
	ziz_source_audio_create(s);

	s->context = info.create ? info.create(s->settings, s) : nullptr;
	// destroy_source takes a null context as the mark of a failed creation: it skips the destroy
	// signals and info.destroy but still frees the parts built so far. The source is not yet in
	// all_sources, so nothing has to be erased there.
	if (!s->context) {
		blog(LOG_ERROR, "Failed to create source '%s' of type '%s'", s->name.c_str(), s->id.c_str());
		s->destroying = true;
		destroy_source(s);
		return nullptr;
	}

	{
		// The source joins the list only after info.create has succeeded, so enumeration and
		// lookup by name do not meet a half-built one.
		std::lock_guard<std::mutex> lock(list_mutex);
		s->serial = next_serial++;
		all_sources.push_back(s);
	}

	blog(LOG_DEBUG, "%ssource '%s' (%s) created", is_private ? "private " : "", s->name.c_str(), s->id.c_str());

	/* Private sources (transitions, studio-mode scene copies) stay out of
	 * the frontend's lists: only public ones are announced. */
	if (!is_private) {
		calldata_t cd;
		calldata_init(&cd);
		calldata_set_ptr(&cd, "source", s);
		signal_handler_signal(ziz_get_signal_handler(), "source_create", &cd);
		calldata_free(&cd);
	}
	return s;
}

ziz_source_t *ziz_source_create(const char *id, const char *name, ziz_data_t *settings, ziz_data_t *hotkey_data)
{
	return create_source(id, name, settings, hotkey_data, false);
}

ziz_source_t *ziz_source_create_private(const char *id, const char *name, ziz_data_t *settings)
{
	return create_source(id, name, settings, nullptr, true);
}

// Whichever branch is taken, a non-null result carries a reference the caller must release, even
// when it is the same source again.
ziz_source_t *ziz_source_duplicate(ziz_source_t *source, const char *desired_name, bool create_private)
{
	if (!source)
		return nullptr;
	// This tests for the id "scene", so a group does not take this branch and is copied as a plain
	// source.
	if (ziz_source_is_scene(source)) {
		ziz_scene_t *dup = ziz_scene_duplicate(ziz_scene_from_source(source), desired_name,
						       create_private ? ZIZ_SCENE_DUP_PRIVATE_COPY : ZIZ_SCENE_DUP_COPY);
		return dup ? ziz_scene_get_source(dup) : nullptr;
	}
	// Types with this flag are shared instead of copied: the original comes back with one more
	// reference, and desired_name and create_private have no effect.
	if (source->info.output_flags & ZIZ_SOURCE_DO_NOT_DUPLICATE) {
		ziz_source_addref(source);
		return source;
	}
	// Only user values travel; the copy gets its defaults afresh from the type in create_source.
	ziz_data_t *settings = data_user_copy(source->settings);
	std::string name = desired_name ? desired_name : ziz_source_get_name(source);
	ziz_source *copy = create_source(source->id.c_str(), name.c_str(), settings, nullptr, create_private);
	ziz_data_release(settings);
	if (copy) {
		ziz_data_apply(copy->private_settings, source->private_settings);
		copy->flags = source->flags;
		ziz_source_copy_filters(copy, source);
	}
	return copy;
}

// The caller must already hold a reference. For a pointer taken from a list, use
// ziz_source_try_addref, since adding to a count of zero does not stop a destruction under way.
void ziz_source_addref(ziz_source_t *source)
{
	if (source)
		++source->control->refs;
}

// Takes a reference only while at least one exists. The memory must be kept valid from outside
// during the call, by the list's lock or by another reference.
bool ziz_source_try_addref(ziz_source *source)
{
	if (!source)
		return false;
	long refs = source->control->refs.load();
	// A failed exchange stores the current count in refs, so the loop judges it anew. With refs at
	// 2 it tries 2 to 3; if another thread has released meanwhile it retries 1 to 2, and if the
	// count fell to 0 it gives up.
	while (refs > 0) {
		if (source->control->refs.compare_exchange_weak(refs, refs + 1))
			return true;
	}
	return false;
}

// The thread that drops the last reference runs the whole destruction right here, including the
// type's destroy callback and several locks. That is why the functions in this document that walk
// lists release their references after unlocking.
void ziz_source_release(ziz_source_t *source)
{
	if (!source)
		return;
	if (--source->control->refs == 0) {
		source->destroying = true;
		destroy_source(source);
	}
}

namespace {

void destroy_source(ziz_source *s)
{
	{
		// Leaving the list comes first, so no later search finds the source. Threads that already
		// hold list_mutex see a count of zero and pass it over.
		std::lock_guard<std::mutex> lock(list_mutex);
		auto it = std::find(all_sources.begin(), all_sources.end(), s);
		if (it != all_sources.end())
			all_sources.erase(it);
	}

	// Listeners are told while the context and settings still exist. The pointer they get is for
	// looking only: the count is already zero and a new reference would not keep the source.
	if (s->context) {
		calldata_t cd;
		calldata_init(&cd);
		calldata_set_ptr(&cd, "source", s);
		signal_handler_signal(s->signals, "destroy", &cd);
		signal_handler_signal(ziz_get_signal_handler(), "source_destroy", &cd);
		calldata_free(&cd);
	}

	/* Filters hold no reference on their parent, so they go first. */
	std::vector<ziz_source *> filters;
	{
		// The chain is emptied under the lock but released outside it, because releasing a filter
		// may run its full destruction and the type's callbacks.
		std::lock_guard<std::recursive_mutex> lock(s->filter_mutex);
		filters.swap(s->filters);
	}
	for (ziz_source *f : filters) {
		// Someone else may still hold the filter after this release, so its links must not keep
		// pointing at a parent that is about to be freed.
		f->filter_parent = nullptr;
		f->filter_target = nullptr;
		ziz_source_release(f);
	}

	{
		// Hotkeys go before info.destroy, so no binding is left pointing at the type's data once
		// that has been torn down.
		std::lock_guard<std::mutex> lock(s->hotkey_mutex);
		for (ziz_hotkey_id id : s->hotkeys)
			ziz_hotkey_unregister(id);
		for (ziz_hotkey_pair_id id : s->hotkey_pairs)
			ziz_hotkey_pair_unregister(id);
		s->hotkeys.clear();
		s->hotkey_pairs.clear();
	}

	if (s->context && s->info.destroy)
		s->info.destroy(s->context);
	s->context = nullptr;
	ziz_source_audio_destroy(s);
	ziz_transition_free_state(s);

	// Destroying a texture needs the graphics context, which is entered only when there is a
	// texture to free.
	if (s->async_tex) {
		ziz_enter_graphics();
		gs_texture_destroy(s->async_tex);
		s->async_tex = nullptr;
		ziz_leave_graphics();
	}
	/* After the texture: what it still owed was converted from these. */
	av_frame_free(&s->async_decoded);
	av_frame_free(&s->frame_decoded);
	sws_freeContext(s->async_sws);
	s->async_sws = nullptr;

	ziz_data_release(s->settings);
	ziz_data_release(s->private_settings);
	ziz_data_release(s->hotkey_data);
	signal_handler_destroy(s->signals);
	proc_handler_destroy(s->procs);

	// The pointer is saved because s is freed before the block's weak count is dropped. Clearing
	// source lets remaining weak holders see that the source is gone.
	ziz_weak_source *control = s->control;
	control->source = nullptr;
	ziz_bdelete(s);
	weak_release(control);
}

} // namespace

// The result keeps only the control block alive, not the source. It must be given back with
// ziz_weak_source_release.
ziz_weak_source_t *ziz_source_get_weak_source(ziz_source_t *source)
{
	if (!source)
		return nullptr;
	++source->control->weak;
	return source->control;
}

// The same counting loop as in ziz_source_try_addref, but run on the control block, which the weak
// reference keeps valid. The source pointer is read only after the count was raised, when the
// source can no longer be destroyed. The caller releases the result.
ziz_source_t *ziz_weak_source_get_source(ziz_weak_source_t *weak)
{
	if (!weak)
		return nullptr;
	long refs = weak->refs.load();
	while (refs > 0) {
		if (weak->refs.compare_exchange_weak(refs, refs + 1))
			return weak->source;
	}
	return nullptr;
}

void ziz_weak_source_addref(ziz_weak_source_t *weak)
{
	if (weak)
		++weak->weak;
}

void ziz_weak_source_release(ziz_weak_source_t *weak)
{
	weak_release(weak);
}

// The count is checked as well, so a source that is just being destroyed no longer matches,
// although the pointer may still be set.
bool ziz_weak_source_references_source(ziz_weak_source_t *weak, ziz_source_t *source)
{
	return weak && source && weak->source == source && weak->refs.load() > 0;
}

/* ---- Lists ---- */

void ziz_all_sources_snapshot(std::vector<ziz_source *> &out)
{
	// Appends a reference to each live source, private and removed ones included, and skips those
	// whose count has reached zero. The caller releases them all.
	std::lock_guard<std::mutex> lock(list_mutex);
	out.reserve(all_sources.size());
	for (ziz_source *s : all_sources)
		if (ziz_source_try_addref(s))
			out.push_back(s);
}

// Works in two phases: references are gathered under list_mutex, then the callback runs without
// it. The callback may therefore create, remove or release sources without blocking on the list or
// upsetting the walk.
static void enum_filtered(ziz_enum_source_cb cb, void *param, bool (*want)(ziz_source *))
{
	if (!cb)
		return;
	std::vector<ziz_source *> list;
	{
		std::lock_guard<std::mutex> lock(list_mutex);
		for (ziz_source *s : all_sources)
			if (!s->is_private && !s->removed && want(s) && ziz_source_try_addref(s))
				list.push_back(s);
	}
	size_t i = 0;
	for (; i < list.size(); i++) {
		ziz_source *s = list[i];
		bool go_on = true;
		// Asked again because an earlier callback in this same walk may have removed the source.
		// Such a source is skipped, and the walk goes on.
		if (!s->removed)
			go_on = cb(param, s);
		ziz_source_release(s);
		// The current source was already released, so i steps past it before the loop ends. With
		// five sources and a stop at index 1, i becomes 2 and the loop below releases 2, 3 and 4;
		// after a full walk it has nothing to do.
		if (!go_on) {
			i++;
			break;
		}
	}
	for (; i < list.size(); i++)
		ziz_source_release(list[i]);
}

void ziz_enum_sources(ziz_enum_source_cb cb, void *param)
{
	enum_filtered(cb, param, [](ziz_source *s) { return s->info.type == ZIZ_SOURCE_TYPE_INPUT; });
}

void ziz_enum_scenes(ziz_enum_source_cb cb, void *param)
{
	enum_filtered(cb, param, [](ziz_source *s) { return s->info.type == ZIZ_SOURCE_TYPE_SCENE; });
}

void ziz_enum_all_sources(ziz_enum_source_cb cb, void *param)
{
	enum_filtered(cb, param, [](ziz_source *s) {
		return s->info.type == ZIZ_SOURCE_TYPE_INPUT || s->info.type == ZIZ_SOURCE_TYPE_SCENE;
	});
}

// Finds public inputs and scenes that are not removed, so filters and transitions are not
// reachable by name here. If two share a name, the one created first wins. The caller must release
// the result.
ziz_source_t *ziz_get_source_by_name(const char *name)
{
	if (!name)
		return nullptr;
	std::lock_guard<std::mutex> lock(list_mutex);
	for (ziz_source *s : all_sources) {
		if (s->is_private || s->removed)
			continue;
		if (s->info.type != ZIZ_SOURCE_TYPE_INPUT && s->info.type != ZIZ_SOURCE_TYPE_SCENE)
			continue;
		bool match;
		{
			// name_mutex is taken inside list_mutex, so code holding a name_mutex must not go on
			// to take list_mutex, or two threads could block each other.
			std::lock_guard<std::mutex> nl(s->name_mutex);
			match = s->name == name;
		}
		if (match && ziz_source_try_addref(s))
			return s;
	}
	return nullptr;
}

/* ---- Plain properties ---- */

enum ziz_source_type ziz_source_get_type(const ziz_source_t *source)
{
	return source ? source->info.type : ZIZ_SOURCE_TYPE_INPUT;
}

const char *ziz_source_get_id(const ziz_source_t *source)
{
	return source ? source->id.c_str() : nullptr;
}

bool ziz_source_is_scene(const ziz_source_t *source)
{
	// Decided by id, not by kind: a group, or another type of the scene kind, gives false.
	return source && source->id == "scene";
}

bool ziz_source_is_group(const ziz_source_t *source)
{
	return source && source->id == "group";
}

const char *ziz_source_get_name(const ziz_source_t *source)
{
	if (!source)
		return "";
	/* Borrowed until the next rename, which only the owner's thread does. */
	return source->name.c_str();
}

// The old name is saved and replaced under the lock, and the signals go out after it is dropped,
// so a listener may look up sources by name. Setting the same name again raises nothing.
void ziz_source_set_name(ziz_source_t *source, const char *name)
{
	if (!source || !name)
		return;
	std::string prev;
	{
		std::lock_guard<std::mutex> lock(source->name_mutex);
		if (source->name == name)
			return;
		prev = source->name;
		source->name = name;
	}
	calldata_t cd;
	calldata_init(&cd);
	calldata_set_ptr(&cd, "source", source);
	calldata_set_string(&cd, "new_name", name);
	calldata_set_string(&cd, "prev_name", prev.c_str());
	signal_handler_signal(source->signals, "rename", &cd);
	if (!source->is_private)
		signal_handler_signal(ziz_get_signal_handler(), "source_rename", &cd);
	calldata_free(&cd);
}

uint32_t ziz_source_get_output_flags(const ziz_source_t *source)
{
	return source ? source->info.output_flags : 0;
}

void ziz_source_set_draw_on_top(ziz_source_t *source, bool on_top)
{
	/* Only during creation, so the render thread never sees it change. */
	if (!source)
		return;
	if (on_top)
		source->info.output_flags |= ZIZ_SOURCE_DRAW_ON_TOP;
	else
		source->info.output_flags &= ~(uint32_t)ZIZ_SOURCE_DRAW_ON_TOP;
}

uint32_t ziz_source_get_flags(const ziz_source_t *source)
{
	return source ? source->flags : 0;
}

void ziz_source_set_flags(ziz_source_t *source, uint32_t flags)
{
	if (!source || source->flags == flags)
		return;
	source->flags = flags;
	/* The audio side keeps its copy and raises "update_flags". */
	ziz_source_audio_flags_changed(source, flags);
}

bool ziz_source_configurable(const ziz_source_t *source)
{
	return source && source->info.get_properties != nullptr;
}

// Returns the live object with an added reference, not a copy. Changes made to it land in the
// source directly, but info.update runs only with a call to ziz_source_update.
ziz_data_t *ziz_source_get_settings(const ziz_source_t *source)
{
	if (!source)
		return nullptr;
	ziz_data_addref(source->settings);
	return source->settings;
}

ziz_data_t *ziz_source_get_private_settings(ziz_source_t *source)
{
	if (!source)
		return nullptr;
	ziz_data_addref(source->private_settings);
	return source->private_settings;
}

// Raises the signal on the source's own handler and, if global is set, also on the shared one
// under the prefixed name: "hide" becomes "source_hide". Callers pass false for private sources.
// The source must not be null.
void ziz_source_signal(ziz_source *source, const char *signal, bool global)
{
	calldata_t cd;
	calldata_init(&cd);
	calldata_set_ptr(&cd, "source", source);
	signal_handler_signal(source->signals, signal, &cd);
	if (global) {
		std::string g = std::string("source_") + signal;
		signal_handler_signal(ziz_get_signal_handler(), g.c_str(), &cd);
	}
	calldata_free(&cd);
}

// New values are merged over the present ones, so keys missing from settings keep their value. A
// null settings merges nothing but still triggers the update.
void ziz_source_update(ziz_source_t *source, ziz_data_t *settings)
{
	if (!source)
		return;
	if (settings)
		ziz_data_apply(source->settings, settings);

	// With video running, a video source gets info.update from ziz_sources_tick on the render
	// thread. Three calls between two ticks leave one queue entry and lead to one info.update,
	// which sees the merged result of all three.
	if ((source->info.output_flags & ZIZ_SOURCE_VIDEO) && ziz_video_running()) {
		// exchange gives back the old value, so only the call that turns the flag on queues the
		// source and takes the reference that belongs to the queue.
		if (!source->update_pending.exchange(true)) {
			ziz_source_addref(source);
			std::lock_guard<std::mutex> lock(pending_mutex);
			pending_updates.push_back(source);
		}
	} else if (source->info.update && source->context) {
		// Sources without video, and all sources while video is not running, are updated at once
		// on the caller's thread.
		source->info.update(source->context, source->settings);
	}
	// Goes out in both cases. For a queued source that is before info.update has seen the new
	// settings.
	ziz_source_signal(source, "update", false);
}

void ziz_source_update_properties(ziz_source_t *source)
{
	if (source)
		ziz_source_signal(source, "update_properties", false);
}

ziz_properties_t *ziz_source_properties(const ziz_source_t *source)
{
	if (!source || !source->info.get_properties)
		return nullptr;
	ziz_properties_t *props = source->info.get_properties(source->context);
	if (props)
		ziz_properties_apply_settings(props, source->settings);
	return props;
}

signal_handler_t *ziz_source_get_signal_handler(const ziz_source_t *source)
{
	return source ? source->signals : nullptr;
}

proc_handler_t *ziz_source_get_proc_handler(const ziz_source_t *source)
{
	return source ? source->procs : nullptr;
}

// Marks the source removed and takes it out of the scenes, but does not free it: it lives until
// the last reference goes, while enumeration and lookup by name pass it over. The exchange makes a
// second call do nothing.
void ziz_source_remove(ziz_source_t *source)
{
	if (!source || source->removed.exchange(true))
		return;
	// The scenes may hold the last other references. This one keeps the source valid until the
	// signal has been raised.
	ziz_source_addref(source);
	ziz_scenes_remove_source(source);
	ziz_source_signal(source, "remove", !source->is_private);
	ziz_source_release(source);
}

bool ziz_source_removed(const ziz_source_t *source)
{
	return source && source->removed;
}

// Gives 0 for a null source or one without a context.
uint32_t ziz_source_get_width(ziz_source_t *source)
{
	if (!source || !source->context)
		return 0;
	// The size of the newest frame handed in, which may be ahead of the texture on screen until
	// the next draw.
	if (source->info.output_flags & ZIZ_SOURCE_ASYNC)
		return source->async_cx;
	// A filter whose type reports no width is as wide as the source it sits on.
	if (source->filter_parent && source->info.type == ZIZ_SOURCE_TYPE_FILTER && !source->info.get_width)
		return ziz_source_get_width(source->filter_parent);
	return source->info.get_width ? source->info.get_width(source->context) : 0;
}

uint32_t ziz_source_get_height(ziz_source_t *source)
{
	if (!source || !source->context)
		return 0;
	if (source->info.output_flags & ZIZ_SOURCE_ASYNC)
		return source->async_cy;
	if (source->filter_parent && source->info.type == ZIZ_SOURCE_TYPE_FILTER && !source->info.get_height)
		return ziz_source_get_height(source->filter_parent);
	return source->info.get_height ? source->info.get_height(source->context) : 0;
}

bool ziz_source_enabled(const ziz_source_t *source)
{
	return source && source->enabled;
}

void ziz_source_set_enabled(ziz_source_t *source, bool enabled)
{
	// exchange returns the former state, so the signal is raised only on a real change, even if
	// two threads set the same value at once.
	if (!source || source->enabled.exchange(enabled) == enabled)
		return;
	calldata_t cd;
	calldata_init(&cd);
	calldata_set_ptr(&cd, "source", source);
	calldata_set_bool(&cd, "enabled", enabled);
	signal_handler_signal(source->signals, "enable", &cd);
	calldata_free(&cd);
}

// Counts a use outside the video channels. Nothing is activated here: the next ziz_sources_tick
// finds the count above zero and then runs the activate callback and signal.
void ziz_source_inc_active(ziz_source_t *source)
{
	if (source)
		++source->user_active;
}

void ziz_source_dec_active(ziz_source_t *source)
{
	if (source && source->user_active.load() > 0)
		--source->user_active;
}

void ziz_source_inc_showing(ziz_source_t *source)
{
	if (source)
		++source->user_showing;
}

void ziz_source_dec_showing(ziz_source_t *source)
{
	if (source && source->user_showing.load() > 0)
		--source->user_showing;
}

// Reflects the last tick's result, not the counters, so it can lag behind ziz_source_inc_active by
// a tick.
bool ziz_source_active(const ziz_source_t *source)
{
	return source && source->active_now;
}

bool ziz_source_showing(const ziz_source_t *source)
{
	return source && source->showing_now;
}

void ziz_source_set_deinterlace_mode(ziz_source_t *source, enum ziz_deinterlace_mode mode)
{
	if (source)
		source->deinterlace_mode = mode;
}

enum ziz_deinterlace_mode ziz_source_get_deinterlace_mode(const ziz_source_t *source)
{
	return source ? source->deinterlace_mode : ZIZ_DEINTERLACE_MODE_DISABLE;
}

void ziz_source_set_deinterlace_field_order(ziz_source_t *source, enum ziz_deinterlace_field_order order)
{
	if (source)
		source->deinterlace_order = order;
}

enum ziz_deinterlace_field_order ziz_source_get_deinterlace_field_order(const ziz_source_t *source)
{
	return source ? source->deinterlace_order : ZIZ_DEINTERLACE_FIELD_ORDER_TOP;
}

/* ---- Rendering ---- */

/* Graphics context: converts the decoded picture the texture shows into
 * its pixels, when they are first read. The conversion is the one the
 * picture's colours say (see ziz_source_output_decoded_video). */
static void fill_from_decoded(void *param, uint8_t *pixels, uint32_t linesize, uint32_t cx, uint32_t cy)
{
	auto *s = static_cast<ziz_source *>(param);
	const AVFrame *f = s->async_decoded;
	// The pixels stay untouched unless the picture has exactly the texture's size, since the
	// conversion below does not scale.
	if (!f || f->width != (int)cx || f->height != (int)cy)
		return;
	const AVPixelFormat fmt = (AVPixelFormat)f->format;
	// Reuses the old converter when size and format are unchanged, and otherwise frees it and
	// makes a new one. After a failure the old pointer is no longer valid, so it is cleared.
	SwsContext *ctx = sws_getCachedContext(s->async_sws, f->width, f->height, fmt, f->width, f->height,
					       AV_PIX_FMT_BGRA, SWS_POINT, nullptr, nullptr, nullptr);
	if (!ctx) {
		s->async_sws = nullptr;
		return;
	}
	int cs;
	// Picks the matrix for turning YUV into RGB. Spaces not listed here, SMPTE 170M among them,
	// use the BT.601 coefficients.
	switch (f->colorspace) {
	case AVCOL_SPC_BT709: cs = SWS_CS_ITU709; break;
	case AVCOL_SPC_BT2020_NCL:
	case AVCOL_SPC_BT2020_CL: cs = SWS_CS_BT2020; break;
	case AVCOL_SPC_SMPTE240M: cs = SWS_CS_SMPTE240M; break;
	case AVCOL_SPC_FCC: cs = SWS_CS_FCC; break;
	default: cs = SWS_CS_ITU601; break;
	}
	const int full = f->color_range == AVCOL_RANGE_JPEG;
	if (ctx != s->async_sws || cs != s->async_sws_cs || full != s->async_sws_range) {
		// The input range follows the picture and the output is full range. Brightness 0 with
		// contrast and saturation at 1 << 16, which is 1.0 in 16.16 fixed point, leaves the
		// picture otherwise unchanged.
		sws_setColorspaceDetails(ctx, sws_getCoefficients(cs), full, sws_getCoefficients(SWS_CS_DEFAULT), 1, 0,
					 1 << 16, 1 << 16);
		s->async_sws_cs = cs;
		s->async_sws_range = full;
	}
	s->async_sws = ctx;
	// BGRA is packed in a single plane, so only the first pointer and stride are used.
	uint8_t *dst[4] = {pixels, nullptr, nullptr, nullptr};
	int dst_linesize[4] = {(int)linesize, 0, 0, 0};
	sws_scale(ctx, f->data, f->linesize, 0, f->height, dst, dst_linesize);
}

// Only the newest frame counts: if several arrive between two draws, the earlier ones are not
// shown, and if none arrives, the last texture is drawn again.
static void render_async(ziz_source *s)
{
	{
		// Held during the whole hand-over, because a producer thread may replace frame,
		// frame_decoded and the sizes at any moment.
		std::lock_guard<std::mutex> lock(s->frame_mutex);
		if (s->frame_dirty) {
			s->frame_dirty = false;
			/* A copy still owed of the shown picture is made from it
			 * before it goes. */
			gs::before_change(s->async_tex);
			av_frame_free(&s->async_decoded);
			// Ownership moves from the pending slot to the shown one. The picture must stay there
			// as long as the texture shows it, since fill_from_decoded reads it later.
			s->async_decoded = s->frame_decoded;
			s->frame_decoded = nullptr;
			const bool decoded = s->frame_is_decoded && s->async_decoded;
			// No picture in either form means the producer cleared the source. The texture goes,
			// and nothing is drawn below.
			if (!decoded && s->frame.empty()) {
				gs_texture_destroy(s->async_tex);
				s->async_tex = nullptr;
			} else {
				if (s->async_tex && (gs_texture_get_width(s->async_tex) != s->frame_cx ||
						     gs_texture_get_height(s->async_tex) != s->frame_cy)) {
					// A texture has a fixed size, so going from 1280x720 to 1920x1080 needs a new
					// one. With the size unchanged, the old one is filled again.
					gs_texture_destroy(s->async_tex);
					s->async_tex = nullptr;
				}
				if (!s->async_tex)
					s->async_tex = gs_texture_create(s->frame_cx, s->frame_cy, GS_BGRA, 1,
									 nullptr, GS_DYNAMIC);
				if (s->async_tex && decoded) {
					/* Converted only if something reads it. */
					gs::set_fill(s->async_tex, fill_from_decoded, s, s->frame_opaque);
				} else if (s->async_tex) {
					// The converted rows lie tightly packed, four bytes a pixel, so the stride is
					// 4 * width: 7680 bytes at a width of 1920.
					gs_texture_set_image(s->async_tex, s->frame.data(), s->frame_cx * 4, false);
				}
				gs::set_origin(s->async_tex, s->async_decoded);
			}
		}
	}
	// Drawn after the lock is dropped, so a producer delivering its next frame does not wait for
	// the drawing.
	if (s->async_tex)
		gs_draw_sprite(s->async_tex, 0, 0, 0);
}

// Draws the source without its filters: async sources from their texture, others through the
// type's renderer. A source with neither draws nothing.
static void render_own(ziz_source *s)
{
	if (!s->context)
		return;
	if (s->info.output_flags & ZIZ_SOURCE_ASYNC) {
		render_async(s);
		return;
	}
	if (s->info.video_render)
		s->info.video_render(s->context, ziz_get_base_effect(ZIZ_EFFECT_DEFAULT));
}

/* Renders the chain from filter index `below` downwards: the next enabled
 * filter with a renderer, else the parent's own picture. */
static void render_chain(ziz_source *parent, long below)
{
	// With filters A, B, C the first call has below = 2 and draws C. When C's renderer calls
	// ziz_source_skip_video_filter, below is 1 and B is next, or A if B is disabled. At -1 the
	// loop does not run and the parent draws itself, which is why the index is signed.
	ziz_source *next = nullptr;
	{
		std::lock_guard<std::recursive_mutex> lock(parent->filter_mutex);
		for (long i = below; i >= 0; i--) {
			ziz_source *f = parent->filters[(size_t)i];
			if (f->enabled && f->context && f->info.video_render && ziz_source_try_addref(f)) {
				next = f;
				break;
			}
		}
	}
	if (next) {
		// Called without the lock and on a held reference: the renderer may come back into this
		// function for the rest of the chain, and the filter may be removed from the chain
		// meanwhile.
		next->info.video_render(next->context, ziz_get_base_effect(ZIZ_EFFECT_DEFAULT));
		ziz_source_release(next);
	} else {
		render_own(parent);
	}
}

void ziz_source_video_render(ziz_source_t *source)
{
	if (!source || !source->context || !source->enabled)
		return;
	long top;
	{
		std::lock_guard<std::recursive_mutex> lock(source->filter_mutex);
		top = (long)source->filters.size() - 1;
	}
	// A filter is drawn by its own renderer and does not start a chain here, and a source without
	// filters skips the chain as well.
	if (source->info.type == ZIZ_SOURCE_TYPE_FILTER || top < 0)
		render_own(source);
	else
		render_chain(source, top);
}

// Called from a filter's renderer to draw what lies beneath it. If the filter has no parent, or is
// no longer in the chain, nothing is drawn.
void ziz_source_skip_video_filter(ziz_source_t *filter)
{
	if (!filter)
		return;
	ziz_source *parent = filter->filter_parent;
	if (!parent)
		return;
	long idx = -1;
	{
		std::lock_guard<std::recursive_mutex> lock(parent->filter_mutex);
		auto it = std::find(parent->filters.begin(), parent->filters.end(), filter);
		if (it != parent->filters.end())
			idx = (long)(it - parent->filters.begin());
	}
	if (idx < 0)
		return;
	render_chain(parent, idx - 1);
}

// The pointer is borrowed: no reference is added, and it is null while the filter is on no source.
ziz_source_t *ziz_filter_get_parent(const ziz_source_t *filter)
{
	return filter ? filter->filter_parent : nullptr;
}

ziz_source_t *ziz_filter_get_target(const ziz_source_t *filter)
{
	return filter ? filter->filter_target : nullptr;
}

/* ---- Async frames ---- */

static inline uint8_t clamp_u8(int v)
{
	return (uint8_t)(v < 0 ? 0 : (v > 255 ? 255 : v));
}

static void yuv_to_bgra(uint8_t *dst, int y, int u, int v)
{
	/* BT.601 limited range, the common capture default. */
	int c = y - 16, d = u - 128, e = v - 128;
	// Fixed point with eight fraction bits: 298 / 256 is about 1.164, which stretches 16..235 to
	// 0..255, and the 128 rounds. For y = 235 with neutral u = v = 128, c is 219 and (298 * 219 +
	// 128) >> 8 = 255; y = 16 gives 0.
	dst[0] = clamp_u8((298 * c + 516 * d + 128) >> 8);
	dst[1] = clamp_u8((298 * c - 100 * d - 208 * e + 128) >> 8);
	dst[2] = clamp_u8((298 * c + 409 * e + 128) >> 8);
	dst[3] = 255;
}

// Converts the frame to packed BGRA on the caller's thread and leaves it for render_async to
// upload. The caller's buffers are not used after the return.
void ziz_source_output_video(ziz_source_t *source, const struct ziz_source_frame *frame)
{
	if (!source)
		return;
	std::lock_guard<std::mutex> lock(source->frame_mutex);
	// Set for an empty frame too, since that is what makes render_async drop the texture.
	source->frame_dirty = true;
	source->frame_is_decoded = false;
	// A decoded picture not drawn yet is older than this frame and must not be shown after it.
	av_frame_free(&source->frame_decoded);
	/* Formats without alpha; BGRA and RGBA frames are not looked through. */
	source->frame_opaque = frame && frame->format != VIDEO_FORMAT_BGRA && frame->format != VIDEO_FORMAT_RGBA;
	// A null frame, a zero size or a missing first plane clears the source. The reported size
	// falls to 0 at once, the texture goes with the next draw.
	if (!frame || !frame->width || !frame->height || !frame->data[0]) {
		source->frame.clear();
		source->frame_cx = source->frame_cy = 0;
		source->async_cx = 0;
		source->async_cy = 0;
		return;
	}
	uint32_t cx = frame->width, cy = frame->height;
	// The cast comes first so that the product is formed in size_t: 32768 x 32768 x 4 is 2^32 and
	// would wrap to 0 in 32 bits.
	source->frame.resize((size_t)cx * cy * 4);
	for (uint32_t row = 0; row < cy; row++) {
		// Rows are read from the bottom up for a flipped frame: with cy = 1080, output row 0 comes
		// from input row 1079. The output is top-down either way.
		uint32_t sy = frame->flip ? cy - 1 - row : row;
		uint8_t *out = source->frame.data() + (size_t)row * cx * 4;
		switch (frame->format) {
		case VIDEO_FORMAT_BGRA:
			// Copied row by row because linesize may include padding after the pixels, which the
			// output does not have.
			memcpy(out, frame->data[0] + (size_t)sy * frame->linesize[0], (size_t)cx * 4);
			break;
		case VIDEO_FORMAT_BGRX: {
			const uint8_t *in = frame->data[0] + (size_t)sy * frame->linesize[0];
			for (uint32_t x = 0; x < cx; x++) {
				memcpy(out + x * 4, in + x * 4, 3);
				// The fourth byte of BGRX carries no alpha, so it is set to full instead of being
				// copied.
				out[x * 4 + 3] = 255;
			}
			break;
		}
		case VIDEO_FORMAT_RGBA: {
			const uint8_t *in = frame->data[0] + (size_t)sy * frame->linesize[0];
			for (uint32_t x = 0; x < cx; x++) {
				// Red and blue change places; green and alpha keep theirs.
				out[x * 4 + 0] = in[x * 4 + 2];
				out[x * 4 + 1] = in[x * 4 + 1];
				out[x * 4 + 2] = in[x * 4 + 0];
				out[x * 4 + 3] = in[x * 4 + 3];
			}
			break;
		}
		case VIDEO_FORMAT_I420: {
			const uint8_t *yp = frame->data[0] + (size_t)sy * frame->linesize[0];
			// Chroma has half the resolution both ways, so two rows and two columns share a
			// sample: luma row 5 reads chroma row 2.
			const uint8_t *up = frame->data[1] + (size_t)(sy / 2) * frame->linesize[1];
			const uint8_t *vp = frame->data[2] + (size_t)(sy / 2) * frame->linesize[2];
			for (uint32_t x = 0; x < cx; x++)
				yuv_to_bgra(out + x * 4, yp[x], up[x / 2], vp[x / 2]);
			break;
		}
		case VIDEO_FORMAT_NV12: {
			const uint8_t *yp = frame->data[0] + (size_t)sy * frame->linesize[0];
			// U and V alternate in one plane. Rounding x down to an even number finds the pair: x
			// = 5 reads U at 4 and V at 5.
			const uint8_t *uv = frame->data[1] + (size_t)(sy / 2) * frame->linesize[1];
			for (uint32_t x = 0; x < cx; x++)
				yuv_to_bgra(out + x * 4, yp[x], uv[(x / 2) * 2], uv[(x / 2) * 2 + 1]);
			break;
		}
		default:
			memset(out, 0, (size_t)cx * 4);
			break;
		}
	}
	source->frame_cx = cx;
	source->frame_cy = cy;
	// frame_cx and frame_cy describe the pending pixels for the upload, while async_cx and
	// async_cy are the size that ziz_source_get_width and ziz_source_get_height report.
	source->async_cx = cx;
	source->async_cy = cy;
}

/* Whether every pixel of `f` has full alpha: formats without alpha do; of
 * those with, the packed 8-bit ones are looked through, others count as
 * translucent (drawn by blending, which is exact either way). */
static bool decoded_opaque(const AVFrame *f)
{
	const AVPixFmtDescriptor *d = av_pix_fmt_desc_get((AVPixelFormat)f->format);
	if (!d)
		return false;
	if (!(d->flags & AV_PIX_FMT_FLAG_ALPHA))
		return true;
	int alpha_byte;
	switch (f->format) {
	case AV_PIX_FMT_BGRA:
	case AV_PIX_FMT_RGBA: alpha_byte = 3; break;
	case AV_PIX_FMT_ARGB:
	case AV_PIX_FMT_ABGR: alpha_byte = 0; break;
	default: return false;
	}
	// Selects the alpha byte in a pixel read as a 32-bit word: byte 3 gives 0xFF000000, byte 0
	// gives 0x000000FF.
	const uint32_t mask = 0xFFu << (8 * alpha_byte); /* little endian words */
	/* Every decoded frame is looked through: eight pixels a step in four
	 * independent words, about three times the speed of one at a time. */
	for (int y = 0; y < f->height; y++) {
		// The signed offset matters because FFmpeg allows a negative linesize for pictures stored
		// bottom-up.
		const uint8_t *row = f->data[0] + (ptrdiff_t)y * f->linesize[0];
		// Starting from all ones, each AND can only clear bits. An alpha bit survives only if it
		// is set in every pixel of the row, so one pixel with alpha 254 is enough to show.
		uint64_t a0 = ~0ull, a1 = ~0ull, a2 = ~0ull, a3 = ~0ull;
		int x = 0;
		for (; x + 8 <= f->width; x += 8) {
			uint64_t v[4];
			memcpy(v, row + (size_t)x * 4, sizeof(v));
			a0 &= v[0];
			a1 &= v[1];
			a2 &= v[2];
			a3 &= v[3];
		}
		const uint64_t a = a0 & a1 & a2 & a3;
		// Each 64-bit word holds two pixels, so the halves are folded together to get one pixel's
		// worth of bits.
		uint32_t all = (uint32_t)a & (uint32_t)(a >> 32);
		// Takes the pixels left over from the steps of eight: at a width of 1918 the loop above
		// stops at 1912 and this one handles six.
		for (; x < f->width; x++) {
			uint32_t px;
			memcpy(&px, row + (size_t)x * 4, 4);
			all &= px;
		}
		// Judged after each row, so a translucent picture is usually given up early and only an
		// opaque one is read to the end.
		if ((all & mask) != mask)
			return false;
	}
	return true;
}

// Keeps the picture in its decoded form and leaves the conversion to fill_from_decoded, which runs
// only if something reads the texture's pixels.
void ziz_source_output_decoded_video(ziz_source_t *source, const struct AVFrame *frame)
{
	if (!source)
		return;
	// An unusable frame clears the source in the same way as a null one handed to
	// ziz_source_output_video.
	if (!frame || frame->width <= 0 || frame->height <= 0 || !frame->data[0]) {
		ziz_source_output_video(source, nullptr);
		return;
	}
	// A new frame that refers to the same picture data, so the colour fields changed below are
	// ours and the caller's frame keeps its own. If it cannot be made, the previous picture stays.
	AVFrame *ref = av_frame_clone(frame);
	if (!ref)
		return;
	/* What the conversion assumes is written into the picture, so a
	 * receiver that takes it as it is sees the same colours. The
	 * full-range aliases only say the range. */
	switch (ref->format) {
	case AV_PIX_FMT_YUVJ420P: ref->format = AV_PIX_FMT_YUV420P; ref->color_range = AVCOL_RANGE_JPEG; break;
	case AV_PIX_FMT_YUVJ422P: ref->format = AV_PIX_FMT_YUV422P; ref->color_range = AVCOL_RANGE_JPEG; break;
	case AV_PIX_FMT_YUVJ444P: ref->format = AV_PIX_FMT_YUV444P; ref->color_range = AVCOL_RANGE_JPEG; break;
	default: break;
	}
	// A range that is not stated counts as limited.
	if (ref->color_range != AVCOL_RANGE_JPEG)
		ref->color_range = AVCOL_RANGE_MPEG;
	switch (ref->colorspace) {
	case AVCOL_SPC_BT709:
	case AVCOL_SPC_BT2020_NCL:
	case AVCOL_SPC_BT2020_CL:
	case AVCOL_SPC_SMPTE240M:
	case AVCOL_SPC_FCC:
		break;
	case AVCOL_SPC_UNSPECIFIED:
		// Unmarked pictures are judged by height: 1080 or 720 lines count as BT.709, 576 or 480 as
		// SMPTE 170M, which the conversion treats as BT.601.
		ref->colorspace = ref->height >= 720 ? AVCOL_SPC_BT709 : AVCOL_SPC_SMPTE170M;
		break;
	default:
		ref->colorspace = AVCOL_SPC_SMPTE170M;
		break;
	}
	// May read through the whole picture, so it is done before taking the lock, where it would
	// hold up the render thread.
	const bool opaque = decoded_opaque(ref);
	std::lock_guard<std::mutex> lock(source->frame_mutex);
	// Frees a picture that was handed in but not drawn before this one came. The clone then
	// belongs to the source.
	av_frame_free(&source->frame_decoded);
	source->frame_decoded = ref;
	source->frame_is_decoded = true;
	// Swapping with an empty vector gives the memory back, which clear() would not do.
	if (!source->frame.empty())
		std::vector<uint8_t>().swap(source->frame); /* no converted copy is kept */
	source->frame_opaque = opaque;
	source->frame_dirty = true;
	source->frame_cx = source->async_cx = (uint32_t)ref->width;
	source->frame_cy = source->async_cy = (uint32_t)ref->height;
}

// A true answer means the source covers its whole area without transparency. Doubtful cases give
// false.
bool ziz_source_fills_opaquely(ziz_source *s)
{
	if (!s || !s->context || !s->enabled)
		return false;
	{
		std::lock_guard<std::recursive_mutex> lock(s->filter_mutex);
		// A filter could change size or alpha, so a source with filters, even disabled ones, is
		// not counted as opaque.
		if (!s->filters.empty())
			return false;
	}
	// The comparison requires all bits of the mask to be set; testing for non-zero would also
	// accept a source with only some of them.
	if ((s->info.output_flags & ZIZ_SOURCE_ASYNC_VIDEO) == ZIZ_SOURCE_ASYNC_VIDEO) {
		std::lock_guard<std::mutex> lock(s->frame_mutex);
		/* What the next draw shows: the pending picture, or the shown one. */
		if (s->frame_dirty)
			return (s->frame_is_decoded ? s->frame_decoded != nullptr : !s->frame.empty()) &&
			       s->frame_opaque && s->frame_cx == s->async_cx && s->frame_cy == s->async_cy;
		// The size must agree with the reported one as well, or the texture would not match the
		// area the source claims to fill.
		return gs_texture_is_opaque(s->async_tex) && gs_texture_get_width(s->async_tex) == s->async_cx &&
		       gs_texture_get_height(s->async_tex) == s->async_cy;
	}
	// Other types must vouch for themselves; without an is_opaque callback the answer is false.
	return s->info.is_opaque && s->info.is_opaque(s->context);
}

/* ---- Filters ---- */

static void filter_relink(ziz_source *parent)
{
	// Must run under filter_mutex after each change of the list. For A, B, C the targets become
	// the parent for A, A for B and B for C.
	for (size_t i = 0; i < parent->filters.size(); i++)
		parent->filters[i]->filter_target = i == 0 ? parent : parent->filters[i - 1];
}

// A null filter leaves that entry out, as the "reorder_filters" signal needs. Called without
// filter_mutex held, so listeners on other threads do not block on the chain.
static void filter_signal(ziz_source *source, const char *signal, ziz_source *filter)
{
	calldata_t cd;
	calldata_init(&cd);
	calldata_set_ptr(&cd, "source", source);
	if (filter)
		calldata_set_ptr(&cd, "filter", filter);
	signal_handler_signal(source->signals, signal, &cd);
	calldata_free(&cd);
}

void ziz_source_filter_add(ziz_source_t *source, ziz_source_t *filter)
{
	if (!source || !filter || source == filter || filter->info.type != ZIZ_SOURCE_TYPE_FILTER)
		return;
	{
		std::lock_guard<std::recursive_mutex> lock(source->filter_mutex);
		// A filter can sit on one source only, because it has a single parent and target. It must
		// be removed from the old source before it is added to another.
		if (filter->filter_parent) {
			blog(LOG_WARNING, "Filter '%s' already belongs to a source", filter->name.c_str());
			return;
		}
		// The chain takes its own reference, so the caller still has to release the one it holds.
		ziz_source_addref(filter);
		filter->filter_parent = source;
		source->filters.push_back(filter);
		filter_relink(source);
	}
	filter_signal(source, "filter_add", filter);
}

void ziz_source_filter_remove(ziz_source_t *source, ziz_source_t *filter)
{
	if (!source || !filter)
		return;
	{
		std::lock_guard<std::recursive_mutex> lock(source->filter_mutex);
		auto it = std::find(source->filters.begin(), source->filters.end(), filter);
		// A filter that is not in this chain is left alone: no signal, no callback and no release.
		if (it == source->filters.end())
			return;
		source->filters.erase(it);
		filter_relink(source);
	}
	// The signal and the type's filter_remove callback run while the parent link is still set and
	// the chain's reference still holds the filter.
	filter_signal(source, "filter_remove", filter);
	if (filter->info.filter_remove && filter->context)
		filter->info.filter_remove(filter->context, source);
	/* Drop the chain's reference under the graphics context so a frame
	 * cannot be drawing it. */
	ziz_enter_graphics();
	filter->filter_parent = nullptr;
	filter->filter_target = nullptr;
	ziz_leave_graphics();
	// Done last and outside the graphics context, since this may be the final reference and then
	// destroys the filter.
	ziz_source_release(filter);
}

void ziz_source_filter_set_order(ziz_source_t *source, ziz_source_t *filter, enum ziz_order_movement movement)
{
	if (!source || !filter)
		return;
	bool changed = false;
	{
		std::lock_guard<std::recursive_mutex> lock(source->filter_mutex);
		auto &v = source->filters;
		auto it = std::find(v.begin(), v.end(), filter);
		if (it == v.end())
			return;
		// last is the end index before anything is taken out. It is also right afterwards: moving
		// A to the top of A, B, C erases index 0, leaving B, C, and inserting at 2 gives B, C, A.
		size_t idx = (size_t)(it - v.begin()), last = v.size() - 1, to = idx;
		/* The list runs from the first applied; "up" is towards the last. */
		switch (movement) {
		case ZIZ_ORDER_MOVE_UP:
			to = idx == last ? idx : idx + 1;
			break;
		case ZIZ_ORDER_MOVE_DOWN:
			to = idx == 0 ? 0 : idx - 1;
			break;
		case ZIZ_ORDER_MOVE_TOP:
			to = last;
			break;
		case ZIZ_ORDER_MOVE_BOTTOM:
			to = 0;
			break;
		}
		// A move that leads nowhere, such as "up" for the last filter, changes nothing and raises
		// no signal.
		if (to != idx) {
			v.erase(v.begin() + (long)idx);
			v.insert(v.begin() + (long)to, filter);
			filter_relink(source);
			changed = true;
		}
	}
	if (changed)
		filter_signal(source, "reorder_filters", nullptr);
}

// The callback runs on a referenced snapshot without the lock, so it may add, remove or reorder
// filters. Such changes do not affect the running walk.
void ziz_source_enum_filters(ziz_source_t *source, ziz_source_enum_proc_t callback, void *param)
{
	if (!source || !callback)
		return;
	std::vector<ziz_source *> list;
	{
		std::lock_guard<std::recursive_mutex> lock(source->filter_mutex);
		for (ziz_source *f : source->filters)
			if (ziz_source_try_addref(f))
				list.push_back(f);
	}
	for (ziz_source *f : list) {
		callback(source, f, param);
		ziz_source_release(f);
	}
}

// Searches from the first applied filter and returns the first match with a reference, which the
// caller must release.
ziz_source_t *ziz_source_get_filter_by_name(ziz_source_t *source, const char *name)
{
	if (!source || !name)
		return nullptr;
	std::lock_guard<std::recursive_mutex> lock(source->filter_mutex);
	for (ziz_source *f : source->filters) {
		if (f->name == name && ziz_source_try_addref(f))
			return f;
	}
	return nullptr;
}

size_t ziz_source_filter_count(const ziz_source_t *source)
{
	if (!source)
		return 0;
	std::lock_guard<std::recursive_mutex> lock(const_cast<ziz_source *>(source)->filter_mutex);
	return source->filters.size();
}

void ziz_source_copy_filters(ziz_source_t *dst, ziz_source_t *src)
{
	if (!dst || !src || dst == src)
		return;
	// The snapshot lets the source chain's lock go before dst is locked, so two chains' locks are
	// not held together and copying both ways at once cannot block.
	std::vector<ziz_source *> list;
	{
		std::lock_guard<std::recursive_mutex> lock(src->filter_mutex);
		for (ziz_source *f : src->filters)
			if (ziz_source_try_addref(f))
				list.push_back(f);
	}
	for (ziz_source *f : list) {
		ziz_source *copy = ziz_source_duplicate(f, nullptr, true);
		if (copy) {
			copy->enabled = f->enabled.load();
			ziz_source_filter_add(dst, copy);
			// The destination chain now has its own reference, so the one from the duplication is
			// dropped.
			ziz_source_release(copy);
		}
		ziz_source_release(f);
	}
}

/* ---- Interaction ---- */

void ziz_source_send_mouse_click(ziz_source_t *source, const struct ziz_mouse_event *event, int32_t type,
				 bool mouse_up, uint32_t click_count)
{
	// Interaction goes straight to the type on the caller's thread. It is dropped silently if the
	// type has no such callback or the source has no context.
	if (source && source->context && event && source->info.mouse_click)
		source->info.mouse_click(source->context, event, type, mouse_up, click_count);
}

void ziz_source_send_mouse_move(ziz_source_t *source, const struct ziz_mouse_event *event, bool mouse_leave)
{
	if (source && source->context && event && source->info.mouse_move)
		source->info.mouse_move(source->context, event, mouse_leave);
}

void ziz_source_send_mouse_wheel(ziz_source_t *source, const struct ziz_mouse_event *event, int x_delta,
				 int y_delta)
{
	if (source && source->context && event && source->info.mouse_wheel)
		source->info.mouse_wheel(source->context, event, x_delta, y_delta);
}

void ziz_source_send_focus(ziz_source_t *source, bool focus)
{
	if (source && source->context && source->info.focus)
		source->info.focus(source->context, focus);
}

void ziz_source_send_key_click(ziz_source_t *source, const struct ziz_key_event *event, bool key_up)
{
	if (source && source->context && event && source->info.key_click)
		source->info.key_click(source->context, event, key_up);
}

/* ---- Hotkeys ---- */

ziz_hotkey_id ziz_hotkey_register_source(ziz_source_t *source, const char *name, const char *description,
					  ziz_hotkey_func func, void *data)
{
	// Private sources get no hotkeys, and the caller receives the invalid id.
	if (!source || source->is_private)
		return (ziz_hotkey_id)-1;
	// Registered with the control block and not with the source itself, because the block can
	// outlive the source.
	ziz_hotkey_id id = ziz_hotkey_register_internal(ZIZ_HOTKEY_REGISTERER_SOURCE, source->control, name,
							description, func, data);
	if (id == (ziz_hotkey_id)-1)
		return id;
	// Bindings from the saved form are applied at registration, found under the same name that
	// ziz_save_source stores them by.
	if (source->hotkey_data && name)
		ziz_hotkey_load(id, ziz_data_get_array(source->hotkey_data, name));
	std::lock_guard<std::mutex> lock(source->hotkey_mutex);
	// Remembered so that destroy_source can unregister the hotkey and ziz_save_source can
	// recognise it as this source's own.
	source->hotkeys.push_back(id);
	return id;
}

/* ---- Activity (render thread) ---- */

void ziz_source_enum_active_children(ziz_source *source, void (*cb)(ziz_source *child, void *param), void *param)
{
	// Reports the direct children only: the filters, disabled ones included, then what the source
	// draws. closure_add does the descent. The callback must take its own reference if it wants to
	// keep a child.
	std::vector<ziz_source *> children;
	{
		std::lock_guard<std::recursive_mutex> lock(source->filter_mutex);
		for (ziz_source *f : source->filters)
			if (ziz_source_try_addref(f))
				children.push_back(f);
	}
	for (ziz_source *f : children) {
		cb(f, param);
		ziz_source_release(f);
	}
	// The transition code lists its own children, so a transition type's enum_active_sources is
	// not asked.
	if (source->info.type == ZIZ_SOURCE_TYPE_TRANSITION) {
		ziz_transition_enum_children(source, cb, param);
	} else if (source->info.enum_active_sources && source->context) {
		// The type's callback has one argument more than cb, so a lambda without captures adapts
		// it and finds cb through this struct. The struct lives on the stack, so the type must
		// make its calls before returning.
		struct ctx {
			void (*cb)(ziz_source *, void *);
			void *param;
		} c{cb, param};
		source->info.enum_active_sources(
			source->context,
			[](ziz_source_t *, ziz_source_t *child, void *p) {
				auto *c = static_cast<ctx *>(p);
				if (child)
					c->cb(child, c->param);
			},
			&c);
	}
}

namespace {

// A set for quick membership tests and a list that keeps the order of discovery, parents ahead of
// the children found through them. The two must stay in step.
struct closure {
	std::unordered_set<ziz_source *> seen;
	std::vector<ziz_source *> list; /* a reference each */
};

void closure_add(ziz_source *s, void *param)
{
	auto *c = static_cast<closure *>(param);
	// Being seen once is enough: a camera used in two scenes is entered once, with one reference,
	// and a loop in the tree ends here instead of recursing forever.
	if (c->seen.count(s) || !ziz_source_try_addref(s))
		return;
	// Entered before descending, or a source that reaches itself through its children would not be
	// recognised.
	c->seen.insert(s);
	c->list.push_back(s);
	ziz_source_enum_active_children(s, closure_add, c);
}

void release_all(std::vector<ziz_source *> &v)
{
	for (ziz_source *s : v)
		ziz_source_release(s);
	v.clear();
}

void build_sets(std::vector<ziz_source *> &channels, std::vector<ziz_source *> &all, closure &active,
		closure &showing)
{
	for (ziz_source *s : channels)
		closure_add(s, &active);
	for (ziz_source *s : all)
		if (s->user_active.load() > 0)
			closure_add(s, &active);
	// Everything active is also showing, so the second set starts from the first and then grows by
	// the sources with a showing count, such as those in a preview.
	for (ziz_source *s : active.list)
		closure_add(s, &showing);
	for (ziz_source *s : all)
		if (s->user_showing.load() > 0)
			closure_add(s, &showing);
}

} // namespace

void ziz_sources_tick(uint64_t frame_ns, float seconds)
{
	/* Deferred updates: one per source per tick. */
	std::vector<ziz_source *> updates;
	{
		std::lock_guard<std::mutex> lock(pending_mutex);
		// Taking the whole queue at once lets the callbacks below run without the lock. Whatever
		// they queue waits for the next tick.
		updates.swap(pending_updates);
	}
	for (ziz_source *s : updates) {
		// Cleared before the callback: a change of settings that arrives while info.update runs
		// then queues the source again instead of being lost.
		s->update_pending = false;
		if (s->info.update && s->context)
			s->info.update(s->context, s->settings);
		ziz_source_release(s);
	}

	std::vector<ziz_source *> channels, all;
	ziz_video_channel_sources(channels);
	ziz_all_sources_snapshot(all);

	closure active, showing;
	build_sets(channels, all, active, showing);

	/* Transitions start and end here, before the tree is taken as final. */
	std::vector<ziz_source *> stopped;
	bool changed = false;
	for (ziz_source *s : showing.list) {
		// Only transitions that are showing are ticked. A true result means the tree may have
		// changed, so the sets must be built again.
		if (s->info.type == ZIZ_SOURCE_TYPE_TRANSITION && ziz_transition_tick(s, frame_ns)) {
			// The sets are released before the stop signals go out, so the transition needs a
			// reference of its own until then.
			ziz_source_addref(s);
			stopped.push_back(s);
			changed = true;
		}
	}
	if (changed) {
		release_all(active.list);
		release_all(showing.list);
		// release_all empties only the list. Without a fresh closure, the old seen set would keep
		// every earlier source from being added again.
		active = closure();
		showing = closure();
		build_sets(channels, all, active, showing);
	}

	// Comparing by address is sound because the previous lists still hold references: none of
	// those sources can have been freed and its address given to a new one.
	std::unordered_set<ziz_source *> was_active(prev_active.begin(), prev_active.end());
	std::unordered_set<ziz_source *> was_showing(prev_showing.begin(), prev_showing.end());

	/* A source that entered or left a set: its flag, its callback, its
	 * signal. */
	auto enter_or_leave = [](ziz_source *s, std::atomic<bool> &flag, bool now, void (*callback)(void *),
				 const char *signal) {
		// Set before the callback and the signal, so ziz_source_active or ziz_source_showing
		// already gives the new state when asked from inside them.
		flag = now;
		if (callback && s->context)
			callback(s->context);
		ziz_source_signal(s, signal, !s->is_private);
	};
	// The order is fixed: show before activate, then deactivate before hide. A type that prepares
	// in show and starts in activate thus sees them nested. Sources that stay in a set get no
	// call.
	for (ziz_source *s : showing.list)
		if (!was_showing.count(s))
			enter_or_leave(s, s->showing_now, true, s->info.show, "show");
	for (ziz_source *s : active.list)
		if (!was_active.count(s))
			enter_or_leave(s, s->active_now, true, s->info.activate, "activate");
	for (ziz_source *s : prev_active)
		if (!active.seen.count(s))
			enter_or_leave(s, s->active_now, false, s->info.deactivate, "deactivate");
	for (ziz_source *s : prev_showing)
		if (!showing.seen.count(s))
			enter_or_leave(s, s->showing_now, false, s->info.hide, "hide");

	// Ticks come after the show callbacks, so a source that has just appeared is ticked in this
	// frame, and one that was just hidden is not.
	for (ziz_source *s : showing.list)
		if (s->info.video_tick && s->context)
			s->info.video_tick(s->context, seconds);

	// The stop signals come last, when the activity flags already match the tree without the ended
	// transition.
	for (ziz_source *s : stopped) {
		ziz_transition_emit_stops(s);
		ziz_source_release(s);
	}

	// The old references go only now, while the new lists hold theirs, so a source in both does
	// not fall to zero in between. The swaps below then hand the new references over to the next
	// tick.
	release_all(prev_active);
	release_all(prev_showing);
	prev_active.swap(active.list);
	prev_showing.swap(showing.list);
	release_all(channels);
	release_all(all);
}

// Ends all activity as if no source were shown any more. It uses the previous lists without a
// lock, so it must not run beside ziz_sources_tick.
void ziz_sources_clear_activity()
{
	std::vector<ziz_source *> a, s;
	a.swap(prev_active);
	s.swap(prev_showing);
	for (ziz_source *src : a) {
		src->active_now = false;
		if (src->info.deactivate && src->context)
			src->info.deactivate(src->context);
		ziz_source_signal(src, "deactivate", !src->is_private);
	}
	// Comes after the deactivate loop to keep the order the tick uses.
	for (ziz_source *src : s) {
		src->showing_now = false;
		if (src->info.hide && src->context)
			src->info.hide(src->context);
		ziz_source_signal(src, "hide", !src->is_private);
	}
	release_all(a);
	release_all(s);
	// Updates still queued are delivered rather than dropped, because their settings are already
	// stored, and the queue's references have to be given back.
	std::vector<ziz_source *> updates;
	{
		std::lock_guard<std::mutex> lock(pending_mutex);
		updates.swap(pending_updates);
	}
	for (ziz_source *src : updates) {
		src->update_pending = false;
		if (src->info.update && src->context)
			src->info.update(src->context, src->settings);
		ziz_source_release(src);
	}
}

/* ---- Saved form ---- */

ziz_data_t *ziz_save_source(ziz_source_t *source)
{
	if (!source)
		return nullptr;
	ziz_data_t *data = ziz_data_create();
	// info.save writes into this copy, so what a type adds for saving does not end up in the live
	// settings. Defaults are left out and come from the type again on loading.
	ziz_data_t *settings = data_user_copy(source->settings);
	if (source->info.save && source->context)
		source->info.save(source->context, settings);
	ziz_data_t *priv = data_user_copy(source->private_settings);

	ziz_data_set_string(data, "id", source->id.c_str());
	ziz_data_set_string(data, "name", ziz_source_get_name(source));
	ziz_data_set_obj(data, "settings", settings);
	ziz_data_set_obj(data, "private_settings", priv);
	ziz_data_set_int(data, "flags", source->flags);
	ziz_data_set_bool(data, "enabled", source->enabled);
	ziz_data_set_int(data, "deinterlace_mode", source->deinterlace_mode);
	ziz_data_set_int(data, "deinterlace_field_order", source->deinterlace_order);

	ziz_data_array_t *filters = ziz_data_array_create();
	{
		std::vector<ziz_source *> list;
		{
			std::lock_guard<std::recursive_mutex> lock(source->filter_mutex);
			for (ziz_source *f : source->filters)
				if (ziz_source_try_addref(f))
					list.push_back(f);
		}
		for (ziz_source *f : list) {
			// Filters are saved in the same form, nested in their parent, and in chain order,
			// which ziz_load_source relies on to rebuild the chain.
			ziz_data_t *fd = ziz_save_source(f);
			ziz_data_array_push_back(filters, fd);
			ziz_data_release(fd);
			ziz_source_release(f);
		}
	}
	ziz_data_set_array(data, "filters", filters);
	ziz_data_array_release(filters);

	ziz_data_t *hotkeys = ziz_data_create();
	{
		std::lock_guard<std::mutex> lock(source->hotkey_mutex);
		struct ctx {
			ziz_source *s;
			ziz_data_t *out;
		} c{source, hotkeys};
		ziz_enum_hotkeys(
			[](void *p, ziz_hotkey_id id, ziz_hotkey_t *key) {
				auto *c = static_cast<ctx *>(p);
				// The enumeration also visits hotkeys of others, so foreign ids are passed over.
				// Returning true means go on.
				if (std::find(c->s->hotkeys.begin(), c->s->hotkeys.end(), id) == c->s->hotkeys.end())
					return true;
				ziz_data_array_t *arr = ziz_hotkey_save(id);
				if (arr) {
					// Stored by name because ids are given out anew at each registration; the name
					// is what ziz_hotkey_register_source looks for.
					ziz_data_set_array(c->out, ziz_hotkey_get_name(key), arr);
					ziz_data_array_release(arr);
				}
				return true;
			},
			&c);
	}
	ziz_data_set_obj(data, "hotkeys", hotkeys);
	ziz_data_release(hotkeys);

	ziz_source_audio_save(source, data);
	ziz_data_release(settings);
	ziz_data_release(priv);
	// Raised once the data is complete. The caller owns the returned object.
	ziz_source_signal(source, "save", !source->is_private);
	return data;
}

ziz_source_t *ziz_load_source(ziz_data_t *data)
{
	if (!data)
		return nullptr;
	const char *id = ziz_data_get_string(data, "id");
	// Checked up front so that an unknown type is reported as a loading failure and nothing is
	// built for it.
	if (!find_type(id, nullptr)) {
		blog(LOG_WARNING, "Failed to load source: type '%s' is not registered", id);
		return nullptr;
	}
	std::string name = ziz_data_get_string(data, "name");
	ziz_data_t *settings = ziz_data_get_obj(data, "settings");
	ziz_data_t *hotkeys = ziz_data_get_obj(data, "hotkeys");
	/* The scene's items are not settings: they are read back by the scene. */
	ziz_data_t *plain = data_user_copy(settings);
	// Erased from the copy only; the original settings keep the items for info.load further down.
	ziz_data_erase(plain, "items");

	// Saved sources, nested filters too, are created as public ones. The creation signal therefore
	// goes out before the flags, filters and audio state below are restored; "load" marks the end.
	ziz_source *s = create_source(id, name.c_str(), plain, hotkeys, false);
	ziz_data_release(plain);
	if (s) {
		ziz_data_t *priv = ziz_data_get_obj(data, "private_settings");
		if (priv) {
			ziz_data_apply(s->private_settings, priv);
			ziz_data_release(priv);
		}
		s->flags = (uint32_t)ziz_data_get_int(data, "flags");
		// Data without this key would otherwise read as false and load the source disabled.
		ziz_data_set_default_bool(data, "enabled", true);
		s->enabled = ziz_data_get_bool(data, "enabled");
		s->deinterlace_mode = (enum ziz_deinterlace_mode)ziz_data_get_int(data, "deinterlace_mode");
		s->deinterlace_order =
			(enum ziz_deinterlace_field_order)ziz_data_get_int(data, "deinterlace_field_order");

		ziz_data_array_t *filters = ziz_data_get_array(data, "filters");
		for (size_t i = 0; i < ziz_data_array_count(filters); i++) {
			ziz_data_t *fd = ziz_data_array_item(filters, i);
			// A filter whose type is not registered gives null and is left out, while the others
			// still load in their order.
			ziz_source *f = ziz_load_source(fd);
			if (f) {
				ziz_source_filter_add(s, f);
				ziz_source_release(f);
			}
			ziz_data_release(fd);
		}
		ziz_data_array_release(filters);

		ziz_source_audio_load(s, data);
		// Comes after filters and audio are in place, and gets the full saved settings, with the
		// items a scene reads back.
		if (s->info.load && s->context && settings)
			s->info.load(s->context, settings);
		ziz_source_signal(s, "load", !s->is_private);
	}
	ziz_data_release(settings);
	ziz_data_release(hotkeys);
	return s;
}

// Saves public inputs and scenes that are not removed, in creation order; filters are saved within
// their sources. A null cb takes them all. The caller releases the array.
ziz_data_array_t *ziz_save_sources_filtered(ziz_save_source_filter_cb cb, void *param)
{
	ziz_data_array_t *array = ziz_data_array_create();
	std::vector<ziz_source *> list;
	{
		std::lock_guard<std::mutex> lock(list_mutex);
		for (ziz_source *s : all_sources) {
			if (s->is_private || s->removed)
				continue;
			if (s->info.type != ZIZ_SOURCE_TYPE_INPUT && s->info.type != ZIZ_SOURCE_TYPE_SCENE)
				continue;
			if (ziz_source_try_addref(s))
				list.push_back(s);
		}
	}
	for (ziz_source *s : list) {
		// Both the filter callback and the saving run without list_mutex, on references taken
		// above, because they call into the types' code.
		if (!cb || cb(param, s)) {
			ziz_data_t *d = ziz_save_source(s);
			ziz_data_array_push_back(array, d);
			ziz_data_release(d);
		}
		ziz_source_release(s);
	}
	return array;
}

ziz_data_array_t *ziz_save_sources(void)
{
	return ziz_save_sources_filtered(nullptr, nullptr);
}

/* ---- Start-up and shut-down of the object model ---- */

void ziz_sources_init_signals()
{
	// Declares the signals that create_source and ziz_source_signal raise on the shared handler,
	// so it has to run before the first public source is created.
	signal_handler_add_array(ziz_get_signal_handler(), global_signals);
}

void ziz_sources_free_all()
{
	/* Whatever callers still hold is theirs; the registry goes. */
	std::lock_guard<std::mutex> lock(types_mutex);
	for (auto *list : {&input_types, &filter_types, &transition_types, &scene_types}) {
		// Runs with types_mutex held, so a free_type_data callback must not call functions that
		// look up or register types: they would wait for the same lock.
		for (ziz_source_info &info : *list)
			if (info.free_type_data)
				info.free_type_data(info.type_data);
		list->clear();
	}
}

// Counts private sources and removed ones that are still referenced, so a number above zero at
// shut-down points to references not given back.
size_t ziz_sources_live_count()
{
	std::lock_guard<std::mutex> lock(list_mutex);
	return all_sources.size();
}
