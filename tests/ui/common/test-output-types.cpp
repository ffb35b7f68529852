#include "test-output-types.hpp"

#include "scripted-encoder.hpp"

#include <ziz-encoder.h>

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
Instance *current = nullptr;

void JoinStarter(Instance *s)
{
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
	std::lock_guard<std::mutex> lock(currentMutex);
	if (current == s)
		current = nullptr;
	delete s;
}

/* Like a network output: "start" comes from a thread of the output. */
bool Start(void *data)
{
	auto *s = static_cast<Instance *>(data);
	JoinStarter(s);
	s->bytes = 0;
	s->frames = 0;
	{
		std::lock_guard<std::mutex> lock(currentMutex);
		current = s;
	}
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

void Signal(int code)
{
	std::lock_guard<std::mutex> lock(currentMutex);
	if (current)
		ziz_output_signal_stop(current->output, code);
}

} // namespace

void RegisterTestTypes()
{
	Register("test_scripted_output", "aac");
	Register("test_upper_aac_output", "AAC");
	scripted_encoder::register_type("test_slow_h264");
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
