#include "JsonGenerator.h"
#include "JsonParser.h"

#include <jansson.h>
#include <stdlib.h>
#include <string.h>

namespace BayeuxCpp {

namespace {

void jsonToMap(json_t *object, REVariantMap &map);
void jsonToList(json_t *array, REVariantList &list);

REVariant variantFromJson(json_t *value)
{
	switch (json_typeof(value)) {
	case JSON_OBJECT: {
		REVariantMap map;
		jsonToMap(value, map);
		return REVariant(map);
	}
	case JSON_ARRAY: {
		REVariantList list;
		jsonToList(value, list);
		return REVariant(list);
	}
	case JSON_STRING:
		return REVariant(json_string_value(value));
	case JSON_INTEGER:
		return REVariant(static_cast<long long>(json_integer_value(value)));
	case JSON_REAL:
		return REVariant(json_real_value(value));
	case JSON_TRUE:
		return REVariant(true);
	case JSON_FALSE:
		return REVariant(false);
	default:
		return REVariant();
	}
}

void jsonToMap(json_t *object, REVariantMap &map)
{
	for (void *it = json_object_iter(object); it; it = json_object_iter_next(object, it)) {
		const char *key = json_object_iter_key(it);
		json_t *value = json_object_iter_value(it);
		if (!key || !value)
			continue;
		map[REString(key)] = variantFromJson(value);
	}
}

void jsonToList(json_t *array, REVariantList &list)
{
	const size_t n = json_array_size(array);
	for (size_t i = 0; i < n; i++) {
		json_t *value = json_array_get(array, i);
		if (value)
			list += variantFromJson(value);
	}
}

json_t *jsonObjectFromMap(const REVariantMap &map);
json_t *jsonObjectFromList(const REVariantList &list);

// A new reference, or null when the value gives no JSON value.
json_t *jsonObjectFromValue(const REVariant &value)
{
	switch (value.type()) {
	case REVariant::IntegerType:
		return json_integer(static_cast<json_int_t>(value.toInt64()));
	case REVariant::UnsignedIntegerType:
		return json_integer(static_cast<json_int_t>(value.toUInt64()));
	case REVariant::RealType:
		return json_real(value.toDouble());
	case REVariant::BoolType:
		return value.toBool() ? json_true() : json_false();
	case REVariant::StringType: {
		const REString &s = value.toString();
		if (s.isEmpty())
			return nullptr;
		return json_string(s.UTF8String());
	}
	case REVariant::MapType:
		return jsonObjectFromMap(value.toMap());
	case REVariant::ListType:
		return jsonObjectFromList(value.toList());
	default:
		return json_null();
	}
}

json_t *jsonObjectFromMap(const REVariantMap &map)
{
	json_t *object = json_object();
	if (!object)
		return nullptr;
	for (REVariantMap::Iterator i = map.begin(); i != map.end(); ++i) {
		if (i->key.isEmpty())
			continue;
		json_t *value = jsonObjectFromValue(i->value);
		if (value)
			json_object_set_new(object, i->key.UTF8String(), value);
	}
	return object;
}

json_t *jsonObjectFromList(const REVariantList &list)
{
	json_t *array = json_array();
	if (!array)
		return nullptr;
	for (REVariantList::Iterator i = list.begin(); i != list.end(); ++i) {
		json_t *value = jsonObjectFromValue(*i);
		if (value)
			json_array_append_new(array, value);
	}
	return array;
}

char *dumpAndRelease(json_t *root)
{
	if (!root)
		return nullptr;
	char *text = json_dumps(root, JSON_COMPACT);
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
	jsonToMap(static_cast<json_t *>(_root), map);
	return true;
}

bool JsonParser::toList(REVariantList &list) const
{
	if (!isList())
		return false;
	jsonToList(static_cast<json_t *>(_root), list);
	return true;
}

// ---- JsonGenerator ----------------------------------------------------------------

JsonGenerator::JsonGenerator(const REVariantMap &map) : _jsonString(jsonStringFromMap(map)) {}

JsonGenerator::JsonGenerator(const REVariantList &list) : _jsonString(jsonStringFromList(list)) {}

JsonGenerator::~JsonGenerator()
{
	free(_jsonString);
}

char *JsonGenerator::jsonStringFromMap(const REVariantMap &map)
{
	return dumpAndRelease(jsonObjectFromMap(map));
}

char *JsonGenerator::jsonStringFromList(const REVariantList &list)
{
	return dumpAndRelease(jsonObjectFromList(list));
}

} // namespace BayeuxCpp
