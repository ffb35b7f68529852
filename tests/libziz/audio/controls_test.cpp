/* Faders, the per-source controls with their signals, saved audio state,
 * and the audio hotkeys of a source. */
#include "audio-fixture.hpp"

using namespace audio_test;
using namespace ziz::fixtures;

namespace {

// Keeps the name, the value as a double, and the emitting thread of the five audio signals of a
// source. got and threads grow together under m, so an index means the same emission in both.
struct Signals {
	std::mutex m;
	std::vector<std::pair<std::string, double>> got;
	std::vector<std::thread::id> threads;
	static void on(void *p, calldata_t *cd, const char *sig, const char *field, bool is_float)
	{
		auto *self = (Signals *)p;
		double v = is_float ? calldata_float(cd, field) : (double)calldata_int(cd, field);
		// A bool has its own calldata getter, so the value read above as an integer is replaced
		// here; muted is stored as 1 and unmuted as 0.
		if (std::string(field) == "muted")
			v = calldata_bool(cd, field);
		std::lock_guard<std::mutex> l(self->m);
		self->got.push_back({sig, v});
		self->threads.push_back(std::this_thread::get_id());
	}
	static void volume(void *p, calldata_t *cd) { on(p, cd, "volume", "volume", true); }
	static void mute(void *p, calldata_t *cd) { on(p, cd, "mute", "muted", false); }
	static void sync(void *p, calldata_t *cd) { on(p, cd, "audio_sync", "offset", false); }
	static void flags(void *p, calldata_t *cd) { on(p, cd, "update_flags", "flags", false); }
	static void mixers(void *p, calldata_t *cd) { on(p, cd, "audio_mixers", "mixers", false); }

	void connect(ziz_source_t *s)
	{
		signal_handler_t *h = ziz_source_get_signal_handler(s);
		signal_handler_connect(h, "volume", volume, this);
		signal_handler_connect(h, "mute", mute, this);
		signal_handler_connect(h, "audio_sync", sync, this);
		signal_handler_connect(h, "update_flags", flags, this);
		signal_handler_connect(h, "audio_mixers", mixers, this);
	}
	// Hands out a copy made under the lock. Before the first signal it gives an empty name and 0,
	// so a name check fails cleanly instead of reading an empty vector.
	std::pair<std::string, double> last()
	{
		std::lock_guard<std::mutex> l(m);
		return got.empty() ? std::pair<std::string, double>{"", 0} : got.back();
	}
	size_t count()
	{
		std::lock_guard<std::mutex> l(m);
		return got.size();
	}
};

// Stores each reported dB value with the thread that ran the callback, which lets a test tell a
// synchronous call from one made elsewhere.
struct FaderCalls {
	std::mutex m;
	std::vector<std::pair<float, std::thread::id>> calls;
	static void cb(void *p, float db)
	{
		auto *self = (FaderCalls *)p;
		std::lock_guard<std::mutex> l(self->m);
		self->calls.push_back({db, std::this_thread::get_id()});
	}
	size_t count()
	{
		std::lock_guard<std::mutex> l(m);
		return calls.size();
	}
};

} // namespace

