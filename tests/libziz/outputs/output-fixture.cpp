/*
 * Runs ffprobe and ffmpeg as child processes to turn a recorded file into numbers and strings a
 * test can compare, and builds and tears down the engine that makes such recordings. The file
 * checks share no state: each one launches its own commands under a time limit, parses their text
 * and reports failure through its return value. The fixture half does keep state, namely two
 * sources and two encoders. These exist only after the engine has started and its video and audio
 * have been set, and stream outputs pick up whichever encoders are current when they are created.
 */
#include "output-fixture.hpp"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>

using namespace ziz::fixtures;

namespace out_test {

// Turns a rate such as "30000/1001" into 29.97. "25" matches only one number and goes to atof,
// giving 25; "0/0" is kept from dividing by zero and also ends in atof, giving 0, which the caller
// takes as unknown.
static double parse_rate(const char *r)
{
	if (!r)
		return 0;
	int n = 0, d = 1;
	if (sscanf(r, "%d/%d", &n, &d) == 2 && d)
		return (double)n / d;
	return atof(r);
}

Probe probe(const std::string &path)
{
	// The defaults stand for failure: each early return hands back this object with ok still
	// false.
	Probe p;
	CommandResult r = runCommand({"ffprobe", "-v", "error", "-print_format", "json", "-show_format",
				      "-show_streams", path},
				     Millis(30000));
	if (!r.ok())
		return p;
	/* ffprobe writes its JSON to stdout; errors went to stderr (-v error). */
	size_t brace = r.output.find('{');
	// Parsing starts at the first brace, so any text ahead of the JSON is skipped.
	if (brace == std::string::npos)
		return p;
	ziz_data_t *root = ziz_data_create_from_json(r.output.substr(brace).c_str());
	if (!root)
		return p;
	ziz_data_t *format = ziz_data_get_obj(root, "format");
	const char *dur = ziz_data_get_string(format, "duration");
	p.duration = dur ? atof(dur) : 0;
	ziz_data_release(format);
	ziz_data_array_t *streams = ziz_data_get_array(root, "streams");
	// With several streams of one kind the counts add up, while codec, size and rate fields keep
	// the values of the last one.
	for (size_t i = 0; i < ziz_data_array_count(streams); i++) {
		ziz_data_t *s = ziz_data_array_item(streams, i);
		const char *type = ziz_data_get_string(s, "codec_type");
		const char *codec = ziz_data_get_string(s, "codec_name");
		if (type && !strcmp(type, "video")) {
			p.video_streams++;
			p.video_codec = codec ? codec : "";
			p.width = (int)ziz_data_get_int(s, "width");
			p.height = (int)ziz_data_get_int(s, "height");
			p.fps = parse_rate(ziz_data_get_string(s, "avg_frame_rate"));
			// An average of "0/0" parses to 0, and a rate such as "90000/1" is beyond the 1000
			// limit; both fall back to the stream's other rate field.
			if (p.fps <= 0 || p.fps > 1000)
				p.fps = parse_rate(ziz_data_get_string(s, "r_frame_rate"));
		} else if (type && !strcmp(type, "audio")) {
			p.audio_streams++;
			p.audio_codec = codec ? codec : "";
			const char *sr = ziz_data_get_string(s, "sample_rate");
			p.sample_rate = sr ? atoi(sr) : 0;
			p.channels = (int)ziz_data_get_int(s, "channels");
		}
		// The strings read above are copied or converted by now, so nothing in p points into the
		// item being released.
		ziz_data_release(s);
	}
	ziz_data_array_release(streams);
	ziz_data_release(root);

	// A second run reads just one packet from the start of the video, enough to learn whether the
	// first frame is a keyframe. If this run fails, first_video_key is false but ok is still set.
	CommandResult k = runCommand({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_frames",
				      "-read_intervals", "%+#1", "-show_entries", "frame=key_frame", "-of", "csv=p=0",
				      path},
				     Millis(30000));
	p.first_video_key = k.ok() && k.output.find('1') != std::string::npos &&
			    k.output.find('1') < k.output.find_first_of("\n") + 1;
	p.ok = true;
	return p;
}

// Decodes one frame to raw RGB in a temporary file and picks three bytes out of it. The offset
// assumes a picture CX pixels wide: x = 10, y = 2 gives (2 * 640 + 10) * 3 = 3870. rgb is left
// untouched when the result is false.
bool frame_pixel(const std::string &path, double seconds, int x, int y, uint8_t rgb[3])
{
	TempDir tmp("outpx");
	std::string raw = tmp.file("frame.rgb");
	char ss[32];
	snprintf(ss, sizeof(ss), "%.2f", seconds);
	CommandResult r = runCommand({"ffmpeg", "-v", "error", "-y", "-ss", ss, "-i", path, "-frames:v", "1", "-f",
				      "rawvideo", "-pix_fmt", "rgb24", raw},
				     Millis(30000));
	if (!r.ok())
		return false;
	std::string data = readFile(raw);
	size_t off = ((size_t)y * CX + (size_t)x) * 3;
	// ffmpeg can succeed without writing a frame, for example when the seek lands past the end, so
	// the size is checked before the copy.
	if (data.size() < off + 3)
		return false;
	memcpy(rgb, data.data() + off, 3);
	return true;
}

/* One line per packet of a file's first video stream, of the packet
 * fields `entries` ("pts_time", "pts_time,flags"); none when ffprobe fails. */
static std::vector<std::string> video_packet_lines(const std::string &path, const char *entries)
{
	CommandResult r = runCommand({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
				      std::string("packet=") + entries, "-of", "csv=p=0", path},
				     Millis(30000));
	std::vector<std::string> lines;
	if (!r.ok())
		return lines;
	std::istringstream in(r.output);
	std::string line;
	// Packets without a time print "N/A" first; they are dropped because atof would turn them into
	// a false 0.
	while (std::getline(in, line))
		if (!line.empty() && line.compare(0, 3, "N/A") != 0)
			lines.push_back(line);
	return lines;
}

// Keyframes at 0, 1 and 2.5 seconds give 1.5. Fewer than two keyframes, or a failed ffprobe, give
// 0, so a test for an upper bound alone would pass on an empty file.
double longest_keyframe_gap(const std::string &path)
{
	std::vector<double> keys;
	for (const std::string &line : video_packet_lines(path, "pts_time,flags")) {
		size_t comma = line.find(',');
		// The search for the K flag starts at the comma, after the time field.
		if (comma != std::string::npos && line.find('K', comma) != std::string::npos)
			keys.push_back(atof(line.c_str()));
	}
	std::sort(keys.begin(), keys.end());
	double gap = 0;
	for (size_t i = 1; i < keys.size(); i++)
		gap = std::max(gap, keys[i] - keys[i - 1]);
	return gap;
}

// Takes the smallest and largest time, not the first and last line, since packets come in decode
// order and B-frames make their pts jump back. The last frame's own length is not included: 20
// frames at 20 fps from 0 span 0.95, not 1.
double video_span(const std::string &path)
{
	double first = -1, last = 0;
	for (const std::string &line : video_packet_lines(path, "pts_time")) {
		double t = atof(line.c_str());
		if (first < 0 || t < first)
			first = t;
		if (t > last)
			last = t;
	}
	return first < 0 ? 0 : last - first;
}

/* The first packet of a stream whose dts is not above the one before, as
 * "stream 1: dts 433 after 433"; empty when every stream's dts rises. */
static std::string dts_fault(const std::string &path)
{
	CommandResult r = runCommand({"ffprobe", "-v", "error", "-show_entries", "packet=stream_index,dts", "-of",
				      "csv=p=0", path},
				     Millis(60000));
	if (!r.ok())
		return "ffprobe failed (" + std::to_string(r.exitCode) + "): " + r.output;
	// Packets of different streams are interleaved, so each stream index has its own previous dts.
	// An equal dts counts as a fault too.
	std::map<int, long long> last;
	size_t pos = 0;
	while (pos < r.output.size()) {
		size_t nl = r.output.find('\n', pos);
		std::string line = r.output.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
		int stream = -1;
		long long dts = 0;
		// A line whose dts is "N/A" fails to match both numbers and is passed over, leaving the
		// stream's previous value in place.
		if (sscanf(line.c_str(), "%d,%lld", &stream, &dts) == 2) {
			auto it = last.find(stream);
			if (it != last.end() && dts <= it->second)
				return "stream " + std::to_string(stream) + ": dts " + std::to_string(dts) + " after " +
				       std::to_string(it->second);
			last[stream] = dts;
		}
		if (nl == std::string::npos)
			break;
		pos = nl + 1;
	}
	return "";
}

// The dts check runs first and its finding is returned alone; the full decode starts only when
// every stream passes. A failed command also yields text, so an empty result means both runs
// succeeded.
std::string decode_errors(const std::string &path)
{
	std::string dts = dts_fault(path);
	if (!dts.empty())
		return dts;
	/* The file's own times (-copyts): re-based on its earliest stream, the
	 * tool's null output may round two frames into one tick of its own
	 * frame rate ("non monotonically increasing dts to muxer") whenever
	 * the streams start about half a frame apart, with nothing wrong in
	 * the file. */
	CommandResult r =
		runCommand({"ffmpeg", "-v", "error", "-copyts", "-i", path, "-f", "null", "-"}, Millis(60000));
	if (!r.ok())
		return "ffmpeg failed (" + std::to_string(r.exitCode) + "): " + r.output;
	size_t text = r.output.find_first_not_of(" \r\n");
	return text == std::string::npos ? std::string() : r.output;
}

/* The lines of a csv listing, split at commas. */
static std::vector<std::vector<std::string>> csv_rows(const std::string &text)
{
	std::vector<std::vector<std::string>> rows;
	size_t pos = 0;
	while (pos < text.size()) {
		size_t nl = text.find('\n', pos);
		std::string line = text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
		pos = nl == std::string::npos ? text.size() : nl + 1;
		std::vector<std::string> row;
		size_t start = 0;
		// The <= keeps a trailing empty field: "7,8," ends with start equal to the size and still
		// adds a third, empty field.
		while (start <= line.size()) {
			size_t comma = line.find(',', start);
			row.push_back(line.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
			if (comma == std::string::npos)
				break;
			start = comma + 1;
		}
		if (!line.empty())
			rows.push_back(row);
	}
	return rows;
}

// Both listings must succeed, otherwise the defaults come back with the rising flags false. After
// success the flags start true and stay so with no rows at all, so check the frame count along
// with them.
VideoOrder video_order(const std::string &path)
{
	VideoOrder v;
	CommandResult frames = runCommand({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_frames",
					   "-show_entries", "frame=best_effort_timestamp,pict_type", "-of", "csv=p=0",
					   path},
					  Millis(60000));
	CommandResult packets = runCommand({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_packets",
					    "-show_entries", "packet=pts,dts", "-of", "csv=p=0", path},
					   Millis(60000));
	if (!frames.ok() || !packets.ok())
		return v;
	long long last = LLONG_MIN;
	v.frames_rising = true;
	for (const auto &row : csv_rows(frames.output)) {
		std::string type, time;
		/* A picture type, a time, and maybe side data in further fields. */
		for (const std::string &f : row) {
			// Fields are told apart by shape, not position: a single letter is the type, and
			// digits with an optional minus are the time.
			if (f.size() == 1 && isalpha((unsigned char)f[0]))
				type = f;
			else if (!f.empty() && f.find_first_not_of("-0123456789") == std::string::npos)
				time = f;
		}
		if (type.empty() || time.empty())
			continue;
		long long t = atoll(time.c_str());
		v.frames++;
		v.b_frames += type == "B";
		v.frames_rising = v.frames_rising && t > last;
		last = t;
	}
	last = LLONG_MIN;
	v.dts_rising = true;
	for (const auto &row : csv_rows(packets.output)) {
		if (row.size() < 2 || row[0] == "N/A" || row[1] == "N/A")
			continue;
		long long pts = atoll(row[0].c_str()), dts = atoll(row[1].c_str());
		// Without B-frames pts equals dts and nothing is counted; a packet with pts 3 and dts 1
		// adds one.
		v.reordered_packets += pts != dts;
		v.dts_rising = v.dts_rising && dts > last;
		last = dts;
	}
	return v;
}

// Recounts the whole log on every poll, so `streams` is the total since the log began, not the
// number of new departures.
bool wait_streams_ended(const NginxRtmp &ngx, int streams, int timeout_ms)
{
	return waitFor(
		[&] {
			std::string log = ngx.errorLog();
			int n = 0;
			for (size_t p = log.find("deleteStream"); p != std::string::npos; p = log.find("deleteStream", p + 1))
				n++;
			return n >= streams;
		},
		Millis(timeout_ms));
}

// The order matters: modules supply the encoder types, and the encoders attach to the video and
// audio that the two resets set up.
void OutputEngine::SetUp()
{
	ASSERT_TRUE(ziz_startup("en-US", nullptr, nullptr));
	ziz_load_all_modules();
	ziz_post_load_modules();
	register_test_sources();

	ziz_video_info ovi = av_test::canvas_video_info(CX, CY, FPS);
	ASSERT_EQ(ziz_reset_video(&ovi), ZIZ_VIDEO_SUCCESS);
	ziz_audio_info oai{RATE, SPEAKERS_STEREO};
	ASSERT_TRUE(ziz_reset_audio(&oai));

	av_test::show_av_sources("out_test_pattern", "out_test_tone", &pattern_, &tone_);
	ASSERT_TRUE(pattern_ && tone_);
	venc_ = make_video_encoder();
	aenc_ = make_audio_encoder();
	ASSERT_TRUE(venc_ && aenc_);
}

// Encoders and sources are let go before the engine they belong to shuts down.
void OutputEngine::TearDown()
{
	ziz_encoder_release(venc_);
	ziz_encoder_release(aenc_);
	av_test::hide_av_sources(pattern_, tone_);
	ziz_shutdown();
}

ziz_encoder_t *OutputEngine::make_video_encoder(int bitrate, const char *preset)
{
	ziz_data_t *s = ziz_data_create();
	ziz_data_set_string(s, "rate_control", "CBR");
	ziz_data_set_int(s, "bitrate", bitrate);
	ziz_data_set_int(s, "keyint_sec", 1);
	if (preset)
		ziz_data_set_string(s, "preset", preset);
	ziz_encoder_t *e = ziz_video_encoder_create("ziz_x264", "h264", s, nullptr);
	ziz_data_release(s);
	ziz_encoder_set_video(e, ziz_get_video());
	return e;
}

ziz_encoder_t *OutputEngine::make_audio_encoder(size_t mixer, const char *name)
{
	ziz_data_t *s = ziz_data_create();
	ziz_data_set_int(s, "bitrate", 128);
	ziz_encoder_t *e = ziz_audio_encoder_create("ffmpeg_aac", name, s, mixer, nullptr);
	ziz_data_release(s);
	ziz_encoder_set_audio(e, ziz_get_audio());
	return e;
}

ziz_service_t *OutputEngine::custom_service(const std::string &server, const std::string &key, const char *user,
					    const char *password)
{
	ziz_data_t *s = ziz_data_create();
	ziz_data_set_string(s, "server", server.c_str());
	ziz_data_set_string(s, "key", key.c_str());
	if (user) {
		ziz_data_set_bool(s, "use_auth", true);
		ziz_data_set_string(s, "username", user);
		ziz_data_set_string(s, "password", password ? password : "");
	}
	ziz_service_t *svc = ziz_service_create("rtmp_custom", "test_service", s, nullptr);
	ziz_data_release(s);
	return svc;
}

// Call this before stream_output, which hands over the encoder held at that moment; an output made
// earlier is not switched to the new one.
void OutputEngine::use_video_preset(const char *preset)
{
	ziz_encoder_release(venc_);
	venc_ = make_video_encoder(800, strcmp(preset, "default") ? preset : nullptr);
	ASSERT_TRUE(venc_);
}

// The caller receives the output and has to release it; the encoders stay with the fixture, which
// releases them in TearDown.
ziz_output_t *OutputEngine::stream_output(ziz_service_t *service)
{
	ziz_output_t *o = ziz_output_create("rtmp_output", "test_stream", nullptr, nullptr);
	ziz_output_set_video_encoder(o, venc_);
	ziz_output_set_audio_encoder(o, aenc_, 0);
	ziz_output_set_service(o, service);
	return o;
}

} // namespace out_test
