#pragma once

/* Every key the program writes into one source's settings, in the order of
 * the writes, with its value and the writing thread: the drawing channel as
 * the layer sees it. Recorded through the settings' change notice on the
 * writer's thread. "last_paint_done" is the layer's, not recorded. */

#include <ziz.hpp>

#include <QString>
#include <QStringList>

#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace drawing_test {

class ChannelRecord {
public:
	/* `ready`: the target takes commands ("last_paint_done" true) from the
	 * start, as the layer does; false leaves the flag as it is. */
	explicit ChannelRecord(ziz_source_t *source, bool ready = true)
		: settings(ZIZData::Adopt(ziz_source_get_settings(source)))
	{
		if (ready)
			ziz_data_set_bool(settings, "last_paint_done", true);
		ziz_data_add_change_callback(settings, Changed, this);
	}
	explicit ChannelRecord(ziz_sceneitem_t *item, bool ready = true)
		: ChannelRecord(ziz_sceneitem_get_source(item), ready)
	{
	}
	~ChannelRecord() { ziz_data_remove_change_callback(settings, Changed, this); }
	ChannelRecord(const ChannelRecord &) = delete;
	ChannelRecord &operator=(const ChannelRecord &) = delete;

	ziz_data_t *Settings() const { return settings; }
	/* Called with each write, on the writer's thread, as it happens. */
	std::function<void(const QString &write)> onWrite;
	void SetReady(bool ready) { ziz_data_set_bool(settings, "last_paint_done", ready); }

	/* "key=value", oldest first. */
	QStringList Writes() const
	{
		std::lock_guard<std::mutex> lock(mutex);
		return writes;
	}
	QStringList Keys() const
	{
		QStringList keys;
		for (const QString &w : Writes())
			keys << w.section('=', 0, 0);
		return keys;
	}
	std::vector<std::thread::id> Threads() const
	{
		std::lock_guard<std::mutex> lock(mutex);
		return threads;
	}
	int Count(const QString &write) const { return Writes().count(write); }
	bool Empty() const { return Writes().isEmpty(); }
	void Clear()
	{
		std::lock_guard<std::mutex> lock(mutex);
		writes.clear();
		threads.clear();
	}

private:
	ZIZData settings;
	mutable std::mutex mutex;
	QStringList writes;
	std::vector<std::thread::id> threads;

	static QString Value(ziz_data_t *data, const char *name)
	{
		static const char *const texts[] = {"create_shape", "direction"};
		static const char *const flags[] = {"in_move",     "erase_move", "erase_at",        "need_update",
						    "cancel_page", "clear_page", "erase_laser_pen", "reload_current_image",
						    "layer"};
		for (const char *t : texts)
			if (strcmp(name, t) == 0)
				return QString::fromUtf8(ziz_data_get_string(data, name));
		for (const char *f : flags)
			if (strcmp(name, f) == 0)
				return ziz_data_get_bool(data, name) ? "true" : "false";
		return QString::number(ziz_data_get_int(data, name));
	}

	static void Changed(void *param, ziz_data_t *data, const char *name)
	{
		if (!name || strcmp(name, "last_paint_done") == 0)
			return;
		ChannelRecord *self = static_cast<ChannelRecord *>(param);
		const QString write = QString::fromUtf8(name) + "=" + Value(data, name);
		{
			std::lock_guard<std::mutex> lock(self->mutex);
			self->writes << write;
			self->threads.push_back(std::this_thread::get_id());
		}
		if (self->onWrite)
			self->onWrite(write);
	}
};

} // namespace drawing_test
