/* Registers the module's types: "ffmpeg_aac" and "ffmpeg_output". */
#include "ffmpeg-module.hpp"

namespace {

// Registers the encoder and output types when the module loads, and hands out the static module
// descriptor through a C-linkage function.
bool ffmpeg_load(void)
{
	ffmpeg_register_aac();
	ffmpeg_register_output();
	return true;
}

const struct ziz_module_info ffmpeg_module = {
	"ffmpeg",
	"AAC encoding and raw-frame output through FFmpeg",
	ffmpeg_load,
	nullptr,
	nullptr,
};

} // namespace

extern "C" const struct ziz_module_info *ziz_builtin_module_ffmpeg(void)
{
	return &ffmpeg_module;
}
