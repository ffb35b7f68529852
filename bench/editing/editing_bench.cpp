/* Editing widgets under load, on the offscreen Qt platform with a running
 * engine (1920x1080 canvas, stereo audio):
 *   BM_SetLevels        one meter update as the audio thread makes it, with
 *                       the heap allocations it makes (counter "allocs");
 *   BM_TwelveStrips     one 34 ms repaint of twelve strips fed by tones;
 *                       "core_share" is its GUI time over the 34 ms period;
 *   BM_Rebuild40        rebuilding a form of 40 properties;
 *   BM_HitTest100       the preview's hit test over a scene of 100 items.
 * Targets (2 us, 2 % of a core, 30 ms, 0.2 ms) are for reading, not asserted. */

#include "properties-view.hpp"
#include "property-test-source.hpp"
#include "volume-control.hpp"
#include "window-basic-preview.hpp"

#include <util/platform.h>
#include <ziz.h>

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QHBoxLayout>

#include <atomic>
#include <cstdlib>
#include <new>
#include <thread>
#include <vector>

/* Per thread: the engine's own threads allocate meanwhile. */
static thread_local long heapAllocations = 0;

void *operator new(size_t size)
{
	heapAllocations++;
	if (void *p = malloc(size ? size : 1))
		return p;
	throw std::bad_alloc();
}

void operator delete(void *p) noexcept
{
	free(p);
}

void operator delete(void *p, size_t) noexcept
{
	free(p);
}

