/*
 * Checks libff's format and codec lists against the FFmpeg libraries linked into the test. Where
 * the answer depends on how FFmpeg was built, the expected value is asked of FFmpeg itself, for
 * instance through avcodec_find_encoder. Two small wrappers hold the linked lists and free them at
 * the end of the scope, also when an ASSERT leaves the test early. The last test changes
 * process-wide FFmpeg settings and puts them back before it judges the result.
 */
#include <libff/ff-util.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
}

#include <gtest/gtest.h>

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Owns the list: descriptors returned by Find are nodes of it and must not be used after the
// FormatList is gone.
struct FormatList {
	const ff_format_desc *head = ff_format_supported();
	~FormatList() { ff_format_desc_free(head); }
	const ff_format_desc *Find(const char *name) const
	{
		for (const ff_format_desc *f = head; f; f = ff_format_desc_next(f))
			if (strcmp(ff_format_desc_name(f), name) == 0)
				return f;
		return nullptr;
	}
};

// Owns the codec list for one format; `all` asks for encoders regardless of whether the format can
// carry them. A null head is an empty list, so Items returns an empty vector and Find returns
// null.
struct CodecList {
	const ff_codec_desc *head;
	CodecList(const ff_format_desc *format, bool all) : head(ff_codec_supported(format, all)) {}
	~CodecList() { ff_codec_desc_free(head); }
	std::vector<const ff_codec_desc *> Items() const
	{
		std::vector<const ff_codec_desc *> out;
		for (const ff_codec_desc *c = head; c; c = ff_codec_desc_next(c))
			out.push_back(c);
		return out;
	}
	const ff_codec_desc *Find(const char *name) const
	{
		for (const ff_codec_desc *c : Items())
			if (strcmp(ff_codec_desc_name(c), name) == 0)
				return c;
		return nullptr;
	}
};

int CountEncoders()
{
	int n = 0;
	// av_codec_iterate keeps its position here; it has to start as null to begin at the first
	// codec.
	void *opaque = nullptr;
	for (const AVCodec *c; (c = av_codec_iterate(&opaque));)
		if (av_codec_is_encoder(c))
			n++;
	return n;
}

} // namespace

TEST(FFUtil, FormatListHasMuxersButNoDevices)
{
	ff_init();
	FormatList formats;
	ASSERT_NE(formats.head, nullptr);
	ASSERT_NE(formats.Find("flv"), nullptr);
	ASSERT_NE(formats.Find("mp4"), nullptr);
	for (const ff_format_desc *f = formats.head; f; f = ff_format_desc_next(f)) {
		// The category is not read from the descriptor, so the muxer is looked up again by its
		// short name. Muxers without a private class have no category and are passed over.
		const AVOutputFormat *muxer = av_guess_format(ff_format_desc_name(f), nullptr, nullptr);
		if (muxer && muxer->priv_class) {
			const int category = muxer->priv_class->category;
			EXPECT_TRUE(category != 40 && category != 42 && category != 44) << ff_format_desc_name(f);
		}
	}
	const ff_format_desc *flv = formats.Find("flv");
	EXPECT_TRUE(ff_format_desc_has_audio(flv));
	EXPECT_TRUE(ff_format_desc_has_video(flv));
	EXPECT_EQ(ff_format_desc_video(flv), AV_CODEC_ID_FLV1);
}

