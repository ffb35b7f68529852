/* Device lists of the two capture types and of monitoring; device changes
 * and switching; a stopped server. */
#include "audio-fixture.hpp"

#include <sstream>

using namespace audio_test;
using namespace ziz::fixtures;

namespace {

struct Item {
	std::string name, value;
};

std::vector<Item> device_list(ziz_properties_t *props)
{
	std::vector<Item> out;
	ziz_property_t *p = ziz_properties_get(props, "device_id");
	EXPECT_NE(p, nullptr);
	if (!p)
		return out;
	EXPECT_EQ(ziz_property_get_type(p), ZIZ_PROPERTY_LIST);
	for (size_t i = 0; i < ziz_property_list_item_count(p); i++)
		out.push_back({ziz_property_list_item_name(p, i), ziz_property_list_item_string(p, i)});
	ziz_properties_destroy(props);
	return out;
}

std::vector<Item> type_list(const char *type)
{
	return device_list(ziz_get_source_properties(type));
}

std::vector<std::string> values(const std::vector<Item> &items)
{
	std::vector<std::string> v;
	for (const Item &i : items)
		v.push_back(i.value);
	return v;
}

std::vector<Item> monitoring_devices()
{
	std::vector<Item> out;
	ziz_enum_audio_monitoring_devices(
		[](void *p, const char *name, const char *id) {
			((std::vector<Item> *)p)->push_back({name, id});
			return true;
		},
		&out);
	return out;
}

/* "Description: …" of a sink or source named `name` in `pactl list`. */
std::string description(PulseAudio &pa, const char *kind, const std::string &name)
{
	std::stringstream ss(pa.pactl({"list", kind}).output);
	std::string line;
	bool in = false;
	while (std::getline(ss, line)) {
		auto pos = line.find_first_not_of(" \t");
		std::string t = pos == std::string::npos ? "" : line.substr(pos);
		if (t.rfind("Name: ", 0) == 0)
			in = t.substr(6) == name;
		else if (in && t.rfind("Description: ", 0) == 0)
			return t.substr(13);
	}
	return "";
}

struct SignalCount {
	std::atomic<int> n{0};
	static void cb(void *p, calldata_t *) { ((SignalCount *)p)->n++; }
};

} // namespace

TEST_F(AudioEngine, DeviceListsFollowTheServer)
{
	auto desktop = type_list("coreaudio_output_capture");
	EXPECT_EQ(values(desktop), (std::vector<std::string>{"default", "sink_a", "sink_b"}));
	for (size_t i = 1; i < desktop.size(); i++)
		EXPECT_EQ(desktop[i].name, description(*pa_, "sinks", desktop[i].value));

	auto mics = type_list("coreaudio_input_capture");
	EXPECT_EQ(values(mics), (std::vector<std::string>{"default", "mic_a"}));
	EXPECT_EQ(mics.at(1).name, description(*pa_, "sources", "mic_a"));

	auto mon = monitoring_devices();
	EXPECT_EQ(values(mon), (std::vector<std::string>{"sink_a", "sink_b"}));

	/* The same list on an instance; a new device raises "update_properties"
	 * on a running capture and shows in the lists. */
	ziz_source_t *desk = capture(true, "default", 1);
	ASSERT_NE(desk, nullptr);
	EXPECT_EQ(values(device_list(ziz_source_properties(desk))), values(desktop));
	SignalCount changed;
	signal_handler_connect(ziz_source_get_signal_handler(desk), "update_properties", SignalCount::cb, &changed);
	ASSERT_TRUE(pa_->pactl({"load-module", "module-null-sink", "sink_name=sink_c"}).ok());
	EXPECT_TRUE(waitFor([&] { return changed.n > 0; }, 5000ms));
	EXPECT_EQ(values(type_list("coreaudio_output_capture")),
		  (std::vector<std::string>{"default", "sink_a", "sink_b", "sink_c"}));
	signal_handler_disconnect(ziz_source_get_signal_handler(desk), "update_properties", SignalCount::cb, &changed);

	/* No server: every list is empty, at once. */
	pa_->stop();
	auto start = std::chrono::steady_clock::now();
	EXPECT_TRUE(type_list("coreaudio_output_capture").empty());
	EXPECT_TRUE(type_list("coreaudio_input_capture").empty());
	EXPECT_TRUE(monitoring_devices().empty());
	EXPECT_TRUE(device_list(ziz_source_properties(desk)).empty());
	EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
}

/* A running capture follows "device_id"; "" is the default device. */
TEST_F(AudioEngine, CaptureSwitchesDevice)
{
	play("sink_b", tone(20));
	ziz_source_t *desk = capture(true, "sink_a", 1);
	MeterProbe meter;
	meter.attach(desk);
	auto silent = [](const Report &r) { return r.peak[0] < -60.0f; };
	auto loud = [](const Report &r) { return r.peak[0] > -7.0f; };
	ASSERT_TRUE(meter.wait(3, 5000ms, silent)) << "sink_a should be silent";

	ziz_data_t *s = ziz_data_create();
	ziz_data_set_string(s, "device_id", "sink_b");
	ziz_source_update(desk, s);
	ziz_data_release(s);
	/* How long it takes is a figure, reported here and measured by
	 * bench/audio, not a bound of this test. */
	auto t0 = std::chrono::steady_clock::now();
	ASSERT_TRUE(meter.wait(1, 5000ms, loud));
	auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
	RecordProperty("switch_ms", (int)took.count());

	/* "" on a second capture: the default sink is sink_a, silent; once the
	 * tone plays there too, it is heard. */
	MeterProbe empty_id;
	empty_id.attach(capture(true, "", 2, "desktop 2"));
	ASSERT_TRUE(empty_id.wait(3, 5000ms, silent));
	play("sink_a", tone(20));
	EXPECT_TRUE(empty_id.wait(2, 5000ms, loud));
}

/* A vanished device gives silence and no reports; capture resumes when
 * the device returns. */
TEST_F(AudioEngine, CaptureResumesWhenTheDeviceReturns)
{
	auto load_sink_c = [&] {
		CommandResult r = pa_->pactl({"load-module", "module-null-sink", "sink_name=sink_c"});
		EXPECT_TRUE(r.ok()) << r.output;
		return r.output.substr(0, r.output.find_first_of("\r\n"));
	};
	std::string module = load_sink_c();
	play("sink_c", tone(30));
	MeterProbe meter;
	meter.attach(capture(true, "sink_c", 1));
	auto loud = [](const Report &r) { return r.peak[0] > -7.0f; };
	ASSERT_TRUE(meter.wait(2, 5000ms, loud));

	stopPlaying();
	ASSERT_TRUE(pa_->pactl({"unload-module", module}).ok());
	/* The last buffered intervals drain: then no report comes for a
	 * second. (That reports flow where a device is was shown above, and
	 * is again below.) */
	EXPECT_TRUE(waitFor(
		[&] {
			size_t before = meter.count();
			std::this_thread::sleep_for(1s);
			return meter.count() == before;
		},
		10s, 0ms))
		<< "reports without a device";

	load_sink_c();
	play("sink_c", tone(30));
	EXPECT_TRUE(meter.wait(2, 8000ms, loud));
}
