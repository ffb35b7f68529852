/* Property lists. Plain data owned by the list; no locks (one caller). */
#include "ziz-internal.hpp"
#include "ziz-properties.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// One entry of a combo list. All three value fields exist in each entry, but the property's
// combo_format decides which one counts: the adders fill only that one and the typed getters read
// it back only when the format matches.
struct list_item {
	std::string name;
	std::string str;
	long long i = 0;
	double f = 0.0;
	bool disabled = false;
};

struct fps_option {
	std::string name, description;
};

} // namespace

// One struct serves all property types; `type` tells which of the field blocks below have a
// meaning, and the rest keep their initial values. The property is owned by the list in `parent`,
// which deletes it on removal or destruction, so a pointer handed to a caller is good only until
// then.
struct ziz_property {
	ziz_properties *parent = nullptr;
	std::string name, description, long_description;
	enum ziz_property_type type = ZIZ_PROPERTY_INVALID;
	bool visible = true;
	bool enabled = true;

	ziz_property_modified_t modified = nullptr;
	ziz_property_modified2_t modified2 = nullptr;
	// Shared slot: ziz_properties_add_button2 and ziz_property_set_modified_callback2 both write
	// it, so the later call replaces what the earlier one stored.
	void *priv = nullptr;
	ziz_property_clicked_t clicked = nullptr;

	/* int / float */
	int imin = 0, imax = 0, istep = 0;
	double fmin = 0, fmax = 0, fstep = 0;
	enum ziz_number_type num_type = ZIZ_NUMBER_SCROLLER;
	// Shared by int and float properties, as is num_type.
	std::string suffix;
	/* text / path / editable list */
	enum ziz_text_type text_type = ZIZ_TEXT_DEFAULT;
	enum ziz_path_type path_type = ZIZ_PATH_FILE;
	enum ziz_editable_list_type elist_type = ZIZ_EDITABLE_LIST_TYPE_STRINGS;
	// Both strings are shared by path properties and editable lists.
	std::string filter, default_path;
	/* list */
	enum ziz_combo_type combo_type = ZIZ_COMBO_TYPE_INVALID;
	enum ziz_combo_format combo_format = ZIZ_COMBO_FORMAT_INVALID;
	// Order is display order and the index is an item's only handle, so an insert or removal
	// shifts the indexes of the items after it.
	std::vector<list_item> items;
	/* frame rate */
	std::vector<fps_option> fps_options;
	std::vector<std::pair<media_frames_per_second, media_frames_per_second>> fps_ranges;
	/* group */
	enum ziz_group_type group_type = ZIZ_GROUP_INVALID;
	// Set for groups only, and owned: it is destroyed together with the property. Its `owner`
	// points back here, and the two links have to be set and cleared together.
	ziz_properties *content = nullptr;
};

// Lists form a tree: a list holds properties, and a group property holds a further list. `parent`
// (property to list) and `owner` (list to group) lead upwards, `list` and `content` lead downwards
// and carry the ownership.
struct ziz_properties {
	std::vector<ziz_property *> list;
	uint32_t flags = 0;
	void *param = nullptr;
	void (*destroy_param)(void *) = nullptr;
	ziz_property *owner = nullptr; /* the group property holding this list */
};

// Climbs from a list to the outermost one by alternating owner and parent. With list A holding
// group g, whose content B holds group h, whose content is C, top_of(C) goes to B through h, then
// to A through g, and stops because A has no owner. NULL gives NULL.
static ziz_properties *top_of(ziz_properties *props)
{
	while (props && props->owner && props->owner->parent)
		props = props->owner->parent;
	return props;
}

// Depth-first search of a list and the groups below it; a group's own name counts as well as its
// members' names. It looks only downwards, so callers pass the result of top_of to cover the whole
// tree. Neither argument may be NULL.
static bool name_in(ziz_properties *props, const char *name)
{
	for (ziz_property *p : props->list) {
		if (p->name == name)
			return true;
		if (p->content && name_in(p->content, name))
			return true;
	}
	return false;
}