// Getters answer null, false, 0 or FF_CODEC_UNKNOWN for a null descriptor. Because next(nullptr)
// is null and both free functions take null, the wrappers above need no checks for an empty list.
TEST(FFUtil, NullIsAcceptedEverywhere)
{
	EXPECT_EQ(ff_format_desc_name(nullptr), nullptr);
	EXPECT_EQ(ff_format_desc_long_name(nullptr), nullptr);
	EXPECT_EQ(ff_format_desc_mime_type(nullptr), nullptr);
	EXPECT_EQ(ff_format_desc_extensions(nullptr), nullptr);
	EXPECT_FALSE(ff_format_desc_has_audio(nullptr));
	EXPECT_FALSE(ff_format_desc_has_video(nullptr));
	EXPECT_EQ(ff_format_desc_audio(nullptr), 0);
	EXPECT_EQ(ff_format_desc_video(nullptr), 0);
	EXPECT_EQ(ff_format_desc_next(nullptr), nullptr);
	EXPECT_EQ(ff_format_desc_get_default_name(nullptr, FF_CODEC_VIDEO), nullptr);
	EXPECT_EQ(ff_codec_desc_name(nullptr), nullptr);
	EXPECT_EQ(ff_codec_desc_long_name(nullptr), nullptr);
	EXPECT_EQ(ff_codec_desc_base_name(nullptr), nullptr);
	EXPECT_FALSE(ff_codec_desc_is_alias(nullptr));
	EXPECT_EQ(ff_codec_desc_id(nullptr), 0);
	EXPECT_EQ(ff_codec_desc_type(nullptr), FF_CODEC_UNKNOWN);
	EXPECT_EQ(ff_codec_desc_next(nullptr), nullptr);
	ff_format_desc_free(nullptr);
	ff_codec_desc_free(nullptr);
	/* Without a format nothing is compatible; with the flag everything is. */
	EXPECT_EQ(ff_codec_supported(nullptr, false), nullptr);
	CodecList all(nullptr, true);
	EXPECT_EQ((int)all.Items().size(), CountEncoders());
}

// Compares the filtered list with the muxer's own tag table: av_codec_get_tag returns 0 for a
// codec id the table lacks, so one incompatible entry fails the test.
TEST(FFUtil, FlvCodecsAreThoseOfItsTagTable)
{
	FormatList formats;
	const ff_format_desc *flv = formats.Find("flv");
	ASSERT_NE(flv, nullptr);
	const AVOutputFormat *muxer = av_guess_format("flv", nullptr, nullptr);
	ASSERT_NE(muxer, nullptr);

	CodecList codecs(flv, false);
	ASSERT_FALSE(codecs.Items().empty());
	for (const ff_codec_desc *c : codecs.Items())
		EXPECT_NE(av_codec_get_tag(muxer->codec_tag, (AVCodecID)ff_codec_desc_id(c)), 0u)
			<< ff_codec_desc_name(c);
	// These two must be in the FFmpeg build as encoders; the ASSERTs stop the test before the
	// types of missing ones are compared.
	const ff_codec_desc *h264 = codecs.Find("libx264");
	const ff_codec_desc *aac = codecs.Find("aac");
	ASSERT_NE(h264, nullptr);
	ASSERT_NE(aac, nullptr);
	EXPECT_EQ(ff_codec_desc_type(h264), FF_CODEC_VIDEO);
	EXPECT_EQ(ff_codec_desc_type(aac), FF_CODEC_AUDIO);
	/* Compatible codecs are fewer than all encoders, which the flag lists. */
	CodecList all(flv, true);
	EXPECT_LT(codecs.Items().size(), all.Items().size());
	EXPECT_EQ((int)all.Items().size(), CountEncoders());
}

// Several encoders can share one codec id. libx264 and libx264rgb both encode H.264, and the one
// avcodec_find_encoder returns for the id counts as the default.
TEST(FFUtil, SecondEncoderOfACodecIsAnAliasOfTheDefault)
{
	CodecList all(nullptr, true);
	const ff_codec_desc *rgb = all.Find("libx264rgb");
	const ff_codec_desc *x264 = all.Find("libx264");
	ASSERT_NE(rgb, nullptr);
	ASSERT_NE(x264, nullptr);
	EXPECT_TRUE(ff_codec_desc_is_alias(rgb));
	EXPECT_STREQ(ff_codec_desc_base_name(rgb), "libx264");
	EXPECT_FALSE(ff_codec_desc_is_alias(x264));
	EXPECT_EQ(ff_codec_desc_base_name(x264), nullptr);
	/* Every alias names the default encoder of its own id. */
	for (const ff_codec_desc *c : all.Items()) {
		const AVCodec *def = avcodec_find_encoder((AVCodecID)ff_codec_desc_id(c));
		ASSERT_NE(def, nullptr);
		// For libx264rgb the default is libx264, the names differ, and it must be an alias with
		// that base name. For libx264 strcmp gives 0, so it must not be one.
		EXPECT_EQ(ff_codec_desc_is_alias(c), strcmp(def->name, ff_codec_desc_name(c)) != 0);
		if (ff_codec_desc_is_alias(c))
			EXPECT_STREQ(ff_codec_desc_base_name(c), def->name);
	}
}

