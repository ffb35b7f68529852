/*
 * Stores named values of mixed type in a growable array of tagged unions. Setters go through
 * set_item, which finds or adds the slot for a name; getters go through typed, which finds a slot
 * and checks its tag. Names and strings are heap copies owned by the array. Nothing here locks, so
 * one thread must not change a calldata_t while another uses it.
 */
#include "calldata.h"
#include "../util/bmem.h"

#include <string.h>

enum call_param_type {
	CALL_PARAM_INT,
	CALL_PARAM_FLOAT,
	CALL_PARAM_BOOL,
	CALL_PARAM_PTR,
	CALL_PARAM_STRING,
};

struct calldata_item {
	char *name;
	// Tells which union member is live; free_value relies on it to know when v.s is owned memory.
	enum call_param_type type;
	union {
		long long i;
		double f;
		bool b;
		void *p;
		char *s;
	} v;
};

static struct calldata_item *find_item(const calldata_t *data, const char *name)
{
	if (!data || !name)
		return NULL;
	for (size_t i = 0; i < data->num; i++) {
		if (strcmp(data->items[i].name, name) == 0)
			return &data->items[i];
	}
	return NULL;
}

static void free_value(struct calldata_item *item)
{
	if (item->type == CALL_PARAM_STRING)
		bfree(item->v.s);
	item->v.s = NULL;
}

/* Returns the item for `name`, created when missing, with its old value freed. */
static struct calldata_item *set_item(calldata_t *data, const char *name, enum call_param_type type)
{
	struct calldata_item *item = find_item(data, name);
	if (item) {
		// Must come before the type is overwritten below, since the old tag decides whether there
		// is a string to free.
		free_value(item);
	} else {
		// Capacity goes from 0 to 8 and then doubles, so the ninth name grows it to 16. The array
		// may move, so item pointers obtained earlier no longer hold.
		if (data->num == data->capacity) {
			size_t cap = data->capacity ? data->capacity * 2 : 8;
			data->items = (struct calldata_item *)brealloc(data->items, cap * sizeof(*data->items));
			data->capacity = cap;
		}
		item = &data->items[data->num++];
		item->name = bstrdup(name);
	}
	// A new slot's value is still unset here. The caller must store the matching union member at
	// once, or a later free could act on leftover bytes.
	item->type = type;
	return item;
}

void calldata_clear(calldata_t *data)
{
	if (!data)
		return;
	for (size_t i = 0; i < data->num; i++) {
		free_value(&data->items[i]);
		bfree(data->items[i].name);
	}
	// Capacity stays, so set_item fills the same slots again before it has to grow the array.
	data->num = 0;
}

void calldata_free(calldata_t *data)
{
	if (!data)
		return;
	// Has to run before the array is released, because it reaches the names and strings through
	// it.
	calldata_clear(data);
	bfree(data->items);
	data->items = NULL;
	data->capacity = 0;
}

void calldata_set_int(calldata_t *data, const char *name, long long val)
{
	if (data && name)
		set_item(data, name, CALL_PARAM_INT)->v.i = val;
}

void calldata_set_float(calldata_t *data, const char *name, double val)
{
	if (data && name)
		set_item(data, name, CALL_PARAM_FLOAT)->v.f = val;
}

void calldata_set_bool(calldata_t *data, const char *name, bool val)
{
	if (data && name)
		set_item(data, name, CALL_PARAM_BOOL)->v.b = val;
}

void calldata_set_ptr(calldata_t *data, const char *name, void *ptr)
{
	if (data && name)
		set_item(data, name, CALL_PARAM_PTR)->v.p = ptr;
}

void calldata_set_string(calldata_t *data, const char *name, const char *str)
{
	if (!data || !name)
		return;
	/* Copy first: `str` may be the item's own current text. */
	char *copy = bstrdup(str);
	set_item(data, name, CALL_PARAM_STRING)->v.s = copy;
}

static const struct calldata_item *typed(const calldata_t *data, const char *name, enum call_param_type type)
{
	const struct calldata_item *item = find_item(data, name);
	// There is no conversion: a field set as int 5 is not found as a float, so calldata_float
	// gives 0.0.
	return item && item->type == type ? item : NULL;
}

bool calldata_get_int(const calldata_t *data, const char *name, long long *val)
{
	const struct calldata_item *item = typed(data, name, CALL_PARAM_INT);
	if (item && val)
		*val = item->v.i;
	return item != NULL;
}

bool calldata_get_float(const calldata_t *data, const char *name, double *val)
{
	const struct calldata_item *item = typed(data, name, CALL_PARAM_FLOAT);
	if (item && val)
		*val = item->v.f;
	return item != NULL;
}

bool calldata_get_bool(const calldata_t *data, const char *name, bool *val)
{
	const struct calldata_item *item = typed(data, name, CALL_PARAM_BOOL);
	if (item && val)
		*val = item->v.b;
	return item != NULL;
}

bool calldata_get_ptr(const calldata_t *data, const char *name, void *p_ptr)
{
	const struct calldata_item *item = typed(data, name, CALL_PARAM_PTR);
	if (item && p_ptr)
		*(void **)p_ptr = item->v.p;
	return item != NULL;
}

bool calldata_get_string(const calldata_t *data, const char *name, const char **str)
{
	const struct calldata_item *item = typed(data, name, CALL_PARAM_STRING);
	if (item && str)
		*str = item->v.s;
	return item != NULL;
}

long long calldata_int(const calldata_t *data, const char *name)
{
	long long val = 0;
	// A failed lookup leaves val untouched, so its initial value becomes the answer; the other
	// direct getters rely on this too.
	calldata_get_int(data, name, &val);
	return val;
}

double calldata_float(const calldata_t *data, const char *name)
{
	double val = 0.0;
	calldata_get_float(data, name, &val);
	return val;
}

bool calldata_bool(const calldata_t *data, const char *name)
{
	bool val = false;
	calldata_get_bool(data, name, &val);
	return val;
}

void *calldata_ptr(const calldata_t *data, const char *name)
{
	void *val = NULL;
	calldata_get_ptr(data, name, &val);
	return val;
}

const char *calldata_string(const calldata_t *data, const char *name)
{
	const char *val = NULL;
	calldata_get_string(data, name, &val);
	return val ? val : "";
}