// Common path of the typed adders: checks, creates, links and returns the property, or NULL when
// nothing was added. Callers must test the result before they fill in their type's fields. A NULL
// description is stored as an empty string.
static ziz_property *add(ziz_properties *props, const char *name, const char *desc, enum ziz_property_type type)
{
	if (!props || !name)
		return nullptr;
	// Searched from the top, so adding "rate" to a group's content fails when "rate" already sits
	// in the outer list or in another group. A list not yet put in a group is its own top, and
	// ziz_properties_add_group compares names when it is attached.
	if (name_in(top_of(props), name)) {
		blog(LOG_WARNING, "Property '%s' exists already", name);
		return nullptr;
	}
	ziz_property *p = ziz_bnew<ziz_property>();
	p->parent = props;
	p->name = name;
	p->description = desc ? desc : "";
	p->type = type;
	props->list.push_back(p);
	return p;
}

ziz_properties_t *ziz_properties_create(void)
{
	return ziz_bnew<ziz_properties>();
}

ziz_properties_t *ziz_properties_create_param(void *param, void (*destroy)(void *param))
{
	ziz_properties *props = ziz_properties_create();
	ziz_properties_set_param(props, param, destroy);
	return props;
}

// Frees a whole tree, nested lists included. Call it on a list that no group holds; a group's
// content goes with its group, which would otherwise keep a pointer to freed memory.
void ziz_properties_destroy(ziz_properties_t *props)
{
	if (!props)
		return;
	for (ziz_property *p : props->list) {
		if (p->content) {
			// Unlinked first, so that nothing run while the nested list is destroyed can climb
			// back into the list being taken down.
			p->content->owner = nullptr;
			ziz_properties_destroy(p->content);
		}
		ziz_bdelete(p);
	}
	// Runs after the properties are gone, so the destroy function must not touch this list's
	// properties. It is called even when param is NULL.
	if (props->destroy_param)
		props->destroy_param(props->param);
	ziz_bdelete(props);
}

void ziz_properties_set_flags(ziz_properties_t *props, uint32_t flags)
{
	if (props)
		props->flags = flags;
}

uint32_t ziz_properties_get_flags(ziz_properties_t *props)
{
	return props ? props->flags : 0;
}

// The list takes over `param` if `destroy` is given; with a NULL `destroy` the caller keeps
// ownership.
void ziz_properties_set_param(ziz_properties_t *props, void *param, void (*destroy)(void *param))
{
	if (!props)
		return;
	// The old param is destroyed before the new one is stored, so the new one must not depend on
	// the old one still being there.
	if (props->destroy_param)
		props->destroy_param(props->param);
	props->param = param;
	props->destroy_param = destroy;
}

void *ziz_properties_get_param(ziz_properties_t *props)
{
	return props ? props->param : nullptr;
}

ziz_property_t *ziz_properties_first(ziz_properties_t *props)
{
	return props && !props->list.empty() ? props->list.front() : nullptr;
}

ziz_property_t *ziz_properties_get(ziz_properties_t *props, const char *name)
{
	if (!props || !name)
		return nullptr;
	// Depth-first in list order: a group is compared by its own name first, then its members are
	// searched before the next sibling.
	for (ziz_property *p : props->list) {
		if (p->name == name)
			return p;
		if (p->content) {
			ziz_property *found = ziz_properties_get(p->content, name);
			if (found)
				return found;
		}
	}
	return nullptr;
}

ziz_properties_t *ziz_property_get_parent(ziz_property_t *p)
{
	return p ? p->parent : nullptr;
}

// Removes and frees the property along with any group content, so pointers to it or to its members
// are dead afterwards. An unknown name changes nothing.
void ziz_properties_remove_by_name(ziz_properties_t *props, const char *name)
{
	if (!props || !name)
		return;
	for (size_t i = 0; i < props->list.size(); i++) {
		ziz_property *p = props->list[i];
		if (p->name == name) {
			props->list.erase(props->list.begin() + (long)i);
			if (p->content) {
				p->content->owner = nullptr;
				ziz_properties_destroy(p->content);
			}
			ziz_bdelete(p);
			// Must leave here: the erase moved the following items down and p is freed, so the
			// rest of the loop body can no longer use it.
			return;
		}
		if (p->content)
			ziz_properties_remove_by_name(p->content, name);
	}
}