TEST_F(AudioEngine, FaderCurves)
{
	ziz_source_t *src = make("test_tone", "tone", "{}");
	ASSERT_NE(src, nullptr);
	// The cubic volume is the deflection cubed, so 0.5 gives 0.5 * 0.5 * 0.5 = 0.125. On the IEC
	// scale 0.75 stands for -9 dB.
	struct Case {
		ziz_fader_type type;
		float deflection;
		float mul; /* expected volume; < 0: only the round trip */
	} cases[] = {
		{ZIZ_FADER_CUBIC, 0.5f, 0.125f},
		{ZIZ_FADER_CUBIC, 1.0f, 1.0f},
		{ZIZ_FADER_CUBIC, 0.0f, 0.0f},
		{ZIZ_FADER_LOG, 1.0f, 1.0f},
		{ZIZ_FADER_LOG, 0.0f, 0.0f},
		{ZIZ_FADER_LOG, 0.25f, -1},
		{ZIZ_FADER_LOG, 0.5f, -1},
		{ZIZ_FADER_LOG, 0.9f, -1},
		{ZIZ_FADER_IEC, 0.0f, 0.0f},
		{ZIZ_FADER_IEC, 0.75f, ziz_db_to_mul(-9.0f)},
		{ZIZ_FADER_IEC, 0.4f, -1},
	};
	// All cases share one source, and each attaches a fresh fader to it, so a fader starts with
	// the volume the previous case left behind.
	for (const Case &c : cases) {
		SCOPED_TRACE(std::to_string(c.type) + " at " + std::to_string(c.deflection));
		ziz_fader_t *f = ziz_fader_create(c.type);
		ASSERT_TRUE(ziz_fader_attach_source(f, src));
		ziz_fader_set_deflection(f, c.deflection);
		if (c.mul >= 0)
			EXPECT_NEAR(ziz_source_get_volume(src), c.mul, 1e-4f);
		// isinf accepts both signs, hence the extra test for a negative value: a closed fader is
		// -inf dB.
		if (c.deflection == 0.0f)
			EXPECT_TRUE(std::isinf(ziz_fader_get_db(f)) && ziz_fader_get_db(f) < 0);
		EXPECT_NEAR(ziz_fader_get_deflection(f), c.deflection, 1e-4f);
		/* dB → deflection → dB */
		float db = ziz_fader_get_db(f);
		// At deflection 0 this passes -inf back in, so the round trip also covers the closed
		// fader.
		ziz_fader_set_db(f, db);
		EXPECT_NEAR(ziz_fader_get_deflection(f), c.deflection, 1e-4f);
		ziz_fader_destroy(f);
	}
	ziz_fader_t *bad = ziz_fader_create((ziz_fader_type)7);
	EXPECT_EQ(bad, nullptr);
}

TEST_F(AudioEngine, FaderFollowsEveryVolumeChange)
{
	ziz_source_t *src = make("test_tone", "tone", "{}");
	Signals sig;
	sig.connect(src);
	ziz_fader_t *f = ziz_fader_create(ZIZ_FADER_CUBIC);
	FaderCalls calls;
	// Added before the fader is attached, so the count of 1 after the first deflection change also
	// shows that attaching by itself reports nothing.
	ziz_fader_add_callback(f, FaderCalls::cb, &calls);

	/* Attaching nothing is skipped and leaves the fader as it was. */
	EXPECT_FALSE(ziz_fader_attach_source(f, nullptr));
	EXPECT_FALSE(ziz_fader_attach_source(nullptr, src));
	ASSERT_TRUE(ziz_fader_attach_source(f, src));

	/* Its own deflection: the volume, the signal and the callback. */
	ziz_fader_set_deflection(f, 0.5f);
	EXPECT_NEAR(ziz_source_get_volume(src), 0.125f, 1e-5f);
	EXPECT_EQ(sig.last().first, "volume");
	EXPECT_NEAR(sig.last().second, 0.125, 1e-5);
	ASSERT_EQ(calls.count(), 1u);
	// The callback gets dB, neither the deflection nor the multiplier: 0.125 is about -18.06 dB.
	EXPECT_NEAR(calls.calls[0].first, ziz_mul_to_db(0.125f), 1e-3f);

	/* From another thread: the callback runs there. */
	std::thread::id other;
	// The volume is set on the source and not through the fader, which still has to follow. The
	// join below makes it fine to read other and calls without the lock.
	std::thread t([&] {
		other = std::this_thread::get_id();
		ziz_source_set_volume(src, 1.0f);
	});
	t.join();
	ASSERT_EQ(calls.count(), 2u);
	EXPECT_EQ(calls.calls[1].second, other);
	EXPECT_NEAR(calls.calls[1].first, 0.0f, 1e-5f);
	EXPECT_NEAR(ziz_fader_get_deflection(f), 1.0f, 1e-5f);

	/* A second fader on the same source hears the first one's changes. */
	ziz_fader_t *g = ziz_fader_create(ZIZ_FADER_LOG);
	FaderCalls g_calls;
	ziz_fader_add_callback(g, FaderCalls::cb, &g_calls);
	ziz_fader_attach_source(g, src);
	// Both faders share the volume but not the curve, so g must read the same -6 dB although its
	// deflection may differ from f's.
	ziz_fader_set_db(f, -6.0f);
	EXPECT_EQ(g_calls.count(), 1u);
	EXPECT_NEAR(ziz_fader_get_db(g), -6.0f, 1e-3f);

	/* A destroyed source detaches itself. The audio thread's tick may hold
	 * the last reference for a moment, so the destruction can come later
	 * and on that thread: wait for it. */
	std::atomic<bool> destroyed{false};
	// Connected while the test still holds its reference, because the signal handler belongs to
	// the source and cannot be reached after the release.
	signal_handler_connect(
		ziz_source_get_signal_handler(src), "destroy",
		[](void *p, calldata_t *) { static_cast<std::atomic<bool> *>(p)->store(true); }, &destroyed);
	ziz_set_output_source(1, nullptr);
	// The list is emptied first, or TearDown would release src a second time.
	sources_.clear();
	ziz_source_release(src);
	ASSERT_TRUE(waitFor([&] { return destroyed.load(); }, Millis(5000)));
	// From here the fader has no source, so moving it must leave this count unchanged.
	size_t n = calls.count();
	ziz_fader_set_deflection(f, 0.3f);
	EXPECT_EQ(calls.count(), n);
	ziz_fader_remove_callback(f, FaderCalls::cb, &calls);
	ziz_fader_remove_callback(g, FaderCalls::cb, &g_calls);
	ziz_fader_destroy(f);
	ziz_fader_destroy(g);
}

