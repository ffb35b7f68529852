// One settings object used at once by several threads, the way the GUI
// thread, a paint worker and a render tick share an annotation source's
// settings. Meant to run clean under the thread sanitizer too.
#include <gtest/gtest.h>

#include <ziz-data.h>
#include <util/bmem.h>
#include <util/config-file.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Counter {
	std::atomic<long> calls{0};
	std::atomic<bool> removed{false};
	std::atomic<long> after_remove{0};
};

void count_change(void *param, ziz_data_t *, const char *)
{
	auto *c = static_cast<Counter *>(param);
	c->calls++;
	if (c->removed)
		c->after_remove++;
}

} // namespace

TEST(ZizDataThreads, ConcurrentReadsWritesAndNotices)
{
	long before = bnum_allocs();
	ziz_data_t *d = ziz_data_create();
	ziz_data_set_string(d, "fixed", "constant");
	ziz_data_set_bool(d, "last_paint_done", true);
	Counter counter;
	ziz_data_add_change_callback(d, count_change, &counter);

	constexpr int kWriters = 3;
	constexpr int kRounds = 2000;
	std::atomic<bool> stop{false};
	std::vector<std::thread> threads;

	for (int w = 0; w < kWriters; w++) {
		threads.emplace_back([d, w] {
			const std::string own = "cmd_" + std::to_string(w);
			for (int i = 0; i < kRounds; i++) {
				ziz_data_set_int(d, "x", i);
				ziz_data_set_double(d, "scale", i * 0.5);
				ziz_data_set_bool(d, "last_paint_done", (i & 1) != 0);
				ziz_data_set_string(d, own.c_str(), std::to_string(i).c_str());
				ziz_data_t *obj = ziz_data_create();
				ziz_data_set_int(obj, "n", i);
				ziz_data_set_obj(d, "shape", obj);
				ziz_data_release(obj);
				if (i % 100 == 0)
					ziz_data_erase(d, "x");
			}
		});
	}
	// Readers: scalars and nested objects are copied out under the lock;
	// the JSON text and the item walk see consistent snapshots.
	threads.emplace_back([d, &stop] {
		while (!stop) {
			(void)ziz_data_get_int(d, "x");
			(void)ziz_data_get_double(d, "scale");
			(void)ziz_data_get_bool(d, "last_paint_done");
			EXPECT_STREQ(ziz_data_get_string(d, "fixed"), "constant");
			ziz_data_t *shape = ziz_data_get_obj(d, "shape");
			if (shape) {
				EXPECT_GE(ziz_data_get_int(shape, "n"), 0);
				ziz_data_release(shape);
			}
		}
	});
	threads.emplace_back([d, &stop] {
		while (!stop) {
			const char *json = ziz_data_get_json(d);
			ASSERT_NE(json, nullptr);
			ziz_data_t *copy = ziz_data_create_from_json(json);
			ASSERT_NE(copy, nullptr);
			ziz_data_release(copy);
			ziz_data_item_t *it = ziz_data_first(d);
			while (it) {
				EXPECT_NE(ziz_data_item_get_name(it), nullptr);
				(void)ziz_data_item_gettype(it);
				ziz_data_item_next(&it);
			}
		}
	});
	threads.emplace_back([d, &stop] {
		ziz_data_t *target = ziz_data_create();
		while (!stop)
			ziz_data_apply(target, d);
		ziz_data_release(target);
	});

	for (int w = 0; w < kWriters; w++)
		threads[w].join();
	stop = true;
	for (size_t i = kWriters; i < threads.size(); i++)
		threads[i].join();

	// One notice per user change: 5 sets per round, plus an erase every
	// 100 rounds that found "x".
	EXPECT_GE(counter.calls.load(), (long)kWriters * kRounds * 5);
	EXPECT_LE(counter.calls.load(), (long)kWriters * kRounds * 5 + kWriters * (kRounds / 100));
	for (int w = 0; w < kWriters; w++)
		EXPECT_STREQ(ziz_data_get_string(d, ("cmd_" + std::to_string(w)).c_str()),
			     std::to_string(kRounds - 1).c_str());

	// Once removal has returned, no other thread's change calls back.
	std::thread late([d] {
		for (int i = 0; i < 5000; i++)
			ziz_data_set_int(d, "late", i);
	});
	std::this_thread::yield();
	ziz_data_remove_change_callback(d, count_change, &counter);
	counter.removed = true;
	late.join();
	EXPECT_EQ(counter.after_remove.load(), 0);

	ziz_data_release(d);
	EXPECT_EQ(bnum_allocs(), before);
}

/* A merge lands whole: a copy taken while another thread merges keys that
 * belong together (a crop's edges) never holds half of one merge. Defaults
 * come along in the copy. */
TEST(ZizDataThreads, MergesLandWholeInCopies)
{
	ziz_data_t *live = ziz_data_create();
	ziz_data_set_default_bool(live, "show_cursor", true);
	std::atomic<bool> done{false};
	std::thread writer([&] {
		ziz_data_t *crop = ziz_data_create();
		for (int i = 0; i < 20000; i++) {
			ziz_data_set_int(crop, "left", i);
			ziz_data_set_int(crop, "right", i + 590);
			ziz_data_apply(live, crop);
		}
		ziz_data_release(crop);
		done = true;
	});
	long torn = 0, copies = 0;
	while (!done) {
		ziz_data_t *copy = ziz_data_copy(live);
		if (ziz_data_has_user_value(copy, "left") &&
		    ziz_data_get_int(copy, "right") != ziz_data_get_int(copy, "left") + 590)
			torn++;
		EXPECT_TRUE(ziz_data_get_bool(copy, "show_cursor"));
		EXPECT_FALSE(ziz_data_has_user_value(copy, "show_cursor"));
		ziz_data_release(copy);
		copies++;
	}
	writer.join();
	EXPECT_EQ(torn, 0) << "of " << copies << " copies";
	ziz_data_release(live);
}

TEST(ConfigFileThreads, ConcurrentSetAndGet)
{
	config_t *cfg = nullptr;
	ASSERT_EQ(config_open_string(&cfg, "[General]\nName=x\n"), CONFIG_SUCCESS);
	std::vector<std::thread> threads;
	for (int t = 0; t < 4; t++) {
		threads.emplace_back([cfg, t] {
			const std::string section = "S" + std::to_string(t);
			for (int i = 0; i < 1000; i++) {
				config_set_int(cfg, section.c_str(), "n", i);
				config_set_default_int(cfg, "Shared", "d", i);
				(void)config_get_int(cfg, "Shared", "d");
				(void)config_get_int(cfg, "S0", "n");
				(void)config_num_sections(cfg);
				(void)config_has_user_value(cfg, "General", "Name");
			}
		});
	}
	for (auto &th : threads)
		th.join();
	for (int t = 0; t < 4; t++)
		EXPECT_EQ(config_get_int(cfg, ("S" + std::to_string(t)).c_str(), "n"), 999);
	config_close(cfg);
}