// Members of a group are handled before the group's own callback. The callbacks' results are
// dropped here, so a caller learns nothing about a needed rebuild and should build its form after
// this call.
void ziz_properties_apply_settings(ziz_properties_t *props, ziz_data_t *settings)
{
	if (!props)
		return;
	/* A callback may change the list (fill a dependent list); walk a copy. */
	std::vector<ziz_property *> list = props->list;
	// The copy holds pointers, not properties. Properties added by a callback are not visited in
	// this pass, and a callback must not remove one that is still to be visited.
	for (ziz_property *p : list) {
		if (p->content)
			ziz_properties_apply_settings(p->content, settings);
		ziz_property_modified(p, settings);
	}
}

ziz_property_t *ziz_properties_add_bool(ziz_properties_t *props, const char *name, const char *description)
{
	return add(props, name, description, ZIZ_PROPERTY_BOOL);
}

// Shared by the plain and the slider variant, which differ only in num_type. The limits are stored
// as given; nothing here orders or clamps them.
static ziz_property *add_int(ziz_properties *props, const char *name, const char *desc, int min, int max, int step,
			     enum ziz_number_type type)
{
	ziz_property *p = add(props, name, desc, ZIZ_PROPERTY_INT);
	if (p) {
		p->imin = min;
		p->imax = max;
		p->istep = step;
		p->num_type = type;
	}
	return p;
}

ziz_property_t *ziz_properties_add_int(ziz_properties_t *props, const char *name, const char *description, int min,
				       int max, int step)
{
	return add_int(props, name, description, min, max, step, ZIZ_NUMBER_SCROLLER);
}

ziz_property_t *ziz_properties_add_int_slider(ziz_properties_t *props, const char *name, const char *description,
					      int min, int max, int step)
{
	return add_int(props, name, description, min, max, step, ZIZ_NUMBER_SLIDER);
}

static ziz_property *add_float(ziz_properties *props, const char *name, const char *desc, double min, double max,
			       double step, enum ziz_number_type type)
{
	ziz_property *p = add(props, name, desc, ZIZ_PROPERTY_FLOAT);
	if (p) {
		p->fmin = min;
		p->fmax = max;
		p->fstep = step;
		p->num_type = type;
	}
	return p;
}

ziz_property_t *ziz_properties_add_float(ziz_properties_t *props, const char *name, const char *description,
					 double min, double max, double step)
{
	return add_float(props, name, description, min, max, step, ZIZ_NUMBER_SCROLLER);
}

ziz_property_t *ziz_properties_add_float_slider(ziz_properties_t *props, const char *name, const char *description,
						double min, double max, double step)
{
	return add_float(props, name, description, min, max, step, ZIZ_NUMBER_SLIDER);
}

ziz_property_t *ziz_properties_add_text(ziz_properties_t *props, const char *name, const char *description,
					enum ziz_text_type type)
{
	ziz_property *p = add(props, name, description, ZIZ_PROPERTY_TEXT);
	if (p)
		p->text_type = type;
	return p;
}

ziz_property_t *ziz_properties_add_path(ziz_properties_t *props, const char *name, const char *description,
					enum ziz_path_type type, const char *filter, const char *default_path)
{
	ziz_property *p = add(props, name, description, ZIZ_PROPERTY_PATH);
	if (p) {
		p->path_type = type;
		p->filter = filter ? filter : "";
		p->default_path = default_path ? default_path : "";
	}
	return p;
}

ziz_property_t *ziz_properties_add_list(ziz_properties_t *props, const char *name, const char *description,
					enum ziz_combo_type type, enum ziz_combo_format format)
{
	ziz_property *p = add(props, name, description, ZIZ_PROPERTY_LIST);
	if (p) {
		p->combo_type = type;
		p->combo_format = format;
	}
	return p;
}

ziz_property_t *ziz_properties_add_color(ziz_properties_t *props, const char *name, const char *description)
{
	return add(props, name, description, ZIZ_PROPERTY_COLOR);
}