namespace {

void BM_SetLevels(benchmark::State &state)
{
	ziz_volmeter_t *volmeter = ziz_volmeter_create(ZIZ_FADER_LOG);
	VolumeMeter *meter = new VolumeMeter(nullptr, volmeter);
	float magnitude[8], peak[8], input[8];
	for (int c = 0; c < 8; c++) {
		magnitude[c] = -20.0f - c;
		peak[c] = -12.0f - c;
		input[c] = -10.0f - c;
	}
	long allocations = 0;
	for (auto _ : state) {
		const long before = heapAllocations;
		meter->setLevels(magnitude, peak, input);
		allocations += heapAllocations - before;
		peak[0] = peak[0] > -40.0f ? peak[0] - 0.5f : -12.0f;
	}
	state.counters["allocs"] = benchmark::Counter(double(allocations), benchmark::Counter::kAvgIterations);
	delete meter;
	ziz_volmeter_destroy(volmeter);
}

void BM_TwelveStrips(benchmark::State &state)
{
	std::vector<ZIZSource> tones;
	QWidget mixer;
	QHBoxLayout *layout = new QHBoxLayout(&mixer);
	std::vector<VolControl *> strips;
	for (int i = 0; i < 12; i++) {
		ZIZData settings = ZIZData::Adopt(ziz_data_create());
		ziz_data_set_double(settings, "amp", 0.1 + 0.05 * i);
		ZIZSource tone = ZIZSource::Adopt(ziz_source_create(kToneTestSourceId,
								    ("tone " + std::to_string(i)).c_str(), settings,
								    nullptr));
		VolControl *strip = new VolControl(tone, true, true);
		layout->addWidget(strip);
		strips.push_back(strip);
		tones.push_back(tone);
	}
	mixer.resize(12 * 100, 260);
	mixer.show();
	/* Every meter has its channels once the tones have delivered audio. */
	for (int tries = 0; tries < 200; tries++) {
		bool ready = true;
		for (VolControl *strip : strips) {
			strip->Meter()->handleChannelCofigurationChange();
			ready = ready && strip->Meter()->ShownChannels() == 2;
		}
		if (ready)
			break;
		std::this_thread::sleep_for(std::chrono::milliseconds(10));
	}

	double seconds = 0.0;
	for (auto _ : state) {
		const uint64_t start = os_gettime_ns();
		for (VolControl *strip : strips)
			strip->Meter()->repaint();
		const uint64_t end = os_gettime_ns();
		seconds += double(end - start) * 1e-9;
		state.SetIterationTime(double(end - start) * 1e-9);
		/* The next repaint comes one timer period later, as in use. */
		os_sleepto_ns(start + 34000000ULL);
	}
	state.counters["core_share"] = benchmark::Counter(seconds / (double(state.iterations()) * 0.034));
	for (VolControl *strip : strips)
		delete strip;
	for (ZIZSource &tone : tones)
		ziz_source_remove(tone);
}

ziz_properties_t *FortyProperties(void *)
{
	ziz_properties_t *props = ziz_properties_create();
	for (int i = 0; i < 40; i++) {
		const std::string name = "p" + std::to_string(i);
		const std::string description = "Property " + std::to_string(i);
		switch (i % 5) {
		case 0:
			ziz_properties_add_bool(props, name.c_str(), description.c_str());
			break;
		case 1:
			ziz_properties_add_int_slider(props, name.c_str(), description.c_str(), 0, 100, 1);
			break;
		case 2:
			ziz_properties_add_float(props, name.c_str(), description.c_str(), 0.0, 1.0, 0.01);
			break;
		case 3:
			ziz_properties_add_text(props, name.c_str(), description.c_str(), ZIZ_TEXT_DEFAULT);
			break;
		default: {
			ziz_property_t *list = ziz_properties_add_list(props, name.c_str(), description.c_str(),
								       ZIZ_COMBO_TYPE_LIST, ZIZ_COMBO_FORMAT_INT);
			for (int j = 0; j < 8; j++)
				ziz_property_list_add_int(list, std::to_string(j).c_str(), j);
			break;
		}
		}
	}
	return props;
}

void BM_Rebuild40(benchmark::State &state)
{
	ZIZData settings = ZIZData::Adopt(ziz_data_create());
	ZIZPropertiesView view(settings, "forty", FortyProperties, 170);
	view.resize(600, 800);
	view.show();
	for (auto _ : state) {
		view.RefreshProperties();
		/* The old form goes with the event loop, as between two rebuilds. */
		QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
	}
}

void BM_HitTest100(benchmark::State &state)
{
	ZIZScene scene = ZIZScene::Adopt(ziz_scene_create_private("hundred"));
	for (int i = 0; i < 100; i++) {
		ZIZData settings = ZIZData::Adopt(ziz_data_create());
		ziz_data_set_int(settings, "width", 200);
		ziz_data_set_int(settings, "height", 150);
		ZIZSource source = ZIZSource::Adopt(
			ziz_source_create_private("color_source", ("item " + std::to_string(i)).c_str(), settings));
		ziz_sceneitem_t *item = ziz_scene_add(scene, source);
		vec2 pos;
		vec2_set(&pos, float((i % 10) * 170), float((i / 10) * 100));
		ziz_sceneitem_set_pos(item, &pos);
		ziz_sceneitem_set_rot(item, float(i % 7));
		ziz_sceneitem_force_update_transform(item);
	}
	int i = 0;
	for (auto _ : state) {
		vec2 pos;
		vec2_set(&pos, float((i * 37) % 1920), float((i * 53) % 1080));
		benchmark::DoNotOptimize(ZIZBasicPreview::GetItemAtPos(scene, pos, true));
		i++;
	}
}

BENCHMARK(BM_SetLevels);
BENCHMARK(BM_TwelveStrips)->UseManualTime()->Iterations(100)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Rebuild40)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HitTest100)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
	setenv("QT_QPA_PLATFORM", "offscreen", 1);
	QApplication app(argc, argv);

	if (!ziz_startup("en-US", nullptr, nullptr))
		return 1;
	ziz_load_all_modules();
	ziz_post_load_modules();
	RegisterPropertyTestSource();
	ziz_video_info ovi = {};
	ovi.fps_num = 30;
	ovi.fps_den = 1;
	ovi.base_width = ovi.output_width = 1920;
	ovi.base_height = ovi.output_height = 1080;
	ovi.output_format = VIDEO_FORMAT_NV12;
	ovi.colorspace = VIDEO_CS_709;
	ovi.range = VIDEO_RANGE_PARTIAL;
	ovi.scale_type = ZIZ_SCALE_BICUBIC;
	if (ziz_reset_video(&ovi) != ZIZ_VIDEO_SUCCESS)
		return 1;
	ziz_audio_info oai = {48000, SPEAKERS_STEREO};
	if (!ziz_reset_audio(&oai))
		return 1;

	benchmark::Initialize(&argc, argv);
	benchmark::RunSpecifiedBenchmarks();
	benchmark::Shutdown();

	ziz_shutdown();
	return 0;
}
