#pragma once
/* Decodes slide pages on a thread of its own, so a turn or a reload never
 * stalls the render thread. Requests are served in order; results wait
 * until the render tick collects them. A failed read gives a result with
 * no texture and is never remembered: the next request reads the file
 * again. A file that is not there yet is the usual case of a page still
 * downloading (its download asks for the reload): no failure. */
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct gs_texture;

namespace annotate {

class page_loader {
public:
	struct result {
		size_t page;
		std::string path;
		gs_texture *texture; /* new texture, or NULL when the file was unreadable or missing */
		bool missing;        /* no file at the path (yet) */
	};

	page_loader();
	/* Joins the thread; textures of uncollected results are destroyed. */
	~page_loader();
	page_loader(const page_loader &) = delete;
	page_loader &operator=(const page_loader &) = delete;

	/* Any thread. */
	void request(size_t page, const std::string &path);
	/* Render thread: finished results, oldest first; the caller owns
	 * their textures. */
	std::vector<result> collect();

private:
	void run();

	std::mutex mutex_;
	std::condition_variable wake_;
	std::deque<std::pair<size_t, std::string>> todo_;
	std::vector<result> done_;
	bool stop_ = false;
	std::thread thread_;
};

} // namespace annotate
