/*
 * Copies FFmpeg's muxers and encoders into singly linked lists and answers questions about their
 * nodes. A caller walks a list from its head with the next accessors, may pass a format node to
 * the encoder query to narrow it to what that muxer can tag, and frees the list from the head.
 * Nodes hold plain values and borrowed string pointers, so freeing a list releases its nodes and
 * leaves FFmpeg's strings alone.
 */
#include "ff-util.h"

#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>

#include <string.h>

struct ff_format_desc {
	const char *name;
	const char *long_name;
	const char *mime_type;
	const char *extensions;
	enum AVCodecID audio_codec;
	enum AVCodecID video_codec;
	const struct AVCodecTag *const *codec_tags;
	const struct ff_format_desc *next;
};

struct ff_codec_desc {
	const char *name;
	const char *long_name;
	int id;
	/* Set when FFmpeg's default encoder for the same id has another name; base_name then holds
	   that name and is otherwise null. */
	bool alias;
	const char *base_name;
	enum ff_codec_type type;
	const struct ff_codec_desc *next;
};

void ff_init(void)
{
	/* Muxers and codecs are registered by FFmpeg itself; devices are never
	 * offered, so libavdevice stays out. */
	avformat_network_init();
}

static bool is_output_device(const AVClass *cls)
{
	/* A muxer without private options has no class and counts as an ordinary muxer. */
	if (!cls)
		return false;
	switch (cls->category) {
	case AV_CLASS_CATEGORY_DEVICE_VIDEO_OUTPUT:
	case AV_CLASS_CATEGORY_DEVICE_AUDIO_OUTPUT:
	case AV_CLASS_CATEGORY_DEVICE_OUTPUT:
		return true;
	default:
		return false;
	}
}

const struct ff_format_desc *ff_format_supported(void)
{
	const AVOutputFormat *format;
	void *opaque = NULL;
	struct ff_format_desc *head = NULL;
	/* Points at the link to fill next: first head, then the last node's next. This appends in
	   iteration order without walking the list. */
	struct ff_format_desc **tail = &head;

	while ((format = av_muxer_iterate(&opaque)) != NULL) {
		if (is_output_device(format->priv_class))
			continue;
		struct ff_format_desc *d = av_mallocz(sizeof(*d));
		/* A failed allocation ends the list early; the nodes already linked are still returned. */
		if (!d)
			break;
		d->name = format->name;
		d->long_name = format->long_name;
		d->mime_type = format->mime_type;
		d->extensions = format->extensions;
		d->audio_codec = format->audio_codec;
		d->video_codec = format->video_codec;
		d->codec_tags = format->codec_tag;
		*tail = d;
		/* The next field points to const for callers, so writing through it here needs the cast. */
		tail = (struct ff_format_desc **)&d->next;
	}
	return head;
}

static enum ff_codec_type codec_type(enum AVMediaType type)
{
	switch (type) {
	case AVMEDIA_TYPE_AUDIO:
		return FF_CODEC_AUDIO;
	case AVMEDIA_TYPE_VIDEO:
		return FF_CODEC_VIDEO;
	default:
		return FF_CODEC_UNKNOWN;
	}
}

static bool format_takes(const struct ff_format_desc *format, enum AVCodecID id)
{
	/* No tag table means no codec is known to fit. */
	return format && format->codec_tags && av_codec_get_tag(format->codec_tags, id) != 0;
}

const struct ff_codec_desc *ff_codec_supported(const struct ff_format_desc *format, bool ignore_compatibility)
{
	/* Descriptors come one at a time with no total, so a first pass counts them to size the array. */
	int count = 0;
	for (const AVCodecDescriptor *desc = NULL; (desc = avcodec_descriptor_next(desc)) != NULL;)
		count++;

	const AVCodecDescriptor **descs = av_calloc(count, sizeof(*descs));
	if (!descs) {
		av_log(NULL, AV_LOG_ERROR, "unable to allocate sorted codec array with size %d", count);
		return NULL;
	}
	int n = 0;
	for (const AVCodecDescriptor *desc = NULL; n < count && (desc = avcodec_descriptor_next(desc)) != NULL;)
		descs[n++] = desc;

	struct ff_codec_desc *head = NULL;
	struct ff_codec_desc **tail = &head;
	/* The outer loop follows descriptor order and the inner one scans the codecs, so encoders of
	   one codec id end up next to each other. An encoder whose id has no descriptor is not listed. */
	for (int i = 0; i < n; i++) {
		const AVCodec *codec;
		void *opaque = NULL;
		while ((codec = av_codec_iterate(&opaque)) != NULL) {
			if (codec->id != descs[i]->id || !av_codec_is_encoder(codec))
				continue;
			/* A null format, or one without a tag table, gives an empty list unless
			   ignore_compatibility is set. */
			if (!ignore_compatibility && !format_takes(format, codec->id))
				continue;
			struct ff_codec_desc *d = av_mallocz(sizeof(*d));
			if (!d)
				goto done;
			d->name = codec->name;
			d->long_name = codec->long_name;
			d->id = codec->id;
			const AVCodec *base = avcodec_find_encoder(codec->id);
			/* If the default H.264 encoder is libx264, then h264_nvenc becomes an alias with
			   base_name "libx264", while libx264 itself matches by name and keeps alias false. */
			if (base && strcmp(base->name, codec->name) != 0) {
				d->alias = true;
				d->base_name = base->name;
			}
			d->type = codec_type(codec->type);
			*tail = d;
			tail = (struct ff_codec_desc **)&d->next;
		}
	}
done:
	av_free(descs);
	return head;
}

