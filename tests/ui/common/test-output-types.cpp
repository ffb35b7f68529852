/*
 * Gives libziz encoded outputs, a service and media sources whose behaviour a test controls. The
 * engine drives an output through Start, Packet and Stop, while the statistics callbacks report
 * from the shared scripted() values. Start records the accepted instance in `current`, which
 * Signal uses to end it from the test's side; currentMutex guards that pointer. RegisterTestTypes
 * has to run before TestService and AddTestMedia, which create objects by the registered ids.
 */
#include "test-output-types.hpp"

#include "scripted-encoder.hpp"
#include "../../libziz/outputs/output-fixture.hpp"

#include <ziz-encoder.h>
#include <ziz-service.h>

#include <string>

#include <mutex>
#include <thread>

namespace test_types {
namespace {

struct Instance {
	ziz_output_t *output = nullptr;
	std::thread starter;
	std::atomic<uint64_t> bytes{0};
	std::atomic<int> frames{0};
};

std::mutex currentMutex;
// The instance whose start was accepted last. Stop leaves it set; it changes with the next
// accepted start or when that instance is destroyed.
Instance *current = nullptr;

void JoinStarter(Instance *s)
{
	// A thread that joins itself gets a std::system_error, so a call made on the starter thread
	// skips the join.
	if (s->starter.joinable() && s->starter.get_id() != std::this_thread::get_id())
		s->starter.join();
}

void *Create(ziz_data_t *, ziz_output_t *output)
{
	auto *s = new Instance;
	s->output = output;
	return s;
}

void Destroy(void *data)
{
	auto *s = static_cast<Instance *>(data);
	JoinStarter(s);
	// Held through the delete, so Signal cannot be using the instance while it goes.
	std::lock_guard<std::mutex> lock(currentMutex);
	if (current == s)
		current = nullptr;
	delete s;
}

/* Like a network output: "start" comes from a thread of the output. */
bool Start(void *data)
{
	auto *s = static_cast<Instance *>(data);
	// Assigning to a std::thread that is still joinable ends the process, so the previous run's
	// starter is joined first.
	JoinStarter(s);
	// The exchange reads and clears the flag in one step: one request refuses one start and the
	// next goes through.
	if (scripted().refuseStart.exchange(false)) {
		ziz_output_set_last_error(s->output, "Refused by the test.");
		return false;
	}
	s->bytes = 0;
	s->frames = 0;
	{
		std::lock_guard<std::mutex> lock(currentMutex);
		current = s;
	}
	// The first step that fails skips the others and is reported as a stop with ZIZ_OUTPUT_ERROR,
	// since Start itself does not wait for the outcome.
	s->starter = std::thread([s]() {
		if (!ziz_output_can_begin_data_capture(s->output, 0) || !ziz_output_initialize_encoders(s->output, 0) ||
		    !ziz_output_begin_data_capture(s->output, 0))
			ziz_output_signal_stop(s->output, ZIZ_OUTPUT_ERROR);
	});
	return true;
}

void Stop(void *data, uint64_t)
{
	auto *s = static_cast<Instance *>(data);
	// Waits for the starter, so that the end of the capture cannot overtake its beginning.
	JoinStarter(s);
	ziz_output_end_data_capture(s->output);
}

void Packet(void *data, struct encoder_packet *packet)
{
	auto *s = static_cast<Instance *>(data);
	if (!packet)
		return;
	s->bytes += packet->size;
	if (packet->type == ZIZ_ENCODER_VIDEO)
		s->frames++;
	ziz_encoder_packet_release(packet);
}

uint64_t TotalBytes(void *data)
{
	// With 1000 bytes received and extraBytes at 5000 this reports 6000. Start resets the received
	// part but not the extra one.
	return static_cast<Instance *>(data)->bytes + scripted().extraBytes;
}

int Dropped(void *)
{
	return scripted().droppedFrames;
}

float Congestion(void *)
{
	return scripted().congestion;
}

void Register(const char *id, const char *audioCodecs)
{
	struct ziz_output_info info = {};
	info.id = id;
	info.flags = ZIZ_OUTPUT_AV | ZIZ_OUTPUT_ENCODED | ZIZ_OUTPUT_SERVICE;
	info.get_name = [](void *) -> const char * { return "Scripted test output"; };
	info.create = Create;
	info.destroy = Destroy;
	info.start = Start;
	info.stop = Stop;
	info.encoded_packet = Packet;
	info.get_total_bytes = TotalBytes;
	info.get_dropped_frames = Dropped;
	info.get_congestion = Congestion;
	info.encoded_video_codecs = "h264";
	info.encoded_audio_codecs = audioCodecs;
	ziz_register_output(&info);
}

// Holds copies, so the pointers the getters return last until the next update or the destruction.
struct ServiceData {
	std::string server, key, outputType;
};

void ServiceUpdate(void *data, ziz_data_t *settings)
{
	auto *s = static_cast<ServiceData *>(data);
	const char *v;
	// A null text becomes an empty one, because assigning a null pointer to std::string is
	// undefined.
	s->server = (v = ziz_data_get_string(settings, "server")) ? v : "";
	s->key = (v = ziz_data_get_string(settings, "key")) ? v : "";
	s->outputType = (v = ziz_data_get_string(settings, "output_type")) ? v : "";
}

void RegisterService()
{
	struct ziz_service_info info = {};
	info.id = "test_service";
	info.get_name = [](void *) -> const char * { return "Test service"; };
	info.create = [](ziz_data_t *settings, ziz_service_t *) -> void * {
		auto *s = new ServiceData;
		ServiceUpdate(s, settings);
		return s;
	};
	info.destroy = [](void *data) { delete static_cast<ServiceData *>(data); };
	info.update = ServiceUpdate;
	info.get_url = [](void *data) -> const char * { return static_cast<ServiceData *>(data)->server.c_str(); };
	info.get_key = [](void *data) -> const char * { return static_cast<ServiceData *>(data)->key.c_str(); };
	info.get_output_type = [](void *data) -> const char * {
		auto *s = static_cast<ServiceData *>(data);
		return s->outputType.empty() ? nullptr : s->outputType.c_str();
	};
	ziz_register_service(&info);
}

void Signal(int code)
{
	std::lock_guard<std::mutex> lock(currentMutex);
	// Before the first accepted start there is nothing to signal and the call does nothing.
	if (current)
		ziz_output_signal_stop(current->output, code);
}

} // namespace

void RegisterTestTypes()
{
	Register("test_scripted_output", "aac");
	Register("test_upper_aac_output", "AAC");
	scripted_encoder::register_type("test_slow_h264");
	RegisterService();
	out_test::register_test_sources();
}

ziz_service_t *TestService(const char *outputType, const char *server, const char *key)
{
	ziz_data_t *settings = ziz_data_create();
	ziz_data_set_string(settings, "output_type", outputType);
	ziz_data_set_string(settings, "server", server);
	ziz_data_set_string(settings, "key", key);
	ziz_service_t *service = ziz_service_create("test_service", "default_service", settings, nullptr);
	ziz_data_release(settings);
	return service;
}

void AddTestMedia(ziz_scene_t *scene)
{
	ziz_source_t *pattern = ziz_source_create("out_test_pattern", "pattern", nullptr, nullptr);
	ziz_scene_add(scene, pattern);
	ziz_source_release(pattern);
	ziz_source_t *tone = ziz_source_create("out_test_tone", "tone", nullptr, nullptr);
	ziz_set_output_source(1, tone);
	ziz_source_release(tone);
}

void ScriptedStop(int code)
{
	Signal(code);
}

void ScriptedDisconnect()
{
	Signal(ZIZ_OUTPUT_DISCONNECTED);
}

void SetSlowEncoderDelay(int ms)
{
	scripted_encoder::sleep_ms = ms;
}

} // namespace test_types
