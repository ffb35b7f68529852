/*
 * Converts between JSON text and the variant containers, with a jansson tree as the step between.
 * Reading loads the text into a root the parser owns; toMap and toList then walk it, with
 * jsonToMap, jsonToList and fillFromJson calling each other once per level. Writing runs the other
 * way: jsonObjectFromMap, jsonObjectFromList and jsonObjectFromValue build a tree that
 * dumpAndRelease prints and frees. Both directions count the root as depth 1.
 */
#include "JsonGenerator.h"
#include "JsonParser.h"

#include <jansson.h>
#include <stdlib.h>
#include <string.h>

namespace BayeuxCpp {

namespace {

// Deeper texts are refused whole: the conversions recurse once per level.
// jansson's own parser stops at the same depth.
const int kMaxDepth = 2048;

bool jsonToMap(json_t *object, REVariantMap &map, bool isFresh, int depth);
bool jsonToList(json_t *array, REVariantList &list, int depth);

// Fills a none variant in place: a container is built where it will stay,
// so each value is converted once and never copied (copying a subtree at
// every level costs the square of the depth).
bool fillFromJson(json_t *value, REVariant &out, int depth)
{
	switch (json_typeof(value)) {
	case JSON_OBJECT:
		// The nested map is taken as new and empty, so its members skip the key lookup.
		return jsonToMap(value, out.toMap(), true, depth + 1);
	case JSON_ARRAY:
		return jsonToList(value, out.toList(), depth + 1);
	case JSON_STRING:
		// The text was loaded without JSON_ALLOW_NUL, so no string has an inner NUL and the plain
		// C string carries all of it.
		out = json_string_value(value);
		return true;
	case JSON_INTEGER:
		out = static_cast<long long>(json_integer_value(value));
		return true;
	case JSON_REAL:
		out = json_real_value(value);
		return true;
	case JSON_TRUE:
		out = true;
		return true;
	case JSON_FALSE:
		out = false;
		return true;
	// JSON null leaves the variant as it was passed in and counts as success.
	default:
		return true;
	}
}

// A fresh map takes the members as they come (jansson's keys are unique),
// without looking each one up; otherwise a present key has its value
// replaced.
bool jsonToMap(json_t *object, REVariantMap &map, bool isFresh, int depth)
{
	// A container at level 2048 is still converted, one at 2049 fails the whole walk. Members
	// filled in before the failure stay in the map.
	if (depth > kMaxDepth)
		return false;
	for (void *it = json_object_iter(object); it; it = json_object_iter_next(object, it)) {
		const char *key = json_object_iter_key(it);
		json_t *value = json_object_iter_value(it);
		if (!key || !value)
			continue;
		// A failed append gives null and falls back to map[], the path that a map with earlier
		// entries takes.
		REVariantMap::Node *node = isFresh ? map.append(REString(key), REVariant()) : nullptr;
		REVariant &slot = node ? node->value : map[REString(key)];
		if (!fillFromJson(value, slot, depth))
			return false;
	}
	return true;
}

bool jsonToList(json_t *array, REVariantList &list, int depth)
{
	if (depth > kMaxDepth)
		return false;
	const size_t n = json_array_size(array);
	for (size_t i = 0; i < n; i++) {
		json_t *value = json_array_get(array, i);
		if (!value)
			continue;
		// Elements go behind whatever the list already held; nothing is cleared first.
		REVariantList::Node *node = list.append(REVariant());
		if (node && !fillFromJson(value, node->value, depth))
			return false;
	}
	return true;
}

json_t *jsonObjectFromMap(const REVariantMap &map, int depth, bool &isTooDeep);
json_t *jsonObjectFromList(const REVariantList &list, int depth, bool &isTooDeep);

// A new reference, or null when the value gives no JSON value.
json_t *jsonObjectFromValue(const REVariant &value, int depth, bool &isTooDeep)
{
	switch (value.type()) {
	case REVariant::IntegerType:
		return json_integer(static_cast<json_int_t>(value.toInt64()));
	case REVariant::UnsignedIntegerType:
		return json_integer(static_cast<json_int_t>(value.toUInt64()));
	case REVariant::RealType:
		// jansson answers NaN and infinity with null, so such an entry is left out like an empty
		// string.
		return json_real(value.toDouble());
	case REVariant::BoolType:
		return value.toBool() ? json_true() : json_false();
	case REVariant::StringType: {
		const REString &s = value.toString();
		// Null makes the calling loop skip the entry: a map with a = "" and b = 1 is written as
		// {"b":1}. In a list the later elements move up by one.
		if (s.isEmpty())
			return nullptr;
		return json_string(s.UTF8String());
	}
	case REVariant::MapType:
		return jsonObjectFromMap(value.toMap(), depth + 1, isTooDeep);
	case REVariant::ListType:
		return jsonObjectFromList(value.toList(), depth + 1, isTooDeep);
	default:
		// A none value is written as null, so unlike an empty string it keeps its key or its
		// place.
		return json_null();
	}
}

json_t *jsonObjectFromMap(const REVariantMap &map, int depth, bool &isTooDeep)
{
	if (depth > kMaxDepth) {
		// Null alone would only drop this entry from its parent. The flag is what ends the loops
		// of all outer levels and keeps dumpAndRelease from printing a cut tree.
		isTooDeep = true;
		return nullptr;
	}
	json_t *object = json_object();
	if (!object)
		return nullptr;
	for (REVariantMap::Iterator i = map.begin(); i != map.end() && !isTooDeep; ++i) {
		// An empty key has a null UTF8String, which cannot name a member.
		if (i->key.isEmpty())
			continue;
		json_t *value = jsonObjectFromValue(i->value, depth, isTooDeep);
		// The _new call takes over the reference even when it fails, for instance on a key that is
		// not UTF-8, so nothing is released here.
		if (value)
			json_object_set_new(object, i->key.UTF8String(), value);
	}
	// The half-built object is returned even when the flag went up below, so that releasing the
	// root frees every level.
	return object;
}

json_t *jsonObjectFromList(const REVariantList &list, int depth, bool &isTooDeep)
{
	if (depth > kMaxDepth) {
		isTooDeep = true;
		return nullptr;
	}
	json_t *array = json_array();
	if (!array)
		return nullptr;
	for (REVariantList::Iterator i = list.begin(); i != list.end() && !isTooDeep; ++i) {
		json_t *value = jsonObjectFromValue(*i, depth, isTooDeep);
		if (value)
			json_array_append_new(array, value);
	}
	return array;
}

// Uses up the caller's root reference whether or not a text is made, so callers must not touch the
// tree afterwards.
char *dumpAndRelease(json_t *root, bool isTooDeep)
{
	if (!root)
		return nullptr;
	char *text = isTooDeep ? nullptr : json_dumps(root, JSON_COMPACT);
	json_decref(root);
	return text;
}

} // namespace

// ---- JsonParser -------------------------------------------------------------------

JsonParser::JsonParser(const char *jsonString) : _root(nullptr)
{
	if (!jsonString || !*jsonString)
		return;
	json_error_t error;
	// With flags 0 a repeated key is accepted and its last value wins: {"a":1,"a":2} gives a = 2.
	// This keeps the keys unique, as jsonToMap expects.
	json_t *root = json_loadb(jsonString, strlen(jsonString), 0, &error);
	if (!root)
		return;
	if (!json_is_object(root) && !json_is_array(root)) {
		json_decref(root);
		return;
	}
	_root = root;
}

JsonParser::~JsonParser()
{
	if (_root)
		json_decref(static_cast<json_t *>(_root));
}

bool JsonParser::isMap() const
{
	return _root && json_is_object(static_cast<json_t *>(_root));
}

bool JsonParser::isList() const
{
	return _root && json_is_array(static_cast<json_t *>(_root));
}

bool JsonParser::toMap(REVariantMap &map) const
{
	if (!isMap())
		return false;
	// Freshness is judged once, here: an empty map can simply be appended to, while one with
	// entries needs a lookup per key to stay free of duplicates.
	return jsonToMap(static_cast<json_t *>(_root), map, map.isEmpty(), 1);
}

bool JsonParser::toList(REVariantList &list) const
{
	if (!isList())
		return false;
	return jsonToList(static_cast<json_t *>(_root), list, 1);
}

// ---- JsonGenerator ----------------------------------------------------------------

JsonGenerator::JsonGenerator(const REVariantMap &map) : _jsonString(jsonStringFromMap(map)) {}

JsonGenerator::JsonGenerator(const REVariantList &list) : _jsonString(jsonStringFromList(list)) {}

JsonGenerator::~JsonGenerator()
{
	free(_jsonString);
}

// An empty map gives "{}", not null; null means a failed allocation, a failed dump or too deep a
// nesting.
char *JsonGenerator::jsonStringFromMap(const REVariantMap &map)
{
	bool isTooDeep = false;
	json_t *root = jsonObjectFromMap(map, 1, isTooDeep);
	return dumpAndRelease(root, isTooDeep);
}

char *JsonGenerator::jsonStringFromList(const REVariantList &list)
{
	bool isTooDeep = false;
	json_t *root = jsonObjectFromList(list, 1, isTooDeep);
	return dumpAndRelease(root, isTooDeep);
}

} // namespace BayeuxCpp