const char *ff_format_desc_get_default_name(const struct ff_format_desc *format, enum ff_codec_type type)
{
	if (!format)
		return NULL;
	enum AVCodecID id;
	if (type == FF_CODEC_VIDEO)
		id = format->video_codec;
	else if (type == FF_CODEC_AUDIO)
		id = format->audio_codec;
	else
		return NULL;

	const AVCodec *codec = avcodec_find_encoder(id);
	if (codec)
		return codec->name;
	return id == AV_CODEC_ID_NONE ? NULL : format->name;
}

const char *ff_codec_name_from_id(int id)
{
	const AVCodec *codec = avcodec_find_encoder((enum AVCodecID)id);
	/* Null also covers a codec that this build can only decode. */
	return codec ? codec->name : NULL;
}

void ff_format_desc_free(const struct ff_format_desc *list)
{
	while (list) {
		/* Read before the free, because the link lives inside the node being released. */
		const struct ff_format_desc *next = list->next;
		av_free((void *)list);
		list = next;
	}
}

void ff_codec_desc_free(const struct ff_codec_desc *list)
{
	while (list) {
		const struct ff_codec_desc *next = list->next;
		av_free((void *)list);
		list = next;
	}
}

const char *ff_format_desc_name(const struct ff_format_desc *format)
{
	return format ? format->name : NULL;
}

const char *ff_format_desc_long_name(const struct ff_format_desc *format)
{
	return format ? format->long_name : NULL;
}

const char *ff_format_desc_mime_type(const struct ff_format_desc *format)
{
	return format ? format->mime_type : NULL;
}

const char *ff_format_desc_extensions(const struct ff_format_desc *format)
{
	return format ? format->extensions : NULL;
}

bool ff_format_desc_has_audio(const struct ff_format_desc *format)
{
	return format && format->audio_codec != AV_CODEC_ID_NONE;
}

bool ff_format_desc_has_video(const struct ff_format_desc *format)
{
	return format && format->video_codec != AV_CODEC_ID_NONE;
}

int ff_format_desc_audio(const struct ff_format_desc *format)
{
	/* AV_CODEC_ID_NONE is 0, so a null format and one without a default audio codec give the same
	   answer. */
	return format ? (int)format->audio_codec : 0;
}

int ff_format_desc_video(const struct ff_format_desc *format)
{
	return format ? (int)format->video_codec : 0;
}

const struct ff_format_desc *ff_format_desc_next(const struct ff_format_desc *format)
{
	return format ? format->next : NULL;
}

const char *ff_codec_desc_name(const struct ff_codec_desc *codec)
{
	return codec ? codec->name : NULL;
}

const char *ff_codec_desc_long_name(const struct ff_codec_desc *codec)
{
	return codec ? codec->long_name : NULL;
}

const char *ff_codec_desc_base_name(const struct ff_codec_desc *codec)
{
	return codec ? codec->base_name : NULL;
}

bool ff_codec_desc_is_alias(const struct ff_codec_desc *codec)
{
	return codec && codec->alias;
}

int ff_codec_desc_id(const struct ff_codec_desc *codec)
{
	return codec ? codec->id : 0;
}

enum ff_codec_type ff_codec_desc_type(const struct ff_codec_desc *codec)
{
	/* Null reads the same as a codec that is neither audio nor video, such as a subtitle encoder. */
	return codec ? codec->type : FF_CODEC_UNKNOWN;
}

const struct ff_codec_desc *ff_codec_desc_next(const struct ff_codec_desc *codec)
{
	return codec ? codec->next : NULL;
}