TEST_F(AudioEngine, SettersRaiseTheirSignalsAndStateIsSaved)
{
	ziz_source_t *src = make("test_tone", "tone", "{}");
	// 0x3F has the six lowest bits set: a new source feeds six mixes.
	EXPECT_EQ(ziz_source_get_audio_mixers(src), 0x3Fu);
	EXPECT_FLOAT_EQ(ziz_source_get_volume(src), 1.0f);
	EXPECT_FLOAT_EQ(ziz_source_get_balance_value(src), 0.5f);
	EXPECT_EQ(ziz_source_get_monitoring_type(src), ZIZ_MONITORING_TYPE_NONE);
	Signals sig;
	sig.connect(src);

	// The expected value is in the form Signals stores, so muted is 1 and the mixer mask 0x5 is 5.
	struct Case {
		const char *signal;
		std::function<void()> set;
		double value;
	} cases[] = {
		{"volume", [&] { ziz_source_set_volume(src, 0.25f); }, 0.25},
		{"mute", [&] { ziz_source_set_muted(src, true); }, 1},
		{"audio_sync", [&] { ziz_source_set_sync_offset(src, -950000000LL); }, -950000000.0},
		{"update_flags", [&] { ziz_source_set_flags(src, ZIZ_SOURCE_FLAG_FORCE_MONO); }, 2},
		{"audio_mixers", [&] { ziz_source_set_audio_mixers(src, 0x5); }, 5},
	};
	// Each setter must raise exactly one signal. The settings are not undone between cases, since
	// together they are the state saved and compared below.
	for (const Case &c : cases) {
		size_t before = sig.count();
		c.set();
		ASSERT_EQ(sig.count(), before + 1) << c.signal; /* synchronously, in the call */
		EXPECT_EQ(sig.last().first, c.signal);
		EXPECT_DOUBLE_EQ(sig.last().second, c.value) << c.signal;
		EXPECT_EQ(sig.threads.back(), std::this_thread::get_id());
	}
	// Signals does not listen for these two, so only the loaded copy checks them.
	ziz_source_set_balance_value(src, 0.2f);
	ziz_source_set_monitoring_type(src, ZIZ_MONITORING_TYPE_MONITOR_AND_OUTPUT);

	/* The saved form brings the controls back. */
	ziz_data_t *saved = ziz_save_source(src);
	ziz_source_t *copy = ziz_load_source(saved);
	ziz_data_release(saved);
	ASSERT_NE(copy, nullptr);
	EXPECT_FLOAT_EQ(ziz_source_get_volume(copy), 0.25f);
	EXPECT_TRUE(ziz_source_muted(copy));
	EXPECT_EQ(ziz_source_get_sync_offset(copy), -950000000LL);
	EXPECT_EQ(ziz_source_get_flags(copy), (uint32_t)ZIZ_SOURCE_FLAG_FORCE_MONO);
	EXPECT_EQ(ziz_source_get_audio_mixers(copy), 0x5u);
	EXPECT_NEAR(ziz_source_get_balance_value(copy), 0.2f, 1e-6f);
	EXPECT_EQ(ziz_source_get_monitoring_type(copy), ZIZ_MONITORING_TYPE_MONITOR_AND_OUTPUT);
	// ziz_load_source returned a reference that is not in sources_, so it is dropped here;
	// otherwise the leak check in TearDown would fail.
	ziz_source_release(copy);

	// 20 * log10(0.5) is -6.0206, and silence maps to -inf and back to exactly 0.
	EXPECT_NEAR(ziz_mul_to_db(0.5f), -6.0206f, 1e-3f);
	EXPECT_TRUE(std::isinf(ziz_mul_to_db(0.0f)));
	EXPECT_NEAR(ziz_db_to_mul(-6.0206f), 0.5f, 1e-4f);
	EXPECT_FLOAT_EQ(ziz_db_to_mul(-INFINITY), 0.0f);
}

