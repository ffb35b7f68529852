/* Built-in module "pulse": audio capture types and the
 * monitoring backend on PulseAudio. */
#include "pulse-context.hpp"
#include "pulse-module.hpp"

#include <ziz-module.h>

static bool pulse_load(void)
{
	ziz_pulse::ref();
	ziz_pulse_register_captures();
	ziz_pulse_register_monitoring();
	return true;
}

static void pulse_unload(void)
{
	ziz_pulse_unregister_monitoring();
	ziz_pulse::unref();
}

static const struct ziz_module_info pulse_module = {
	"pulse",
	"PulseAudio capture and monitoring",
	pulse_load,
	nullptr,
	pulse_unload,
};

extern "C" const struct ziz_module_info *ziz_builtin_module_pulse(void)
{
	return &pulse_module;
}