ziz_property_t *ziz_properties_add_button(ziz_properties_t *props, const char *name, const char *text,
					  ziz_property_clicked_t callback)
{
	return ziz_properties_add_button2(props, name, text, callback, nullptr);
}

ziz_property_t *ziz_properties_add_button2(ziz_properties_t *props, const char *name, const char *text,
					   ziz_property_clicked_t callback, void *priv)
{
	ziz_property *p = add(props, name, text, ZIZ_PROPERTY_BUTTON);
	if (p) {
		p->clicked = callback;
		p->priv = priv;
	}
	return p;
}

ziz_property_t *ziz_properties_add_font(ziz_properties_t *props, const char *name, const char *description)
{
	return add(props, name, description, ZIZ_PROPERTY_FONT);
}

ziz_property_t *ziz_properties_add_editable_list(ziz_properties_t *props, const char *name, const char *description,
						 enum ziz_editable_list_type type, const char *filter,
						 const char *default_path)
{
	ziz_property *p = add(props, name, description, ZIZ_PROPERTY_EDITABLE_LIST);
	if (p) {
		p->elist_type = type;
		p->filter = filter ? filter : "";
		p->default_path = default_path ? default_path : "";
	}
	return p;
}

ziz_property_t *ziz_properties_add_frame_rate(ziz_properties_t *props, const char *name, const char *description)
{
	return add(props, name, description, ZIZ_PROPERTY_FRAME_RATE);
}

// On success the group property owns `group`. On NULL nothing has been linked, so the caller still
// owns `group` and has to destroy it.
ziz_property_t *ziz_properties_add_group(ziz_properties_t *props, const char *name, const char *description,
					 enum ziz_group_type type, ziz_properties_t *group)
{
	// A list that already has an owner is refused because two groups would both destroy it; a list
	// placed inside itself would make the tree walks endless.
	if (!props || !group || group == props || group->owner || type == ZIZ_GROUP_INVALID)
		return nullptr;
	ziz_properties *top = top_of(props);
	// Names are compared before the group property is created, so a clash leaves both lists as
	// they were. If `group` holds "rate" and the target tree has "rate" in some other group, the
	// call returns NULL.
	for (ziz_property *p : group->list)
		if (name_in(top, p->name.c_str()))
			return nullptr;
	ziz_property *p = add(props, name, description, ZIZ_PROPERTY_GROUP);
	if (p) {
		p->group_type = type;
		p->content = group;
		// The back link makes top_of reach the outer list from now on, so later adds to `group`
		// are checked against the whole tree and callbacks of its members receive the outermost
		// list.
		group->owner = p;
	}
	return p;
}

void ziz_property_set_modified_callback(ziz_property_t *p, ziz_property_modified_t modified)
{
	if (p)
		p->modified = modified;
}

// Does not clear a callback set with ziz_property_set_modified_callback, and that one takes
// precedence when both are set.
void ziz_property_set_modified_callback2(ziz_property_t *p, ziz_property_modified2_t modified, void *priv)
{
	if (p) {
		p->modified2 = modified;
		p->priv = priv;
	}
}

bool ziz_property_modified(ziz_property_t *p, ziz_data_t *settings)
{
	if (!p)
		return false;
	// Callbacks get the outermost list, not the group's content, so ziz_properties_get on it can
	// find properties anywhere in the tree.
	ziz_properties *top = top_of(p->parent);
	// At most one callback runs: `modified` hides `modified2`.
	if (p->modified)
		return p->modified(top, p, settings);
	if (p->modified2)
		return p->modified2(p->priv, top, p, settings);
	return false;
}

bool ziz_property_button_clicked(ziz_property_t *p, void *obj)
{
	if (!p || p->type != ZIZ_PROPERTY_BUTTON || !p->clicked)
		return false;
	ziz_properties *top = top_of(p->parent);
	// First non-NULL wins: the button's own priv, then the caller's obj, then the param of the
	// outermost list. A button added with priv therefore never sees obj, and a param set on a
	// group's content is not consulted.
	void *data = p->priv ? p->priv : (obj ? obj : (top ? top->param : nullptr));
	return p->clicked(top, p, data);
}