TEST_F(AudioEngine, AudioHotkeys)
{
	// The order is mute, unmute, push-to-mute, push-to-talk, as the table of expected descriptions
	// below shows.
	ziz_hotkeys_set_audio_hotkeys_translations("Stumm", "Laut", "Drücken zum Stummschalten", "Drücken zum Sprechen");
	ziz_source_t *src = make("test_tone", "tone", "{}");
	// A source's hotkeys name its weak reference as their registerer, so this pointer is what
	// picks out the keys of src.
	ziz_weak_source_t *weak = ziz_source_get_weak_source(src);

	struct Found {
		void *registerer;
		std::map<std::string, std::pair<ziz_hotkey_id, std::string>> keys;
	} found{weak, {}};
	ziz_enum_hotkeys(
		[](void *p, ziz_hotkey_id id, ziz_hotkey_t *key) {
			auto *f = (Found *)p;
			// The type is tested first, because the registerer pointer is only comparable to a
			// weak source for hotkeys of the source kind.
			if (ziz_hotkey_get_registerer_type(key) == ZIZ_HOTKEY_REGISTERER_SOURCE &&
			    ziz_hotkey_get_registerer(key) == f->registerer)
				f->keys[ziz_hotkey_get_name(key)] = {id, ziz_hotkey_get_description(key)};
			// Returning true goes on to the next hotkey; stopping early could miss some of the
			// four.
			return true;
		},
		&found);
	ziz_weak_source_release(weak);
	const std::map<std::string, std::string> want = {{"libziz.mute", "Stumm"},
							 {"libziz.unmute", "Laut"},
							 {"libziz.push-to-mute", "Drücken zum Stummschalten"},
							 {"libziz.push-to-talk", "Drücken zum Sprechen"}};
	// Checked before the lookups because operator[] on a map adds an empty entry for a missing
	// name.
	ASSERT_EQ(found.keys.size(), want.size());
	for (const auto &w : want)
		EXPECT_EQ(found.keys[w.first].second, w.second) << w.first;

	Signals sig;
	sig.connect(src);
	auto id = [&](const char *name) { return found.keys[name].first; };
	ziz_hotkey_trigger_routed_callback(id("libziz.mute"), true);
	EXPECT_TRUE(ziz_source_muted(src));
	EXPECT_EQ(sig.last(), (std::pair<std::string, double>{"mute", 1}));
	// Releasing the key changes nothing: mute acts on the press alone, unlike the two push keys
	// below.
	ziz_hotkey_trigger_routed_callback(id("libziz.mute"), false);
	EXPECT_TRUE(ziz_source_muted(src));

	/* Push-to-talk: heard only while held. */
	ziz_hotkey_trigger_routed_callback(id("libziz.push-to-talk"), true);
	EXPECT_FALSE(ziz_source_muted(src));
	ziz_hotkey_trigger_routed_callback(id("libziz.push-to-talk"), false);
	EXPECT_TRUE(ziz_source_muted(src));

	// The source is muted again after push-to-talk, so this press has something to change, and it
	// leaves the unmuted state that push-to-mute starts from.
	ziz_hotkey_trigger_routed_callback(id("libziz.unmute"), true);
	EXPECT_FALSE(ziz_source_muted(src));
	/* Push-to-mute: silent only while held. */
	ziz_hotkey_trigger_routed_callback(id("libziz.push-to-mute"), true);
	EXPECT_TRUE(ziz_source_muted(src));
	ziz_hotkey_trigger_routed_callback(id("libziz.push-to-mute"), false);
	EXPECT_FALSE(ziz_source_muted(src));
}
