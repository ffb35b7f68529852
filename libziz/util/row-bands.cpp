/*
 * Splits a range of rows into bands that the caller and a fixed set of helper threads draw from
 * one shared atomic counter. The caller publishes the job under m_, raises generation_ to wake the
 * helpers, works on bands itself, then waits until every band is accounted for and no helper is
 * still inside the job. run_mutex_ keeps a second caller out until then.
 */
#include "row-bands.hpp"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

class pool {
public:
	static pool &get()
	{
		static pool p;
		return p;
	}

	void run(int y0, int y1, const std::function<void(int, int)> &rows)
	{
		int n = y1 - y0;
		size_t helpers = workers_.size();
		if (helpers == 0 || n < 32) {
			rows(y0, y1);
			return;
		}
		std::lock_guard<std::mutex> one_at_a_time(run_mutex_);
		std::unique_lock<std::mutex> lock(m_);
		/* No helper is still inside an earlier job. */
		done_.wait(lock, [&] { return busy_ == 0; });
		job_rows_ = &rows;
		job_y0_ = y0;
		job_n_ = n;
		// Makes two bands per thread so faster threads can take more. With 3 helpers, 100 rows
		// give min(4, 6) * 2 = 8 bands, and 32 rows give 4 bands of 8.
		job_bands_ = (int)std::min<size_t>(helpers + 1, (size_t)n / 16) * 2;
		next_band_ = 0;
		remaining_ = job_bands_;
		generation_++;
		lock.unlock();
		start_.notify_all();

		int done = work();
		lock.lock();
		remaining_ -= done;
		// Waiting for busy_ as well keeps the caller's function alive until no helper can read it.
		done_.wait(lock, [&] { return remaining_ == 0 && busy_ == 0; });
		job_rows_ = nullptr;
	}

private:
	pool()
	{
		unsigned cores = std::thread::hardware_concurrency();
		unsigned helpers = cores > 1 ? std::min(cores - 1, 5u) : 0u;
		for (unsigned i = 0; i < helpers; i++)
			workers_.emplace_back([this] { loop(); });
	}
	~pool()
	{
		{
			std::lock_guard<std::mutex> lock(m_);
			stop_ = true;
		}
		start_.notify_all();
		for (std::thread &t : workers_)
			t.join();
	}

	/* Takes bands until none is left; returns how many it did. */
	int work()
	{
		int done = 0;
		for (;;) {
			int b = next_band_.fetch_add(1);
			if (b >= job_bands_)
				return done;
			int a = job_y0_ + (int)((int64_t)job_n_ * b / job_bands_);
			// The end of band b is the start of band b + 1, so no row is skipped or repeated: 100
			// rows in 8 bands begin 0..12, 12..25. The 64-bit product cannot overflow.
			int e = job_y0_ + (int)((int64_t)job_n_ * (b + 1) / job_bands_);
			(*job_rows_)(a, e);
			done++;
		}
	}

	void loop()
	{
		pthread_setname_np(pthread_self(), "ziz-rows");
		uint64_t seen = 0;
		std::unique_lock<std::mutex> lock(m_);
		for (;;) {
			start_.wait(lock, [&] { return stop_ || generation_ != seen; });
			if (stop_)
				return;
			seen = generation_;
			// A helper that wakes after the job has ended finds next_band_ past job_bands_ and
			// leaves without touching job_rows_.
			busy_++;
			lock.unlock();
			int done = work();
			lock.lock();
			busy_--;
			remaining_ -= done;
			done_.notify_all();
		}
	}

	std::mutex run_mutex_;
	std::mutex m_;
	std::condition_variable start_, done_;
	std::vector<std::thread> workers_;
	/* Under m_. */
	bool stop_ = false;
	uint64_t generation_ = 0;
	int remaining_ = 0;
	int busy_ = 0;
	/* The job: written under m_ while no helper is busy, read by helpers
	 * after they took m_. */
	const std::function<void(int, int)> *job_rows_ = nullptr;
	int job_y0_ = 0, job_n_ = 0, job_bands_ = 0;
	std::atomic<int> next_band_{0};
};

} // namespace

void row_bands::run(int y0, int y1, const std::function<void(int, int)> &rows)
{
	pool::get().run(y0, y1, rows);
}
