#pragma once
/* The media core shared by "vlc_source" and "ffmpeg_source": a playlist of
 * local files, played one at a time. Demuxing and decoding run on the
 * player's own thread; decoded video frames reach the source at their
 * presentation time as they are (ziz_source_output_decoded_video: the
 * engine converts them only when drawn), audio a little ahead of it with its
 * timestamps (ziz_source_output_audio), both on the os_gettime_ns clock.
 *
 * Control calls (any thread) only queue a command and return; the status
 * calls read a snapshot under a lock of their own. Events come on the
 * player's thread. */
#include <ziz-source.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct AVFrame;
struct SwrContext;

namespace media {

struct PlayerEvents {
	void *param = nullptr;
	/* After a playlist was probed: how many of its files can be played. */
	void (*playlist_ready)(void *param, size_t playable) = nullptr;
	/* Playing started or stopped (pause, end, stop). */
	void (*playing_changed)(void *param, bool playing) = nullptr;
};

struct PlayerStatus {
	bool playing = false;
	int64_t position_ms = 0; /* in the current file */
	int64_t duration_ms = 0; /* of the current file; 0 when none is open */
};

class Player {
public:
	/* `source` is borrowed and must outlive the player. */
	Player(ziz_source_t *source, const PlayerEvents &events);
	/* Stops the thread; no event comes after it returns. */
	~Player();
	Player(const Player &) = delete;
	Player &operator=(const Player &) = delete;

	/* Replaces the playlist: probes the files (unplayable ones are left
	 * out), reports the count, then plays the first entry when `start`, or
	 * waits stopped. */
	void set_playlist(const std::vector<std::string> &files, bool loop, bool shuffle, bool start);
	/* Takes effect at the next end of the list. */
	void set_loop(bool loop, bool shuffle);

	void play();          /* resumes; from a stop, restarts the list */
	void pause();
	void toggle_pause();  /* playing → paused; paused → playing; stopped or ended → restart */
	/* A fraction 0..1 of the current file's duration. */
	void seek(double fraction);
	/* The list from its first entry, playing. */
	void restart();
	/* Closes the file and clears the picture. */
	void stop();

	PlayerStatus status() const;

private:
	struct Command {
		enum Kind { SetPlaylist, SetLoop, Play, Pause, Toggle, Seek, Restart, Stop } kind = Stop;
		std::vector<std::string> files;
		bool loop = false, shuffle = false, start = false;
		double fraction = 0.0;
	};
	struct File;

	static Command make(Command::Kind kind);
	void push(Command cmd);

	void run();
	void apply(const Command &cmd);
	int64_t step();

	bool open_entry(size_t order_index);
	void close_file();
	void seek_to(int64_t target_ns);
	void start_list();
	void set_paused(bool paused);
	void set_stopped();
	bool next_entry();
	void shuffle_order();

	bool read_packet();
	void drain(bool video);
	void on_video_frame(AVFrame *frame);
	void on_audio_frame(AVFrame *frame);
	void present(int64_t now);
	void output_frame(AVFrame *frame);
	void set_clock(int64_t pts_ns);
	int64_t position_ns(int64_t now) const;
	void publish();
	void clear_queue();

	ziz_source_t *source_;
	PlayerEvents events_;

	/* Commands queued by the control calls. */
	std::mutex cmd_mutex_;
	std::condition_variable cmd_cv_;
	std::deque<Command> commands_;
	bool quit_ = false;

	/* Snapshot for status(). */
	mutable std::mutex status_mutex_;
	PlayerStatus status_;
	bool status_running_ = false; /* position advances from status_base_ */
	int64_t status_base_ = 0;

	/* Everything below belongs to the player's thread. */
	std::vector<std::string> files_;
	std::vector<size_t> order_;
	size_t current_ = 0;
	bool loop_ = false, shuffle_ = false;
	File *file_ = nullptr;

	bool paused_ = false;   /* a file is open and held */
	bool ended_ = false;    /* held at the end of the list */
	bool preroll_ = false;  /* paused after a seek: show the first frame */
	bool reported_playing_ = false;
	size_t failed_in_a_row_ = 0;

	/* Wall times are os_gettime_ns values, signed so that media times
	 * before a file's start stay representable. */
	bool clock_set_ = false;
	int64_t base_ns_ = 0;      /* wall time of media time 0 */
	int64_t clock_floor_ = 0;  /* the next file starts no earlier */
	int64_t hold_pos_ns_ = 0;  /* position while not running */
	int64_t audio_end_ns_ = 0; /* where the pushed audio ends */
	int64_t video_end_ns_ = 0; /* where the shown picture ends */

	struct Queued {
		AVFrame *frame;
		int64_t pts_ns;
		int64_t duration_ns;
	};
	std::deque<Queued> video_queue_;
	SwrContext *swr_ = nullptr;
	int swr_rate_ = 0, swr_format_ = -1, swr_channels_ = 0;
	std::vector<uint8_t> swr_buf_;

	std::thread thread_;
};

} // namespace media
