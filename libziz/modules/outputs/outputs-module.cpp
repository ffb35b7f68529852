/* The module entry of the output types. */
#include "outputs.hpp"

static bool outputs_load(void)
{
	// Both calls return void, so loading always reports success.
	outputs_register_rtmp();
	outputs_register_muxers();
	return true;
}

static const struct ziz_module_info outputs_module = {
	"outputs",
	"Stream, recording and replay-buffer outputs",
	outputs_load,
	nullptr,
	nullptr,
};

extern "C" const struct ziz_module_info *ziz_builtin_module_outputs(void)
{
	// Static storage keeps this pointer valid after the return.
	return &outputs_module;
}
