#pragma once
/* Test-only libziz types, registered through the module interface as a
 * module would, in the test process:
 *  - "test_scripted_output" (takes "aac") and "test_upper_aac_output"
 *    (offers the audio codec text "AAC"): encoded stream outputs that start
 *    on a thread of their own, count the bytes and frames they receive and
 *    report the congestion and dropped frames the test sets; the test can
 *    make the running one stop or lose its connection;
 *  - "test_slow_h264": a video encoder whose pace the test sets
 *    (scripted_encoder), so the video output skips frames;
 *  - "test_service": a service that names the output type of its setting
 *    "output_type" (none when empty), with "server" and "key";
 *  - the engine tests' moving pattern with a noise band and its 440 Hz
 *    tone ("out_test_pattern", "out_test_tone").
 * Register once per process, after the engine started. */
#include <ziz-output.h>
#include <ziz-scene.h>
#include <ziz-service.h>

#include <atomic>

namespace test_types {

struct ScriptedOutput {
	std::atomic<float> congestion{0.0f};
	std::atomic<int> droppedFrames{0};
	/* Added to the bytes really received, to script a bitrate. */
	std::atomic<uint64_t> extraBytes{0};
	/* The next start is refused with a last error. */
	std::atomic<bool> refuseStart{false};
};

inline ScriptedOutput &scripted()
{
	static ScriptedOutput s;
	return s;
}

void RegisterTestTypes();

/* A "test_service" naming `outputType`; a new reference. */
ziz_service_t *TestService(const char *outputType, const char *server = "", const char *key = "");

/* Puts the moving pattern into `scene` and the tone on output channel 1. */
void AddTestMedia(ziz_scene_t *scene);

/* The running scripted output ends with `code` and no last error. */
void ScriptedStop(int code);
/* The running scripted output loses its connection (reconnects when its
 * retries allow). */
void ScriptedDisconnect();
/* Encode time per frame of "test_slow_h264". */
void SetSlowEncoderDelay(int ms);

} // namespace test_types
