/*
 * Registers a table of dummy input source types with the engine, one per row, on the first call
 * only. The rows differ just in id, display name and output flags; the callbacks and the 100 x 100
 * size are the same for all.
 */
#include "test-types.hpp"

#include <ziz.h>

namespace {
struct TypeRow {
	const char *id;
	const char *name;
	uint32_t flags;
};

const TypeRow kRows[] = {
	{"test_ppt_type", "PPT", ZIZ_SOURCE_VIDEO},
	{"test_disabled_type", "Disabled test", ZIZ_SOURCE_VIDEO | ZIZ_SOURCE_CAP_DISABLED},
	{"test_deprecated_type", "Deprecated test", ZIZ_SOURCE_VIDEO | ZIZ_SOURCE_DEPRECATED},
	{"test_upper_type", "Video test", ZIZ_SOURCE_VIDEO},
	{"test_lower_type", "image test", ZIZ_SOURCE_VIDEO},
	{kTestAudioType, "Audio test", ZIZ_SOURCE_AUDIO},
};

int instance;
} // namespace

void RegisterActionTestTypes()
{
	static bool done = false;
	if (done)
		return;
	done = true;

	for (const TypeRow &row : kRows) {
		ziz_source_info info = {};
		info.id = row.id;
		info.type = ZIZ_SOURCE_TYPE_INPUT;
		info.output_flags = row.flags;
		// The callbacks capture nothing, so the row's name reaches get_name through type_data.
		info.type_data = const_cast<char *>(row.name);
		info.get_name = [](void *typeData) { return static_cast<const char *>(typeData); };
		info.create = [](ziz_data_t *, ziz_source_t *) -> void * { return &instance; };
		info.destroy = [](void *) {};
		info.get_width = [](void *) -> uint32_t { return 100; };
		info.get_height = [](void *) -> uint32_t { return 100; };
		ziz_register_source(&info);
	}
}
