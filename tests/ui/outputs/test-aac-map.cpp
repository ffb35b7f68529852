/* The AAC bitrate map. The map fills once per process, so every TEST runs
 * in its own process (one ctest entry each) and registers its own encoder
 * types, under the ids the map ranks, before its first call. */
#include "audio-encoders.hpp"
#include "window-basic-main-outputs.hpp"

#include <ziz.h>
#include <ziz-encoder.h>

#include <gtest/gtest.h>

#include <cstdarg>
#include <mutex>
#include <string>
#include <vector>

namespace {

/* What one encoder type offers as its "bitrate" property. */
struct Offer {
	// Kind decides which other fields count: IntRange uses min, max and step, IntList uses items,
	// and TextList uses neither, because Properties() then adds one fixed text entry.
	enum Kind { IntRange, IntList, TextList } kind;
	int min = 0, max = 0, step = 0;
	std::vector<int> items;
	bool samplerate = false;
};

// An entry's index is the N of the PropertiesOf<N> that serves it, so entries may only be
// appended, never removed or reordered.
std::vector<std::pair<std::string, Offer>> &Offers()
{
	static std::vector<std::pair<std::string, Offer>> offers;
	return offers;
}

ziz_properties_t *Properties(const Offer &o)
{
	ziz_properties_t *props = ziz_properties_create();
	if (o.samplerate)
		ziz_properties_add_int(props, "samplerate", "Sample rate", 8000, 96000, 1);
	if (o.kind == Offer::IntRange) {
		ziz_properties_add_int(props, "bitrate", "Bitrate", o.min, o.max, o.step);
	} else if (o.kind == Offer::IntList) {
		ziz_property_t *p =
			ziz_properties_add_list(props, "bitrate", "Bitrate", ZIZ_COMBO_TYPE_LIST, ZIZ_COMBO_FORMAT_INT);
		for (int b : o.items)
			ziz_property_list_add_int(p, std::to_string(b).c_str(), b);
	} else {
		ziz_property_t *p = ziz_properties_add_list(props, "bitrate", "Bitrate", ZIZ_COMBO_TYPE_LIST,
							    ZIZ_COMBO_FORMAT_STRING);
		ziz_property_list_add_string(p, "128", "128");
	}
	return props;
}

/* A type's property list is asked for without its type data: one function
 * per registered type. */
template<int N> ziz_properties_t *PropertiesOf(void *)
{
	// Offers() is read when the engine asks, not at registration, so entry N must exist before
	// type N's properties are requested.
	return Properties(Offers()[N].second);
}
ziz_properties_t *(*const propertyFunctions[])(void *) = {PropertiesOf<0>, PropertiesOf<1>, PropertiesOf<2>};

/* `id` must be a literal: the engine keeps the pointer. */
void RegisterAAC(const char *id, Offer offer)
{
	// The size before the append is both the new entry's index and the choice of property
	// function.
	const size_t n = Offers().size();
	// With three functions, a fourth registration stops here. The assertion returns from this
	// helper only, not from the test that called it.
	ASSERT_LT(n, sizeof(propertyFunctions) / sizeof(propertyFunctions[0]));
	Offers().emplace_back(id, offer);
	struct ziz_encoder_info info = {};
	info.id = id;
	info.type = ZIZ_ENCODER_AUDIO;
	info.codec = "AAC";
	info.get_name = [](void *) -> const char * { return "Test AAC"; };
	info.create = [](ziz_data_t *, ziz_encoder_t *) -> void * { return new int(0); };
	info.destroy = [](void *d) { delete static_cast<int *>(d); };
	// Success with no packet: the type can be created and listed, but it yields no audio data.
	info.encode = [](void *, struct encoder_frame *, struct encoder_packet *, bool *received) {
		*received = false;
		return true;
	};
	info.get_frame_size = [](void *) -> size_t { return 1024; };
	info.get_properties = propertyFunctions[n];
	ziz_register_encoder(&info);
}

Offer Range(int min, int max, int step)
{
	Offer o{Offer::IntRange};
	o.min = min;
	o.max = max;
	o.step = step;
	return o;
}

Offer List(std::vector<int> items)
{
	Offer o{Offer::IntList};
	o.items = std::move(items);
	return o;
}

std::vector<std::string> errors;
std::mutex errorsMutex;

// Formatting happens before the lock is taken, and text beyond 4095 characters is cut. Other
// levels are dropped, so the counts below see errors alone.
void CaptureLog(int lvl, const char *format, va_list args, void *)
{
	char buf[4096];
	vsnprintf(buf, sizeof(buf), format, args);
	std::lock_guard<std::mutex> lock(errorsMutex);
	if (lvl == LOG_ERROR)
		errors.emplace_back(buf);
}

// Counts messages, not occurrences: a message holding the text twice adds one.
int ErrorsContaining(const std::string &text)
{
	std::lock_guard<std::mutex> lock(errorsMutex);
	int n = 0;
	for (const std::string &e : errors)
		n += e.find(text) != std::string::npos;
	return n;
}

class AACMap : public ::testing::Test {
protected:
	void SetUp() override
	{
		// Installed before the engine starts and removed after it stops, so errors from start-up
		// and shutdown are captured too.
		base_set_log_handler(CaptureLog, nullptr);
		ASSERT_TRUE(ziz_startup("en-US", nullptr, nullptr));
		ResetAudio(SPEAKERS_STEREO);
	}
	void TearDown() override
	{
		ziz_shutdown();
		base_set_log_handler(nullptr, nullptr);
	}
	// Audio must be set before the map's first use. The surround test calls this a second time to
	// replace the stereo layout.
	static void ResetAudio(enum speaker_layout speakers)
	{
		struct ziz_audio_info ai = {44100, speakers};
		ASSERT_TRUE(ziz_reset_audio(&ai));
	}
};

} // namespace

