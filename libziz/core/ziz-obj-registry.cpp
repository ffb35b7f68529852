#include "ziz-obj-internal.hpp"

#include <mutex>
#include <unordered_map>

/* Plain process memory: the table is empty whenever no object lives, so it
 * never shows as an engine allocation. */
static std::mutex obj_mutex;
static std::unordered_map<void *, ziz_obj_id_func> *obj_table;

void ziz_obj_register(void *obj, ziz_obj_id_func get_id)
{
	if (!obj || !get_id)
		return;
	std::lock_guard<std::mutex> lock(obj_mutex);
	if (!obj_table)
		obj_table = new std::unordered_map<void *, ziz_obj_id_func>();
	(*obj_table)[obj] = get_id;
}

void ziz_obj_unregister(void *obj)
{
	std::lock_guard<std::mutex> lock(obj_mutex);
	if (!obj_table)
		return;
	obj_table->erase(obj);
	if (obj_table->empty()) {
		delete obj_table;
		obj_table = nullptr;
	}
}

bool ziz_obj_lookup_id(void *obj, const char **id)
{
	ziz_obj_id_func fn = nullptr;
	{
		std::lock_guard<std::mutex> lock(obj_mutex);
		if (!obj_table)
			return false;
		auto it = obj_table->find(obj);
		if (it == obj_table->end())
			return false;
		fn = it->second;
	}
	if (id)
		*id = fn(obj);
	return true;
}
