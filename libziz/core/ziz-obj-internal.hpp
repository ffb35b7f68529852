#pragma once
/* Private to libziz/core: engine objects other than sources (outputs,
 * services, encoders) that ziz_obj_get_id must answer for. Such an object
 * registers itself at creation and unregisters before it is freed;
 * ziz_obj_get_id asks here first, so a pointer of one of these kinds is
 * never read as a source. */
#include <stdbool.h>

typedef const char *(*ziz_obj_id_func)(void *obj);

void ziz_obj_register(void *obj, ziz_obj_id_func get_id);
void ziz_obj_unregister(void *obj);
/* True when `obj` is registered here; *id then holds its type id. */
bool ziz_obj_lookup_id(void *obj, const char **id);