// Steps to the next sibling only; to visit the members of a group, start again from its content.
// The position is looked up on each call, so the list may change between steps as long as *p
// itself still exists.
bool ziz_property_next(ziz_property_t **p)
{
	if (!p || !*p)
		return false;
	ziz_properties *parent = (*p)->parent;
	for (size_t i = 0; i < parent->list.size(); i++) {
		if (parent->list[i] == *p) {
			*p = i + 1 < parent->list.size() ? parent->list[i + 1] : nullptr;
			return *p != nullptr;
		}
	}
	*p = nullptr;
	return false;
}

// Getters test for NULL but not for the type: asked of another type, they return whatever the
// field holds, such as 0 for ziz_property_int_min on a text property.
#define GET(ret, fn, field, dflt) \
	ret fn(ziz_property_t *p) { return p ? p->field : dflt; }
// The pointer is into the property's own string and is valid until that field is set again or the
// property is freed. An unset string gives "", and only a NULL property gives NULL.
#define GETS(fn, field) \
	const char *fn(ziz_property_t *p) { return p ? p->field.c_str() : nullptr; }

GETS(ziz_property_name, name)
GETS(ziz_property_description, description)
GETS(ziz_property_long_description, long_description)
GET(enum ziz_property_type, ziz_property_get_type, type, ZIZ_PROPERTY_INVALID)
GET(bool, ziz_property_enabled, enabled, false)
GET(bool, ziz_property_visible, visible, false)
GET(int, ziz_property_int_min, imin, 0)
GET(int, ziz_property_int_max, imax, 0)
GET(int, ziz_property_int_step, istep, 0)
GET(enum ziz_number_type, ziz_property_int_type, num_type, ZIZ_NUMBER_SCROLLER)
GETS(ziz_property_int_suffix, suffix)
GET(double, ziz_property_float_min, fmin, 0)
GET(double, ziz_property_float_max, fmax, 0)
GET(double, ziz_property_float_step, fstep, 0)
GET(enum ziz_number_type, ziz_property_float_type, num_type, ZIZ_NUMBER_SCROLLER)
GETS(ziz_property_float_suffix, suffix)
GET(enum ziz_text_type, ziz_property_text_type, text_type, ZIZ_TEXT_DEFAULT)
GET(enum ziz_path_type, ziz_property_path_type, path_type, ZIZ_PATH_FILE)
GETS(ziz_property_path_filter, filter)
GETS(ziz_property_path_default_path, default_path)
GET(enum ziz_combo_type, ziz_property_list_type, combo_type, ZIZ_COMBO_TYPE_INVALID)
GET(enum ziz_combo_format, ziz_property_list_format, combo_format, ZIZ_COMBO_FORMAT_INVALID)
GET(enum ziz_editable_list_type, ziz_property_editable_list_type, elist_type, ZIZ_EDITABLE_LIST_TYPE_STRINGS)
GETS(ziz_property_editable_list_filter, filter)
GETS(ziz_property_editable_list_default_path, default_path)
GET(enum ziz_group_type, ziz_property_group_type, group_type, ZIZ_GROUP_INVALID)
GET(ziz_properties_t *, ziz_property_group_content, content, nullptr)

void ziz_property_set_visible(ziz_property_t *p, bool visible)
{
	if (p)
		p->visible = visible;
}

void ziz_property_set_enabled(ziz_property_t *p, bool enabled)
{
	if (p)
		p->enabled = enabled;
}

void ziz_property_set_description(ziz_property_t *p, const char *description)
{
	if (p)
		p->description = description ? description : "";
}

void ziz_property_set_long_description(ziz_property_t *p, const char *long_description)
{
	if (p)
		p->long_description = long_description ? long_description : "";
}

void ziz_property_int_set_limits(ziz_property_t *p, int min, int max, int step)
{
	// Unlike the getters, the setters of limits and suffix check the type and silently ignore a
	// property of another one.
	if (p && p->type == ZIZ_PROPERTY_INT) {
		p->imin = min;
		p->imax = max;
		p->istep = step;
	}
}

