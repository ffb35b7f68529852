#pragma once
/* What the output types of this module do alike: read settings, start,
 * give up with a message, describe an encoder's stream to libavformat. */
#include "outputs.hpp"

extern "C" {
#include <libavformat/avformat.h>
}

#include <deque>
#include <string>

/* The setting's text, "" when unset. */
std::string output_setting_string(ziz_data_t *settings, const char *name);

/* The checks every type makes before it starts: data capture is possible
 * and the encoders are ready. */
bool output_can_start(ziz_output_t *output);

/* Logs `message` once as "<type> '<name>': <message>", keeps it as the
 * output's last error and stops the output with `code`. `message` must hold
 * no secret. */
void output_fail(ziz_output_t *output, const char *type, int code, const char *message);

/* Releases every packet of `queue` and empties it. */
void output_release_packets(std::deque<encoder_packet> &queue);

std::string output_av_error_text(int err);

/* The info of an encoded H.264 + AAC output type; callbacks still unset. */
ziz_output_info output_encoded_av_info(const char *id, uint32_t extra_flags);

/* `st`'s codec parameters from `enc` (headers, picture size or audio
 * format); the caller picks the time base and frame rate. */
void output_fill_codecpar(AVStream *st, ziz_encoder_t *enc, bool video);