TEST(FFUtil, DefaultEncoderNames)
{
	FormatList formats;
	const ff_format_desc *flv = formats.Find("flv");
	// This is the name of the FLV1 encoder, which happens to equal the muxer's name.
	EXPECT_STREQ(ff_format_desc_get_default_name(flv, FF_CODEC_VIDEO), "flv");
	EXPECT_EQ(ff_format_desc_get_default_name(flv, FF_CODEC_UNKNOWN), nullptr);
	const ff_format_desc *mp4 = formats.Find("mp4");
	// The default H.264 encoder depends on the build, so its name is looked up here and not
	// written out.
	EXPECT_STREQ(ff_format_desc_get_default_name(mp4, FF_CODEC_VIDEO),
		     avcodec_find_encoder(AV_CODEC_ID_H264)->name);
	EXPECT_STREQ(ff_format_desc_get_default_name(mp4, FF_CODEC_AUDIO), "aac");
	EXPECT_STREQ(ff_codec_name_from_id(AV_CODEC_ID_AAC), "aac");
	EXPECT_EQ(ff_codec_name_from_id(AV_CODEC_ID_NONE), nullptr);

	/* A muxer whose default codec has no encoder in this build reports its
	 * own name; one without a codec of that kind reports nothing. */
	int checked = 0;
	for (const ff_format_desc *f = formats.head; f; f = ff_format_desc_next(f)) {
		// Three cases for each format and type: id 0 must give null, an id without an encoder must
		// give the format's name, and an id with an encoder is not checked in this loop.
		for (ff_codec_type type : {FF_CODEC_AUDIO, FF_CODEC_VIDEO}) {
			const int id = type == FF_CODEC_AUDIO ? ff_format_desc_audio(f) : ff_format_desc_video(f);
			const char *name = ff_format_desc_get_default_name(f, type);
			if (id == 0) {
				EXPECT_EQ(name, nullptr) << ff_format_desc_name(f);
			} else if (!avcodec_find_encoder((AVCodecID)id)) {
				EXPECT_STREQ(name, ff_format_desc_name(f));
				checked++;
			}
		}
	}
	// Without this the loop would also pass on a build where the fallback to the format's name
	// never occurred.
	EXPECT_GT(checked, 0) << "no muxer of this build has a default codec without encoder";
}

namespace {
std::vector<std::string> avLines;
// Stands in for FFmpeg's log output and collects the messages. Levels grow with verbosity, so
// anything above AV_LOG_ERROR is less serious and dropped. Text beyond 255 characters is cut off.
void AvLog(void *, int level, const char *format, va_list args)
{
	if (level > AV_LOG_ERROR)
		return;
	char line[256];
	vsnprintf(line, sizeof(line), format, args);
	avLines.emplace_back(line);
}
} // namespace

TEST(FFUtil, CodecArrayThatCannotBeAllocatedGivesNoList)
{
	FormatList formats;
	const ff_format_desc *flv = formats.Find("flv");
	av_log_set_callback(AvLog);
	// From here FFmpeg refuses allocations larger than 16 bytes. The format list is built before
	// this, so the limit hits only the codec list.
	av_max_alloc(16);
	const ff_codec_desc *list = ff_codec_supported(flv, true);
	// Limit and log callback are restored before the checks; an ASSERT that returned earlier would
	// leave both in force for later tests in the process.
	av_max_alloc(INT_MAX);
	av_log_set_callback(av_log_default_callback);
	EXPECT_EQ(list, nullptr);
	ff_codec_desc_free(list);
	ASSERT_FALSE(avLines.empty());
	// rfind with position 0 tests for a prefix. The size after it depends on the number of
	// encoders in the build, so it is not compared.
	EXPECT_EQ(avLines.back().rfind("unable to allocate sorted codec array with size ", 0), 0u) << avLines.back();
}