void ziz_property_int_set_suffix(ziz_property_t *p, const char *suffix)
{
	if (p && p->type == ZIZ_PROPERTY_INT)
		p->suffix = suffix ? suffix : "";
}

void ziz_property_float_set_limits(ziz_property_t *p, double min, double max, double step)
{
	if (p && p->type == ZIZ_PROPERTY_FLOAT) {
		p->fmin = min;
		p->fmax = max;
		p->fstep = step;
	}
}

void ziz_property_float_set_suffix(ziz_property_t *p, const char *suffix)
{
	if (p && p->type == ZIZ_PROPERTY_FLOAT)
		p->suffix = suffix ? suffix : "";
}

// Guards the adders: an item may enter only a list of its own format, so the typed getters find
// the field they read filled in.
static bool is_list(ziz_property_t *p, enum ziz_combo_format format)
{
	return p && p->type == ZIZ_PROPERTY_LIST && p->combo_format == format;
}

/* Appends `item`, named `name`, to a list of `format`; its index, or
 * (size_t)-1 when `p` is no such list. */
static size_t list_add(ziz_property_t *p, enum ziz_combo_format format, const char *name, list_item item)
{
	if (!is_list(p, format))
		return (size_t)-1;
	// A NULL name becomes an empty string, so a NULL from ziz_property_list_item_name means that
	// there is no such item.
	item.name = name ? name : "";
	p->items.push_back(std::move(item));
	return p->items.size() - 1;
}

size_t ziz_property_list_add_string(ziz_property_t *p, const char *name, const char *val)
{
	list_item item;
	item.str = val ? val : "";
	return list_add(p, ZIZ_COMBO_FORMAT_STRING, name, std::move(item));
}

size_t ziz_property_list_add_int(ziz_property_t *p, const char *name, long long val)
{
	list_item item;
	item.i = val;
	return list_add(p, ZIZ_COMBO_FORMAT_INT, name, std::move(item));
}

size_t ziz_property_list_add_float(ziz_property_t *p, const char *name, double val)
{
	list_item item;
	item.f = val;
	return list_add(p, ZIZ_COMBO_FORMAT_FLOAT, name, std::move(item));
}

void ziz_property_list_insert_string(ziz_property_t *p, size_t idx, const char *name, const char *val)
{
	if (!is_list(p, ZIZ_COMBO_FORMAT_STRING))
		return;
	list_item item;
	item.name = name ? name : "";
	item.str = val ? val : "";
	// An index past the end appends: with 3 items, idx 9 is cut to 3, which is the end position.
	// Items from that position on move up by one, and indexes held by the caller must follow.
	p->items.insert(p->items.begin() + (long)std::min(idx, p->items.size()), item);
}

void ziz_property_list_item_remove(ziz_property_t *p, size_t idx)
{
	if (p && p->type == ZIZ_PROPERTY_LIST && idx < p->items.size())
		p->items.erase(p->items.begin() + (long)idx);
}

void ziz_property_list_clear(ziz_property_t *p)
{
	if (p && p->type == ZIZ_PROPERTY_LIST)
		p->items.clear();
}

size_t ziz_property_list_item_count(ziz_property_t *p)
{
	return p && p->type == ZIZ_PROPERTY_LIST ? p->items.size() : 0;
}

// Bounds and type check for the item accessors. The pointer goes into the vector, so it must not
// be kept across an insert, add, removal or clear; the same holds for the strings returned from
// it.
static list_item *item_at(ziz_property_t *p, size_t idx)
{
	return p && p->type == ZIZ_PROPERTY_LIST && idx < p->items.size() ? &p->items[idx] : nullptr;
}

void ziz_property_list_item_disable(ziz_property_t *p, size_t idx, bool disabled)
{
	list_item *it = item_at(p, idx);
	if (it)
		it->disabled = disabled;
}

// False also for an index out of range, so it does not prove that the item exists.
bool ziz_property_list_item_disabled(ziz_property_t *p, size_t idx)
{
	list_item *it = item_at(p, idx);
	return it && it->disabled;
}

