#pragma once
/* The drawing channel's intake: commands arrive as keys written into the
 * layer's own settings object. The settings' change notice (writer's
 * thread, outside the object's lock) records each key as it is written;
 * each write of a trigger key closes a command and queues it. The render
 * tick takes the queue.
 *
 * "last_paint_done" is true while the queue has room. When the queue fills
 * while the layer is being ticked, the flag goes false until the next tick
 * drains it; while the layer is not ticked (not shown, no canvas yet) the
 * writer's thread hands the full queue to the overflow sink itself, so a
 * writer never waits on a layer nobody draws. */
#include <ziz-data.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace annotate {

enum key_bit : uint32_t {
	K_MOUSE_X = 1u << 0,
	K_MOUSE_Y = 1u << 1,
	K_PAINT_WIDTH = 1u << 2,
	K_RED = 1u << 3,
	K_GREEN = 1u << 4,
	K_BLUE = 1u << 5,
	K_CREATE_SHAPE = 1u << 6,
	K_IN_MOVE = 1u << 7,
	K_ERASE_MOVE = 1u << 8,
	K_ERASE_AT = 1u << 9,
	K_X2 = 1u << 10,
	K_Y2 = 1u << 11,
	K_X3 = 1u << 12,
	K_Y3 = 1u << 13,
	K_X4 = 1u << 14,
	K_Y4 = 1u << 15,
	K_X5 = 1u << 16,
	K_Y5 = 1u << 17,
	/* Triggers. */
	K_NEED_UPDATE = 1u << 18,
	K_CANCEL_PAGE = 1u << 19,
	K_CLEAR_PAGE = 1u << 20,
	K_ERASE_LASER = 1u << 21,
	K_DIRECTION = 1u << 22,
	K_RELOAD = 1u << 23,
};

constexpr uint32_t K_TRIGGERS = K_NEED_UPDATE | K_CANCEL_PAGE | K_CLEAR_PAGE | K_ERASE_LASER | K_DIRECTION | K_RELOAD;

/* One command: the keys written since the previous trigger, with the value
 * each had when it was written. Points are indexed 0 = mouse, 1 = x2/y2, ...,
 * 4 = x5/y5. */
struct command {
	uint32_t written = 0;
	int x[5] = {}, y[5] = {};
	int paint_width = 0;
	int red = 0, green = 0, blue = 0;
	bool in_move = false;
	std::string create_shape;
	std::string direction;

	bool has(uint32_t bits) const { return (written & bits) != 0; }
};

class channel {
public:
	using sink_fn = std::function<void(std::vector<command> &&)>;

	/* `settings` is borrowed and must outlive the channel. `overflow` is
	 * called on a writer's thread with a full queue while the layer is
	 * not ticked. */
	channel(ziz_data_t *settings, size_t capacity, sink_fn overflow);
	~channel();
	channel(const channel &) = delete;
	channel &operator=(const channel &) = delete;

	/* Render thread: the queued commands, oldest first. */
	std::vector<command> take();
	/* Render thread: the layer is (no longer) ticked. Leaving hands what
	 * is queued to the overflow sink. */
	void set_ticked(bool ticked);

private:
	static void on_change(void *param, ziz_data_t *data, const char *name);
	void record(ziz_data_t *data, const char *name);
	void reopen_flag_if_closed(bool closed);

	ziz_data_t *settings_;
	size_t capacity_;
	sink_fn overflow_;

	/* Guards everything below. Never held while the settings object is
	 * written from the render thread: a writer's notice holds the object's
	 * notice lock while it waits for this one. */
	std::mutex mutex_;
	command pending_;
	std::vector<command> queue_;
	bool ticked_ = false;
	bool flag_closed_ = false; /* "last_paint_done" was written false */
};

} // namespace annotate
