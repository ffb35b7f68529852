#include "channel.hpp"

#include <cstring>

namespace annotate {

namespace {

const char *const FLAG = "last_paint_done";

/* Coordinate keys: point 0 is the pointer, 1..4 are x2/y2 .. x5/y5. */
const struct {
	const char *name;
	uint32_t bit;
	int point;
	bool is_y;
} POINT_KEYS[] = {
	{"mouse_x", K_MOUSE_X, 0, false}, {"mouse_y", K_MOUSE_Y, 0, true}, {"x2", K_X2, 1, false},
	{"y2", K_Y2, 1, true},            {"x3", K_X3, 2, false},          {"y3", K_Y3, 2, true},
	{"x4", K_X4, 3, false},           {"y4", K_Y4, 3, true},           {"x5", K_X5, 4, false},
	{"y5", K_Y5, 4, true},
};

const struct {
	const char *name;
	uint32_t bit;
	int command::*field;
} VALUE_KEYS[] = {
	{"paint_width", K_PAINT_WIDTH, &command::paint_width},
	{"red", K_RED, &command::red},
	{"green", K_GREEN, &command::green},
	{"blue", K_BLUE, &command::blue},
};

/* Flags that only count when written true. */
const struct {
	const char *name;
	uint32_t bit;
} FLAG_KEYS[] = {
	{"erase_move", K_ERASE_MOVE},   {"erase_at", K_ERASE_AT},     {"need_update", K_NEED_UPDATE},
	{"cancel_page", K_CANCEL_PAGE}, {"clear_page", K_CLEAR_PAGE}, {"erase_laser_pen", K_ERASE_LASER},
	{"reload_current_image", K_RELOAD},
};

int clamp_int(long long v, long long lim)
{
	return (int)(v < -lim ? -lim : v > lim ? lim : v);
}

/* Reads the key just written into a command holding only that key; false
 * for keys that are not part of a command (or a flag written false). */
bool read_key(ziz_data_t *data, const char *name, command &out)
{
	for (const auto &k : POINT_KEYS) {
		if (strcmp(name, k.name) == 0) {
			/* Far outside any canvas, far from overflowing either. */
			int v = clamp_int(ziz_data_get_int(data, name), 1 << 24);
			(k.is_y ? out.y : out.x)[k.point] = v;
			out.written = k.bit;
			return true;
		}
	}
	for (const auto &k : VALUE_KEYS) {
		if (strcmp(name, k.name) == 0) {
			out.*k.field = clamp_int(ziz_data_get_int(data, name), 100000);
			out.written = k.bit;
			return true;
		}
	}
	for (const auto &k : FLAG_KEYS) {
		if (strcmp(name, k.name) == 0) {
			if (!ziz_data_get_bool(data, name))
				return false;
			out.written = k.bit;
			return true;
		}
	}
	if (strcmp(name, "create_shape") == 0) {
		out.create_shape = ziz_data_get_string(data, name);
		out.written = K_CREATE_SHAPE;
	} else if (strcmp(name, "direction") == 0) {
		out.direction = ziz_data_get_string(data, name);
		out.written = K_DIRECTION;
	} else if (strcmp(name, "in_move") == 0) {
		out.in_move = ziz_data_get_bool(data, name);
		out.written = K_IN_MOVE;
	} else {
		return false; /* "files", "layer" and anything else */
	}
	return true;
}

/* Copies the one key of `key` into `into`; a later write of a key wins. */
void merge(command &into, command &key)
{
	uint32_t bit = key.written;
	into.written |= bit;
	for (const auto &k : POINT_KEYS)
		if (k.bit == bit)
			(k.is_y ? into.y : into.x)[k.point] = (k.is_y ? key.y : key.x)[k.point];
	for (const auto &k : VALUE_KEYS)
		if (k.bit == bit)
			into.*k.field = key.*k.field;
	if (bit == K_CREATE_SHAPE)
		into.create_shape = std::move(key.create_shape);
	else if (bit == K_DIRECTION)
		into.direction = std::move(key.direction);
	else if (bit == K_IN_MOVE)
		into.in_move = key.in_move;
}

} // namespace

channel::channel(ziz_data_t *settings, size_t capacity, sink_fn overflow)
	: settings_(settings), capacity_(capacity), overflow_(std::move(overflow))
{
	ziz_data_set_bool(settings_, FLAG, true);
	ziz_data_add_change_callback(settings_, &channel::on_change, this);
}

channel::~channel()
{
	/* Returns only once no notice runs any more. */
	ziz_data_remove_change_callback(settings_, &channel::on_change, this);
}

void channel::on_change(void *param, ziz_data_t *data, const char *name)
{
	static_cast<channel *>(param)->record(data, name);
}

void channel::record(ziz_data_t *data, const char *name)
{
	/* Our own flag writes come back here (also from inside this notice). */
	if (!name || strcmp(name, FLAG) == 0)
		return;

	command key;
	if (!read_key(data, name, key))
		return;
	uint32_t bit = key.written;

	std::vector<command> overflow;
	{
		std::lock_guard<std::mutex> lock(mutex_);
		command &p = pending_;
		merge(p, key);

		if (!(bit & K_TRIGGERS))
			return;
		/* Undo and clear write "need_update" first: alone it is nothing. */
		if (p.written == K_NEED_UPDATE) {
			p = command();
			return;
		}
		queue_.push_back(std::move(p));
		p = command();
		if (queue_.size() < capacity_)
			return;
		if (ticked_) {
			/* Written under our lock so the tick's reopening cannot be
			 * overtaken; the notice lock is ours already (recursive). */
			if (!flag_closed_) {
				flag_closed_ = true;
				ziz_data_set_bool(settings_, FLAG, false);
			}
			return;
		}
		overflow.swap(queue_);
	}
	if (overflow_)
		overflow_(std::move(overflow));
}

void channel::reopen_flag_if_closed(bool closed)
{
	if (closed)
		ziz_data_set_bool(settings_, FLAG, true);
}

std::vector<command> channel::take()
{
	std::vector<command> out;
	bool closed;
	{
		std::lock_guard<std::mutex> lock(mutex_);
		out.swap(queue_);
		closed = flag_closed_;
		flag_closed_ = false;
	}
	reopen_flag_if_closed(closed);
	return out;
}

void channel::set_ticked(bool ticked)
{
	std::vector<command> left;
	bool closed = false;
	{
		std::lock_guard<std::mutex> lock(mutex_);
		ticked_ = ticked;
		if (!ticked) {
			left.swap(queue_);
			closed = flag_closed_;
			flag_closed_ = false;
		}
	}
	if (!left.empty() && overflow_)
		overflow_(std::move(left));
	reopen_flag_if_closed(closed);
}

} // namespace annotate
