#include "page-loader.hpp"

#include <graphics/graphics.h>

#include <sys/stat.h>

namespace annotate {

page_loader::page_loader() : thread_([this] { run(); }) {}

page_loader::~page_loader()
{
	{
		std::lock_guard<std::mutex> lock(mutex_);
		stop_ = true;
	}
	wake_.notify_all();
	thread_.join();
	/* Nothing draws these: they never reached the layer. */
	for (result &r : done_)
		gs_texture_destroy(r.texture);
}

void page_loader::request(size_t page, const std::string &path)
{
	{
		std::lock_guard<std::mutex> lock(mutex_);
		todo_.emplace_back(page, path);
	}
	wake_.notify_one();
}

std::vector<page_loader::result> page_loader::collect()
{
	std::vector<result> out;
	std::lock_guard<std::mutex> lock(mutex_);
	out.swap(done_);
	return out;
}

void page_loader::run()
{
	for (;;) {
		std::pair<size_t, std::string> job;
		{
			std::unique_lock<std::mutex> lock(mutex_);
			wake_.wait(lock, [this] { return stop_ || !todo_.empty(); });
			if (stop_)
				return;
			job = std::move(todo_.front());
			todo_.pop_front();
		}
		/* A page not downloaded yet is the usual case: no decoder noise.
		 * Page files appear whole (renamed into place), so one that is
		 * there is read. */
		struct stat st;
		gs_texture *tex = nullptr;
		const bool missing = job.second.empty() || stat(job.second.c_str(), &st) != 0;
		if (!missing && S_ISREG(st.st_mode) && st.st_size > 0)
			tex = gs_texture_create_from_file(job.second.c_str());
		std::lock_guard<std::mutex> lock(mutex_);
		done_.push_back(result{job.first, std::move(job.second), tex, missing});
	}
}

} // namespace annotate