// The range offers 64, 96, 128, 160 and 192. A request of 100 expects 128 although 96 is closer,
// so a value between two steps goes up. Requests of 320, 11000 and 20000 end at 192, even with
// 12000 in the map.
TEST_F(AACMap, NearestOfferedBitrate)
{
	Offer fallback = Range(64, 192, 32);
	fallback.samplerate = true;
	RegisterAAC("ffmpeg_aac", fallback);
	RegisterAAC("test_huge_aac", List({12000}));

	struct {
		int request, expected;
	} cases[] = {{100, 128}, {320, 192}, {96, 96}, {1, 64}, {11000, 192}, {20000, 192}};
	for (auto c : cases)
		EXPECT_EQ(FindClosestAvailableAACBitrate(c.request), c.expected) << c.request;

	EXPECT_STREQ(GetAACEncoderForBitrate(160), "ffmpeg_aac");
	EXPECT_STREQ(GetAACEncoderForBitrate(12000), "test_huge_aac");
	// This lookup is exact: 100 has no encoder here, while FindClosestAvailableAACBitrate turns it
	// into 128.
	EXPECT_EQ(GetAACEncoderForBitrate(100), nullptr);
	/* The profile's sample rate is asked of the main window, and there is none. */
	EXPECT_EQ(ErrorsContaining("Failed to get main window while populating bitrate map"), 1);
}

// Four requests and two further lookups must log the error once, so an empty result is not
// reported again on each call. The 192 returned is no promise of an encoder, as the null lookup
// for 192 shows.
TEST_F(AACMap, NoEncoderMeans192AndOneError)
{
	for (int request : {32, 128, 192, 500})
		EXPECT_EQ(FindClosestAvailableAACBitrate(request), 192);
	EXPECT_EQ(GetAACEncoderForBitrate(192), nullptr);
	EXPECT_TRUE(GetAACEncoderBitrateMap().empty());
	EXPECT_EQ(ErrorsContaining("Could not enumerate any AAC encoder bitrates"), 1);
}

// Only the shared 128 changes hands; 64 stays with the encoder that alone offers it.
TEST_F(AACMap, LaterPreferredEncoderWinsSharedBitrates)
{
	RegisterAAC("ffmpeg_aac", List({64, 128}));
	RegisterAAC("CoreAudio_AAC", List({128, 256}));
	EXPECT_STREQ(GetAACEncoderForBitrate(128), "CoreAudio_AAC");
	EXPECT_STREQ(GetAACEncoderForBitrate(64), "ffmpeg_aac");
	EXPECT_STREQ(GetAACEncoderForBitrate(256), "CoreAudio_AAC");
}

TEST_F(AACMap, SurroundSkipsMediaFoundationEncoder)
{
	ResetAudio(SPEAKERS_5POINT1);
	RegisterAAC("ffmpeg_aac", List({64}));
	RegisterAAC("mf_aac", List({96}));
	EXPECT_EQ(GetAACEncoderForBitrate(96), nullptr);
	EXPECT_EQ(GetAACEncoderBitrateMap().size(), 1u);
}

// The text entry "128" must not be read as a number: only the 64 of the other encoder remains.
TEST_F(AACMap, TextBitrateListContributesNothing)
{
	RegisterAAC("ffmpeg_aac", List({64}));
	RegisterAAC("mf_aac", Offer{Offer::TextList});
	EXPECT_EQ(GetAACEncoderBitrateMap().size(), 1u);
	EXPECT_EQ(ErrorsContaining("returned bitrate ZIZ_PROPERTY_LIST property of unhandled format"), 1);
}

// Adding a step of zero would never get past 64, so the fill has to end after the minimum and
// leave out 192.
TEST_F(AACMap, ZeroStepInsertsOnlyTheMinimum)
{
	RegisterAAC("ffmpeg_aac", Range(64, 192, 0));
	const auto &map = GetAACEncoderBitrateMap();
	ASSERT_EQ(map.size(), 1u);
	EXPECT_EQ(map.begin()->first, 64);
}

TEST_F(AACMap, CreateKeepsTheEncoderOfTheSameIdAndRefusesUnmappedBitrates)
{
	RegisterAAC("ffmpeg_aac", List({128}));

	ZIZEncoder encoder;
	std::string id;
	ASSERT_TRUE(CreateAACEncoder(encoder, id, 128, "track", 0));
	EXPECT_EQ(id, "ffmpeg_aac");
	ziz_encoder_t *first = encoder;
	ASSERT_NE(first, nullptr);

	EXPECT_TRUE(CreateAACEncoder(encoder, id, 128, "track", 0));
	EXPECT_EQ((ziz_encoder_t *)encoder, first);

	// On failure both the encoder and the id are cleared, so a caller cannot carry on with the
	// encoder of the earlier bitrate.
	EXPECT_FALSE(CreateAACEncoder(encoder, id, 96, "track", 0));
	EXPECT_EQ((ziz_encoder_t *)encoder, nullptr);
	EXPECT_TRUE(id.empty());
}
