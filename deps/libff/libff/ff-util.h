#pragma once

/* FFmpeg's muxers and encoders as plain linked lists, for the settings
 * dialog's FFmpeg output. The library keeps no state: each list is new,
 * owned by the caller and freed whole with its free function. Every string
 * points into FFmpeg's own tables and stays valid while FFmpeg is loaded.
 * Any thread; FFmpeg's iteration is thread-safe. */

#include <stdbool.h>

#ifdef __cplusplus
extern "C" {
#endif

enum ff_codec_type { FF_CODEC_AUDIO = 0, FF_CODEC_VIDEO = 1, FF_CODEC_UNKNOWN = 2 };

struct ff_format_desc;
struct ff_codec_desc;

/* Starts FFmpeg's network layer (the muxers and codecs need no
 * registration). */
void ff_init(void);

/* A new list of the muxers, output devices left out, in FFmpeg's order;
 * null when there is none. Free with ff_format_desc_free(). */
const struct ff_format_desc *ff_format_supported(void);
/* A new list of the encoders the format can carry (every encoder when
 * `ignore_compatibility` is set); null when there is none or memory ran
 * out. Free with ff_codec_desc_free(). */
const struct ff_codec_desc *ff_codec_supported(const struct ff_format_desc *format, bool ignore_compatibility);

/* The name of FFmpeg's encoder for the format's default codec of `type`;
 * the format's own name when the build has no encoder for that codec; null
 * for no codec or another type. Borrowed. */
const char *ff_format_desc_get_default_name(const struct ff_format_desc *format, enum ff_codec_type type);
/* The name of FFmpeg's default encoder for a codec id, or null. Borrowed. */
const char *ff_codec_name_from_id(int id);

/* Free from `list` to the end; null is allowed. */
void ff_format_desc_free(const struct ff_format_desc *list);
void ff_codec_desc_free(const struct ff_codec_desc *list);

/* Accessors; each answers null, false, 0 or FF_CODEC_UNKNOWN for null. */
const char *ff_format_desc_name(const struct ff_format_desc *format);
const char *ff_format_desc_long_name(const struct ff_format_desc *format);
const char *ff_format_desc_mime_type(const struct ff_format_desc *format);
const char *ff_format_desc_extensions(const struct ff_format_desc *format);
bool ff_format_desc_has_audio(const struct ff_format_desc *format);
bool ff_format_desc_has_video(const struct ff_format_desc *format);
int ff_format_desc_audio(const struct ff_format_desc *format);
int ff_format_desc_video(const struct ff_format_desc *format);
const struct ff_format_desc *ff_format_desc_next(const struct ff_format_desc *format);

const char *ff_codec_desc_name(const struct ff_codec_desc *codec);
const char *ff_codec_desc_long_name(const struct ff_codec_desc *codec);
/* For an alias: the name of FFmpeg's default encoder of the same codec id. */
const char *ff_codec_desc_base_name(const struct ff_codec_desc *codec);
bool ff_codec_desc_is_alias(const struct ff_codec_desc *codec);
int ff_codec_desc_id(const struct ff_codec_desc *codec);
enum ff_codec_type ff_codec_desc_type(const struct ff_codec_desc *codec);
const struct ff_codec_desc *ff_codec_desc_next(const struct ff_codec_desc *codec);

#ifdef __cplusplus
}
#endif
