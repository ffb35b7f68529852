/* "ziz_x264": H.264 on libx264.
 *
 * Packets are Annex B; the extra data is SPS+PPS, and x264's own SEI goes
 * in front of the first packet. Timestamps count frames (time base = one
 * frame). create runs on the thread that starts the encoder; encode,
 * update and destroy on the encoder's thread, never two at a time. */
#include <ziz.h>
#include <ziz-encoder.h>
#include <ziz-module-texts.hpp>
#include <ziz-properties.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

extern "C" {
#include <x264.h>
}

namespace {

/* The settings form shows these labels to the lecturer in his language. */
ziz_module_texts g_text;

const char *T(const char *key, const char *fallback)
{
	return g_text.get(key, fallback);
}

/* What a running libx264 cannot change: the values the instance was opened
 * with. */
struct fixed_settings {
	// Kept as the settings' own text, not as what libx264 made of it: an empty preset at create
	// and "veryfast" asked for later count as a change, though both open the same way.
	std::string preset, tune, profile, opts;
	long long keyint_sec = 0;
};

fixed_settings fixed_of(ziz_data_t *s)
{
	// The order must follow the members of fixed_settings. Four of them are strings, so a swapped
	// pair would still compile and fixed_setting would then name the wrong setting.
	return {ziz_data_get_string(s, "preset"), ziz_data_get_string(s, "tune"), ziz_data_get_string(s, "profile"),
		ziz_data_get_string(s, "x264opts"), ziz_data_get_int(s, "keyint_sec")};
}

struct x264_ctx {
	ziz_encoder_t *encoder = nullptr;
	fixed_settings fixed;
	// What the instance runs with: x264_update replaces it only after libx264 took the new values,
	// and fixed_rate compares against it.
	x264_param_t params{};
	x264_t *x = nullptr;
	std::vector<uint8_t> extra; /* SPS + PPS */
	std::vector<uint8_t> sei;   /* sent once, before the first packet */
	// Owns the bytes that x264_encode hands out; the next call that yields a packet overwrites
	// them.
	std::vector<uint8_t> packet;
	bool sent_sei = false;
};

const char *x264_get_name(void *)
{
	return "x264";
}

void x264_defaults(ziz_data_t *s)
{
	ziz_data_set_default_int(s, "bitrate", 2500);
	ziz_data_set_default_bool(s, "use_bufsize", false);
	ziz_data_set_default_int(s, "buffer_size", 2500);
	ziz_data_set_default_int(s, "keyint_sec", 0);
	ziz_data_set_default_int(s, "crf", 23);
	ziz_data_set_default_string(s, "rate_control", "CBR");
	ziz_data_set_default_string(s, "preset", "veryfast");
	ziz_data_set_default_string(s, "profile", "");
	ziz_data_set_default_string(s, "tune", "");
	ziz_data_set_default_string(s, "x264opts", "");
}

/* The rate control in force: a stored "rate_control" wins; settings from
 * before it existed say "cbr" (true = CBR; false = CRF when the buffer was
 * switched on with size 0, else a capped VBR). */
std::string rate_control(ziz_data_t *s)
{
	// Asks for a user value because "rate_control" has the default "CBR", which would otherwise
	// hide an old "cbr" set to false.
	if (!ziz_data_has_user_value(s, "rate_control") && ziz_data_has_user_value(s, "cbr")) {
		if (ziz_data_get_bool(s, "cbr"))
			return "CBR";
		if (ziz_data_get_bool(s, "use_bufsize") && ziz_data_get_int(s, "buffer_size") == 0)
			return "CRF";
		return "VBR";
	}
	std::string rc = ziz_data_get_string(s, "rate_control");
	// Lower-case names such as "crf" are accepted too. The cast matters: toupper is undefined for
	// negative char values.
	for (char &c : rc)
		c = (char)toupper((unsigned char)c);
	if (rc != "CBR" && rc != "ABR" && rc != "VBR" && rc != "CRF" && rc != "CQP")
		rc = "CBR";
	return rc;
}

// CBR and ABR show the bitrate, CRF and CQP the rate factor, and VBR both, since there the bitrate
// caps a quality target.
bool rate_control_modified(ziz_properties_t *props, ziz_property_t *, ziz_data_t *settings)
{
	const std::string rc = rate_control(settings);
	const bool abr = rc == "CBR" || rc == "ABR";
	const bool rf = rc == "CRF" || rc == "CQP";
	ziz_property_set_visible(ziz_properties_get(props, "bitrate"), !rf);
	ziz_property_set_visible(ziz_properties_get(props, "crf"), !abr);
	ziz_property_set_visible(ziz_properties_get(props, "use_bufsize"), rc != "CQP");
	ziz_property_set_visible(ziz_properties_get(props, "buffer_size"),
				 rc != "CQP" && ziz_data_get_bool(settings, "use_bufsize"));
	return true;
}

bool use_bufsize_modified(ziz_properties_t *props, ziz_property_t *, ziz_data_t *settings)
{
	// The same condition as in rate_control_modified: the field depends on two settings, and a
	// change to either must lead to the same result.
	ziz_property_set_visible(ziz_properties_get(props, "buffer_size"),
				 rate_control(settings) != "CQP" && ziz_data_get_bool(settings, "use_bufsize"));
	return true;
}

ziz_properties_t *x264_properties(void *)
{
	ziz_properties_t *props = ziz_properties_create();

	ziz_property_t *p = ziz_properties_add_list(props, "rate_control", T("RateControl", "Rate Control"), ZIZ_COMBO_TYPE_LIST,
						    ZIZ_COMBO_FORMAT_STRING);
	for (const char *rc : {"CBR", "ABR", "VBR", "CRF", "CQP"})
		ziz_property_list_add_string(p, rc, rc);
	ziz_property_set_modified_callback(p, rate_control_modified);

	p = ziz_properties_add_int(props, "bitrate", T("Bitrate", "Bitrate"), 50, 10000000, 50);
	ziz_property_int_set_suffix(p, " Kbps");
	p = ziz_properties_add_bool(props, "use_bufsize", T("CustomBufsize", "Use Custom Buffer Size"));
	ziz_property_set_modified_callback(p, use_bufsize_modified);
	p = ziz_properties_add_int(props, "buffer_size", T("BufferSize", "Buffer Size"), 0, 10000000, 1);
	ziz_property_int_set_suffix(p, " Kbps");
	// Also holds the quantizer in CQP mode, where apply_rate writes it to i_qp_constant.
	ziz_properties_add_int(props, "crf", "CRF", 0, 51, 1);
	p = ziz_properties_add_int(props, "keyint_sec", T("KeyframeIntervalSec", "Keyframe Interval (seconds, 0=auto)"), 0, 20, 1);
	ziz_property_int_set_suffix(p, " s");

	p = ziz_properties_add_list(props, "preset", T("CPUPreset", "CPU Usage Preset (higher = less CPU)"), ZIZ_COMBO_TYPE_LIST,
				    ZIZ_COMBO_FORMAT_STRING);
	// The names come from libx264 itself, in an array that ends with a null pointer.
	for (const char *const *n = x264_preset_names; *n; n++)
		ziz_property_list_add_string(p, *n, *n);

	p = ziz_properties_add_list(props, "profile", T("Profile", "Profile"), ZIZ_COMBO_TYPE_LIST, ZIZ_COMBO_FORMAT_STRING);
	ziz_property_list_add_string(p, T("None", "(None)"), "");
	for (const char *n : {"baseline", "main", "high"})
		ziz_property_list_add_string(p, n, n);

	p = ziz_properties_add_list(props, "tune", T("Tune", "Tune"), ZIZ_COMBO_TYPE_LIST, ZIZ_COMBO_FORMAT_STRING);
	ziz_property_list_add_string(p, T("None", "(None)"), "");
	for (const char *const *n = x264_tune_names; *n; n++)
		ziz_property_list_add_string(p, *n, *n);

	ziz_properties_add_text(props, "x264opts", T("EncoderOptions", "x264 Options (separated by space)"), ZIZ_TEXT_DEFAULT);
	return props;
}

void x264_log(void *, int level, const char *format, va_list args)
{
	// Indexed by libx264's levels, 0 for errors to 3 for debug. Values outside are clamped below,
	// so -1 logs as an error.
	static const int levels[] = {LOG_ERROR, LOG_WARNING, LOG_INFO, LOG_DEBUG};
	char buf[1024];
	vsnprintf(buf, sizeof(buf), format, args);
	size_t n = strlen(buf);
	while (n && (buf[n - 1] == '\n' || buf[n - 1] == '\r'))
		buf[--n] = 0;
	blog(levels[level < 0 ? 0 : level > 3 ? 3 : level], "[x264] %s", buf);
}

/* Rate control and VBV from the settings (also for a live update). */
void apply_rate(x264_param_t &p, ziz_data_t *s)
{
	const std::string rc = rate_control(s);
	const int bitrate = (int)ziz_data_get_int(s, "bitrate");
	const bool use_bufsize = ziz_data_get_bool(s, "use_bufsize");
	// Without a custom buffer it equals the bitrate, which is one second of stream: 2500 Kbps
	// gives 2500 kbit.
	const int buffer_size = use_bufsize ? (int)ziz_data_get_int(s, "buffer_size") : bitrate;
	const int crf = (int)ziz_data_get_int(s, "crf");

	// Everything a mode may leave unset is cleared first, because x264_update passes a copy of the
	// running parameters: going from CBR to CRF would otherwise keep the filler and the cap.
	p.rc.b_filler = 0;
	p.i_nal_hrd = X264_NAL_HRD_NONE;
	p.rc.i_vbv_max_bitrate = 0;
	p.rc.i_vbv_buffer_size = 0;
	if (rc == "CBR") {
		p.rc.i_rc_method = X264_RC_ABR;
		p.rc.i_bitrate = bitrate;
		p.rc.i_vbv_max_bitrate = bitrate;
		p.rc.i_vbv_buffer_size = buffer_size;
		/* Filler keeps the rate constant even for a still canvas. No
		 * NAL HRD: with it libx264 keeps its first VBV for good, and a
		 * live bitrate change would never reach the stream. */
		p.rc.b_filler = 1;
	} else if (rc == "ABR") {
		p.rc.i_rc_method = X264_RC_ABR;
		p.rc.i_bitrate = bitrate;
		// Without a custom buffer ABR has no cap, and fixed_rate then refuses a live bitrate
		// change.
		if (use_bufsize) {
			p.rc.i_vbv_max_bitrate = bitrate;
			p.rc.i_vbv_buffer_size = buffer_size;
		}
	} else if (rc == "VBR") {
		// The rate factor sets the quality and the bitrate only caps it.
		p.rc.i_rc_method = X264_RC_CRF;
		p.rc.f_rf_constant = (float)crf;
		p.rc.i_vbv_max_bitrate = bitrate;
		p.rc.i_vbv_buffer_size = buffer_size;
	} else if (rc == "CRF") {
		p.rc.i_rc_method = X264_RC_CRF;
		p.rc.f_rf_constant = (float)crf;
		// A buffer of 0 means plain CRF without a cap, the same reading rate_control gives to the
		// older "cbr" settings.
		if (use_bufsize && buffer_size > 0) {
			p.rc.i_vbv_max_bitrate = bitrate;
			p.rc.i_vbv_buffer_size = buffer_size;
		}
	} else { /* CQP */
		p.rc.i_rc_method = X264_RC_CQP;
		p.rc.i_qp_constant = crf;
	}
}

/* "key=value key2=value2": unknown keys and bad values are logged (unless
 * `quiet`: already said at create) and skipped, so one typo does not stop
 * the stream. */
void apply_opts(x264_param_t &p, const char *opts, bool quiet = false)
{
	std::istringstream in(opts ? opts : "");
	std::string item;
	// Splits at white space, so a value cannot contain a space.
	while (in >> item) {
		const size_t eq = item.find('=');
		// Cuts at the first '=' only: "a=b=c" gives key "a" and value "b=c". Without '=' the whole
		// item is the key and libx264 gets a null value, which it takes as "true" for switches and
		// as a bad value for others.
		const std::string key = item.substr(0, eq);
		const std::string val = eq == std::string::npos ? "" : item.substr(eq + 1);
		if (key.empty())
			continue;
		const int r = x264_param_parse(&p, key.c_str(), eq == std::string::npos ? nullptr : val.c_str());
		// Comes after the parse, so `quiet` drops the messages and not the options.
		if (quiet)
			continue;
		if (r == X264_PARAM_BAD_NAME)
			blog(LOG_WARNING, "x264: unknown option '%s' skipped", key.c_str());
		else if (r == X264_PARAM_BAD_VALUE)
			blog(LOG_WARNING, "x264: bad value for option '%s' skipped", key.c_str());
	}
}

/* Why libx264 cannot move a running encoder from `now` to `next`, or null
 * when it can: it changes the rate factor, and bitrate and VBV where VBV is
 * on before and after; never the method, the QP or whether VBV is on. */
const char *fixed_rate(const x264_param_t &now, const x264_param_t &next)
{
	// VBV is on only when both numbers are above 0. CBR with a custom buffer of 0 has a cap of
	// 2500 but counts as off.
	const bool vbv_now = now.rc.i_vbv_max_bitrate > 0 && now.rc.i_vbv_buffer_size > 0;
	const bool vbv_next = next.rc.i_vbv_max_bitrate > 0 && next.rc.i_vbv_buffer_size > 0;
	// CBR and ABR share X264_RC_ABR and differ here by the filler flag. VBR and CRF share
	// X264_RC_CRF, so a switch between them shows up only in the VBV test below.
	if (next.rc.i_rc_method != now.rc.i_rc_method || next.rc.b_filler != now.rc.b_filler)
		return "rate_control";
	// Reported as "crf" because that setting supplies the QP in CQP mode.
	if (next.rc.i_qp_constant != now.rc.i_qp_constant)
		return "crf";
	if (vbv_next != vbv_now)
		return "use_bufsize";
	// The rate factor is left out on purpose, as it may change with or without VBV. Example: ABR
	// without a buffer going from 2500 to 4000 is refused as "bitrate", while CBR doing the same
	// passes because its VBV is on both times.
	const bool rate_changes = next.rc.i_bitrate != now.rc.i_bitrate ||
				  next.rc.i_vbv_max_bitrate != now.rc.i_vbv_max_bitrate ||
				  next.rc.i_vbv_buffer_size != now.rc.i_vbv_buffer_size;
	if (!vbv_next && rate_changes)
		return "bitrate";
	/* NAL HRD asked for in the options: libx264 then keeps its first VBV
	 * while it says it took the new one. */
	if (now.i_nal_hrd != X264_NAL_HRD_NONE && rate_changes)
		return "x264opts";
	return nullptr;
}

/* The first setting the running instance cannot take, or null. */
const char *fixed_setting(const x264_ctx &c, ziz_data_t *s, const x264_param_t &next)
{
	// These texts need their own test: x264_update builds `next` from the running parameters and
	// the old options, so a new preset or option would not show up in it and would be dropped
	// silently.
	const fixed_settings now = c.fixed, asked = fixed_of(s);
	if (asked.preset != now.preset)
		return "preset";
	if (asked.tune != now.tune)
		return "tune";
	if (asked.profile != now.profile)
		return "profile";
	if (asked.opts != now.opts)
		return "x264opts";
	if (asked.keyint_sec != now.keyint_sec)
		return "keyint_sec";
	return fixed_rate(c.params, next);
}

void x264_destroy(void *data)
{
	auto *c = static_cast<x264_ctx *>(data);
	if (!c)
		return;
	// The encoder may be null, since x264_create also comes here when opening failed. Closing
	// discards frames still delayed inside libx264.
	if (c->x)
		x264_encoder_close(c->x);
	delete c;
}

// The order of steps matters. The preset fills the whole parameter set, so it goes first; picture
// format and rate follow; the user's options then override them; the profile comes last because it
// limits whatever was chosen. Only then is the encoder opened and its headers split into extra
// data and SEI.
void *x264_create(ziz_data_t *s, ziz_encoder_t *encoder)
{
	video_scale_info vsi{};
	uint32_t fps_num = 0, fps_den = 0;
	if (!ziz_encoder_get_scale_info(encoder, &vsi) || !ziz_encoder_get_fps(encoder, &fps_num, &fps_den) ||
	    !fps_num || !fps_den)
		return nullptr;

	auto *c = new x264_ctx;
	c->encoder = encoder;
	c->fixed = fixed_of(s);
	x264_param_t &p = c->params;

	const char *preset = ziz_data_get_string(s, "preset");
	const char *tune = ziz_data_get_string(s, "tune");
	// One unknown name drops both: a valid preset with an unknown tune also ends up as veryfast
	// without a tune.
	if (x264_param_default_preset(&p, *preset ? preset : "veryfast", *tune ? tune : nullptr) < 0) {
		blog(LOG_WARNING, "x264: preset '%s' / tune '%s' not known, using veryfast", preset, tune);
		x264_param_default_preset(&p, "veryfast", nullptr);
	}

	p.i_width = (int)vsi.width;
	p.i_height = (int)vsi.height;
	p.i_fps_num = fps_num;
	p.i_fps_den = fps_den;
	// The inverse of the frame rate, so one tick is one frame: at 30000/1001 fps a tick lasts
	// 1001/30000 s.
	p.i_timebase_num = fps_den;
	p.i_timebase_den = fps_num;
	// Makes libx264's rate control go by the frame rate and not by timestamps.
	p.b_vfr_input = 0;
	// I420 is the fallback; x264_video_info asks for it in place of any format not handled here.
	p.i_csp = vsi.format == VIDEO_FORMAT_NV12 ? X264_CSP_NV12
		  : vsi.format == VIDEO_FORMAT_I444 ? X264_CSP_I444
						    : X264_CSP_I420;
	p.vui.b_fullrange = vsi.range == VIDEO_RANGE_FULL;
	const char *matrix = vsi.colorspace == VIDEO_CS_601 ? "smpte170m" : "bt709";
	x264_param_parse(&p, "colorprim", vsi.colorspace == VIDEO_CS_601 ? "smpte170m" : "bt709");
	x264_param_parse(&p, "transfer", vsi.colorspace == VIDEO_CS_601 ? "smpte170m" : "bt709");
	x264_param_parse(&p, "colormatrix", matrix);

	const long long keyint_sec = ziz_data_get_int(s, "keyint_sec");
	// Multiplies before dividing and rounds down: 2 s at 30000/1001 fps is 60000 / 1001, so 59
	// frames. With 0 the value from the preset stays.
	if (keyint_sec > 0)
		p.i_keyint_max = (int)(keyint_sec * fps_num / fps_den);
	// Keyframes do not carry SPS and PPS again, so a decoder depends on what x264_extra_data
	// returns.
	p.b_repeat_headers = 0;
	p.b_annexb = 1;
	p.pf_log = x264_log;
	p.p_log_private = nullptr;
	p.i_log_level = X264_LOG_WARNING;

	apply_rate(p, s);
	apply_opts(p, ziz_data_get_string(s, "x264opts"));

	const char *profile = ziz_data_get_string(s, "profile");
	// A refusal is not fatal. I444 input with "main", for example, logs the warning and encodes
	// without that limit.
	if (*profile && x264_param_apply_profile(&p, profile) < 0)
		blog(LOG_WARNING, "x264: profile '%s' could not be applied", profile);

	c->x = x264_encoder_open(&p);
	if (!c->x) {
		blog(LOG_ERROR, "x264: encoder could not be opened (%dx%d)", p.i_width, p.i_height);
		x264_destroy(c);
		return nullptr;
	}

	x264_nal_t *nals = nullptr;
	int count = 0;
	if (x264_encoder_headers(c->x, &nals, &count) < 0) {
		x264_destroy(c);
		return nullptr;
	}
	for (int i = 0; i < count; i++) {
		// The payloads belong to libx264 and last only until its next call, hence the copies.
		std::vector<uint8_t> &dst = nals[i].i_type == NAL_SEI ? c->sei : c->extra;
		dst.insert(dst.end(), nals[i].p_payload, nals[i].p_payload + nals[i].i_payload);
	}

	// Bitrate and crf are printed from the settings, buffer and keyint from the final parameters,
	// so a bitrate given in the options does not show here.
	blog(LOG_INFO,
	     "x264 encoder '%s': rate_control %s, bitrate %lld, buffer %d, crf %lld, keyint %d, preset %s, "
	     "profile %s, tune %s, %dx%d, fps %u/%u",
	     ziz_encoder_get_name(encoder), rate_control(s).c_str(), ziz_data_get_int(s, "bitrate"),
	     p.rc.i_vbv_buffer_size, ziz_data_get_int(s, "crf"), p.i_keyint_max, *preset ? preset : "veryfast",
	     *profile ? profile : "(none)", *tune ? tune : "(none)", p.i_width, p.i_height, fps_num, fps_den);
	return c;
}

// A null frame drains: each such call returns at most one delayed packet. True with `received`
// false means no packet this time and is no error; false means libx264 failed.
bool x264_encode(void *data, struct encoder_frame *frame, struct encoder_packet *packet, bool *received)
{
	auto *c = static_cast<x264_ctx *>(data);
	x264_picture_t pic, out;
	x264_picture_init(&pic);
	x264_picture_init(&out);
	x264_nal_t *nals = nullptr;
	int count = 0;
	int ret;

	*received = false;
	if (frame) {
		pic.img.i_csp = c->params.i_csp;
		pic.img.i_plane = c->params.i_csp == X264_CSP_NV12 ? 2 : 3;
		// Only points at the caller's planes. libx264 copies the picture during the call, so the
		// frame need not outlive it and `pic` has nothing to free.
		for (int i = 0; i < pic.img.i_plane; i++) {
			pic.img.plane[i] = frame->data[i];
			pic.img.i_stride[i] = (int)frame->linesize[i];
		}
		pic.i_pts = frame->pts;
		pic.i_type = frame->force_keyframe ? X264_TYPE_IDR : X264_TYPE_AUTO;
		ret = x264_encoder_encode(c->x, &nals, &count, &pic, &out);
	} else {
		if (!x264_encoder_delayed_frames(c->x))
			return true;
		ret = x264_encoder_encode(c->x, &nals, &count, nullptr, &out);
	}
	if (ret < 0) {
		blog(LOG_ERROR, "x264: encode failed");
		return false;
	}
	// Zero bytes is normal while libx264 holds frames back for lookahead or reordering.
	if (count <= 0 || ret == 0)
		return true;

	c->packet.clear();
	// Goes into the same buffer as the frame's own NAL units, so the first packet is one
	// contiguous block.
	if (!c->sent_sei) {
		c->packet.insert(c->packet.end(), c->sei.begin(), c->sei.end());
		c->sent_sei = true;
	}
	// The packet takes the highest reference importance among its NAL units; 0 means no other
	// frame refers to it, so it can be dropped without harming others.
	int priority = 0;
	for (int i = 0; i < count; i++) {
		c->packet.insert(c->packet.end(), nals[i].p_payload, nals[i].p_payload + nals[i].i_payload);
		if (nals[i].i_ref_idc > priority)
			priority = nals[i].i_ref_idc;
	}

	packet->data = c->packet.data();
	packet->size = c->packet.size();
	// Taken from `out`, as the picture coming out is often an earlier one than the frame just
	// passed in. With B-frames the first dts values can be negative.
	packet->pts = out.i_pts;
	packet->dts = out.i_dts;
	packet->timebase_num = (int32_t)c->params.i_fps_den;
	packet->timebase_den = (int32_t)c->params.i_fps_num;
	packet->type = ZIZ_ENCODER_VIDEO;
	packet->keyframe = out.b_keyframe != 0;
	packet->priority = priority;
	packet->drop_priority = priority;
	*received = true;
	return true;
}

/* A running stream may change its bitrate, buffer and rate factor; any
 * other change is refused whole, so that what runs is one set of settings. */
bool x264_update(void *data, ziz_data_t *settings)
{
	auto *c = static_cast<x264_ctx *>(data);
	// Works on a copy, so a refusal at any step leaves the record of the running values intact.
	// Example: CBR from 2500 to 4000 without a custom buffer moves bitrate, cap and buffer
	// together to 4000, passes fixed_setting and reaches libx264.
	x264_param_t p = c->params;
	apply_rate(p, settings);
	apply_opts(p, c->fixed.opts.c_str(), true); /* as at create: the options win */
	const char *name = ziz_encoder_get_name(c->encoder);
	if (const char *fixed = fixed_setting(*c, settings, p)) {
		blog(LOG_WARNING, "x264 encoder '%s': '%s' cannot change while it encodes; the new settings apply at its "
				  "next start",
		     name, fixed);
		return false;
	}
	if (x264_encoder_reconfig(c->x, &p) < 0) {
		blog(LOG_WARNING, "x264 encoder '%s': libx264 refused the new rate; the new settings apply at its next "
				  "start",
		     name);
		return false;
	}
	// Stored only after success; the next update is compared with these values.
	c->params = p;
	blog(LOG_INFO, "x264 encoder '%s': rate_control %s, bitrate %lld, buffer %d, crf %lld from the next frame", name,
	     rate_control(settings).c_str(), ziz_data_get_int(settings, "bitrate"), p.rc.i_vbv_buffer_size,
	     ziz_data_get_int(settings, "crf"));
	return true;
}

// Lends the bytes gathered at create, which stay unchanged until x264_destroy. False when libx264
// gave no such headers.
bool x264_extra_data(void *data, uint8_t **extra, size_t *size)
{
	auto *c = static_cast<x264_ctx *>(data);
	if (c->extra.empty())
		return false;
	*extra = c->extra.data();
	*size = c->extra.size();
	return true;
}

// The same bytes x264_encode already puts in front of the first packet; lent until x264_destroy.
bool x264_sei_data(void *data, uint8_t **sei, size_t *size)
{
	auto *c = static_cast<x264_ctx *>(data);
	if (c->sei.empty())
		return false;
	*sei = c->sei.data();
	*size = c->sei.size();
	return true;
}

/* x264 takes planar and semi-planar 8-bit YUV. */
void x264_video_info(void *, struct video_scale_info *info)
{
	if (info->format != VIDEO_FORMAT_I420 && info->format != VIDEO_FORMAT_NV12 &&
	    info->format != VIDEO_FORMAT_I444)
		info->format = VIDEO_FORMAT_I420;
}

bool x264_load(void)
{
	// Loaded before registering, so that the labels are there once the form can be asked for.
	g_text.load();
	struct ziz_encoder_info info = {};
	info.id = "ziz_x264";
	info.type = ZIZ_ENCODER_VIDEO;
	info.codec = "h264";
	info.get_name = x264_get_name;
	info.create = x264_create;
	info.destroy = x264_destroy;
	info.encode = x264_encode;
	info.get_defaults = x264_defaults;
	info.get_properties = x264_properties;
	info.update = x264_update;
	info.get_extra_data = x264_extra_data;
	info.get_sei_data = x264_sei_data;
	info.get_video_info = x264_video_info;
	ziz_register_encoder(&info);
	return true;
}

void x264_unload(void)
{
	g_text.unload();
}

const struct ziz_module_info x264_module = {
	"x264",
	"H.264 encoding through libx264",
	x264_load,
	nullptr,
	x264_unload,
};

} // namespace

// Stands outside the unnamed namespace to be visible to the linker under its plain C name. The
// returned object is static and must not be freed.
extern "C" const struct ziz_module_info *ziz_builtin_module_x264(void)
{
	return &x264_module;
}