const char *ziz_property_list_item_name(ziz_property_t *p, size_t idx)
{
	list_item *it = item_at(p, idx);
	return it ? it->name.c_str() : nullptr;
}

const char *ziz_property_list_item_string(ziz_property_t *p, size_t idx)
{
	list_item *it = item_at(p, idx);
	// NULL for a missing item or a list of another format, which keeps an empty value ("")
	// distinguishable from both.
	return it && p->combo_format == ZIZ_COMBO_FORMAT_STRING ? it->str.c_str() : nullptr;
}

long long ziz_property_list_item_int(ziz_property_t *p, size_t idx)
{
	list_item *it = item_at(p, idx);
	// 0 stands for a missing item and for a wrong format as well as for a stored 0; check the
	// count and format first where that matters.
	return it && p->combo_format == ZIZ_COMBO_FORMAT_INT ? it->i : 0;
}

double ziz_property_list_item_float(ziz_property_t *p, size_t idx)
{
	list_item *it = item_at(p, idx);
	return it && p->combo_format == ZIZ_COMBO_FORMAT_FLOAT ? it->f : 0.0;
}

static bool is_fps(ziz_property_t *p)
{
	return p && p->type == ZIZ_PROPERTY_FRAME_RATE;
}

// Options and ranges are separate vectors with separate indexes. This empties both; the two
// functions below empty one and leave the other.
void ziz_property_frame_rate_clear(ziz_property_t *p)
{
	if (is_fps(p)) {
		p->fps_options.clear();
		p->fps_ranges.clear();
	}
}

void ziz_property_frame_rate_options_clear(ziz_property_t *p)
{
	if (is_fps(p))
		p->fps_options.clear();
}

void ziz_property_frame_rate_fps_ranges_clear(ziz_property_t *p)
{
	if (is_fps(p))
		p->fps_ranges.clear();
}

// Returns the new option's index, or (size_t)-1 when p is not a frame rate property, the same
// convention as the list adders.
size_t ziz_property_frame_rate_option_add(ziz_property_t *p, const char *name, const char *description)
{
	if (!is_fps(p))
		return (size_t)-1;
	p->fps_options.push_back({name ? name : "", description ? description : ""});
	return p->fps_options.size() - 1;
}

size_t ziz_property_frame_rate_fps_range_add(ziz_property_t *p, struct media_frames_per_second min,
					     struct media_frames_per_second max)
{
	if (!is_fps(p))
		return (size_t)-1;
	// Stored as a pair, min first, so one index reads both ends. The order of the two rates is not
	// checked.
	p->fps_ranges.emplace_back(min, max);
	return p->fps_ranges.size() - 1;
}

size_t ziz_property_frame_rate_options_count(ziz_property_t *p)
{
	return is_fps(p) ? p->fps_options.size() : 0;
}

const char *ziz_property_frame_rate_option_name(ziz_property_t *p, size_t idx)
{
	return is_fps(p) && idx < p->fps_options.size() ? p->fps_options[idx].name.c_str() : nullptr;
}

const char *ziz_property_frame_rate_option_description(ziz_property_t *p, size_t idx)
{
	return is_fps(p) && idx < p->fps_options.size() ? p->fps_options[idx].description.c_str() : nullptr;
}

size_t ziz_property_frame_rate_fps_ranges_count(ziz_property_t *p)
{
	return is_fps(p) ? p->fps_ranges.size() : 0;
}

struct media_frames_per_second ziz_property_frame_rate_fps_range_min(ziz_property_t *p, size_t idx)
{
	if (is_fps(p) && idx < p->fps_ranges.size())
		return p->fps_ranges[idx].first;
	// Both parts are zero when there is no such range, so check the index against
	// ziz_property_frame_rate_fps_ranges_count before dividing by either part.
	return media_frames_per_second{0, 0};
}

struct media_frames_per_second ziz_property_frame_rate_fps_range_max(ziz_property_t *p, size_t idx)
{
	if (is_fps(p) && idx < p->fps_ranges.size())
		return p->fps_ranges[idx].second;
	return media_frames_per_second{0, 0};
}
