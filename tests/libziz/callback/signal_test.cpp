/* Signals, call data and procedures through the public interface. */
#include <ziz.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// "n" is set as an int, so reading it as a pointer, bool, float or string has to give the same
// empty result as a name that was never set. The 7 must not leak through as true or 7.0.
TEST(CallData, MissingOrMistypedFieldsReadAsEmpty)
{
	calldata_t cd;
	calldata_init(&cd);
	calldata_set_int(&cd, "n", 7);
	calldata_set_string(&cd, "s", "first");
	calldata_set_string(&cd, "s", calldata_string(&cd, "s")); /* replaced by its own text */
	calldata_set_string(&cd, "null", nullptr);

	EXPECT_EQ(calldata_int(&cd, "n"), 7);
	EXPECT_STREQ(calldata_string(&cd, "s"), "first");
	EXPECT_STREQ(calldata_string(&cd, "null"), "");

	/* Missing names and names of another type. */
	for (const char *name : {"missing", "n"}) {
		SCOPED_TRACE(name);
		EXPECT_EQ(calldata_ptr(&cd, name), nullptr);
		EXPECT_FALSE(calldata_bool(&cd, name));
		EXPECT_EQ(calldata_float(&cd, name), 0.0);
		EXPECT_STREQ(calldata_string(&cd, name), "");
		// The getter with an out parameter reports the miss by its return value and leaves the
		// caller's pointer alone, where calldata_string answers with empty text.
		const char *s = "untouched";
		EXPECT_FALSE(calldata_get_string(&cd, name, &s));
		EXPECT_STREQ(s, "untouched");
	}
	EXPECT_EQ(calldata_int(&cd, "missing"), 0);
	calldata_free(&cd);
}

// Passed as the callbacks' data pointer to log their calls. The mutex covers add() alone: the
// tests read calls and thread without it, so they do so after the raising thread is joined or when
// they raised the signal themselves.
struct Recorder {
	std::mutex m;
	std::vector<std::string> calls;
	std::thread::id thread;
	void add(const std::string &s)
	{
		std::lock_guard<std::mutex> l(m);
		calls.push_back(s);
	}
};

TEST(Signal, CallbackRunsOnTheRaisingThreadWithItsCallData)
{
	signal_handler_t *h = signal_handler_create();
	ASSERT_TRUE(signal_handler_add(h, "void item_add(ptr scene, ptr item)"));
	Recorder rec;
	int item = 0;
	auto cb = [](void *data, calldata_t *cd) {
		auto *r = static_cast<Recorder *>(data);
		r->thread = std::this_thread::get_id();
		r->add(calldata_ptr(cd, "item") ? "item" : "none");
	};
	signal_handler_connect(h, "item_add", cb, &rec);
	signal_handler_connect(h, "item_add", cb, &rec); /* same pair: connects once */

	// Written inside the thread and read after join(), which orders the two accesses.
	std::thread::id raiser;
	std::thread t([&] {
		raiser = std::this_thread::get_id();
		calldata_t cd;
		calldata_init(&cd);
		calldata_set_ptr(&cd, "item", &item);
		// Callbacks run before this returns, so the call data can be freed right after it.
		signal_handler_signal(h, "item_add", &cd);
		calldata_free(&cd);
	});
	t.join();

	EXPECT_EQ(rec.calls, std::vector<std::string>{"item"});
	EXPECT_EQ(rec.thread, raiser);
	signal_handler_destroy(h);
}

/* A callback that disconnects itself and a later callback during one
 * emission: the later one is not called, the others once each. */
struct Emission {
	signal_handler_t *h;
	Recorder rec;
};

void cb_first(void *data, calldata_t *)
{
	static_cast<Emission *>(data)->rec.add("first");
}
void cb_third(void *data, calldata_t *)
{
	static_cast<Emission *>(data)->rec.add("third");
}
// A named function, since it has to pass its own address to disconnect. It runs inside the
// emission, so both removals change the connections while they are being called, and removing
// itself must not wait for the running call, which would never end.
void cb_disconnector(void *data, calldata_t *)
{
	auto *e = static_cast<Emission *>(data);
	e->rec.add("disconnector");
	signal_handler_disconnect(e->h, "tick", cb_disconnector, data);
	signal_handler_disconnect(e->h, "tick", cb_third, data);
}

TEST(Signal, CallbackDisconnectsItselfAndAnotherDuringEmission)
{
	Emission e;
	e.h = signal_handler_create();
	signal_handler_add(e.h, "void tick()");
	// The order of connection matters: one callback before the disconnector has already run, one
	// after it is still due when it gets removed.
	signal_handler_connect(e.h, "tick", cb_first, &e);
	signal_handler_connect(e.h, "tick", cb_disconnector, &e);
	signal_handler_connect(e.h, "tick", cb_third, &e);

	signal_handler_signal(e.h, "tick", nullptr);
	EXPECT_EQ(e.rec.calls, (std::vector<std::string>{"first", "disconnector"}));

	// A second emission shows that both removals last beyond the one they were made in.
	e.rec.calls.clear();
	signal_handler_signal(e.h, "tick", nullptr);
	EXPECT_EQ(e.rec.calls, std::vector<std::string>{"first"});
	signal_handler_destroy(e.h);
}

TEST(Signal, HolderDisconnectsAfterTheOwnerDestroyedTheHandler)
{
	// Taken before the handler exists and compared after the last release, so a leaked handler,
	// signal or connection shows up as a difference.
	const long before = bnum_allocs();
	signal_handler_t *h = signal_handler_create();
	signal_handler_add(h, "void destroy(ptr source)");
	Recorder rec;
	auto cb = [](void *data, calldata_t *) { static_cast<Recorder *>(data)->add("called"); };

	/* The holder keeps its own reference for its later disconnect. */
	signal_handler_addref(h);
	signal_handler_connect(h, "destroy", cb, &rec);

	// The reference added above keeps h valid until the release below. The calls in between must
	// be harmless: no callback runs, and the late connect leaves no allocation behind.
	signal_handler_destroy(h); /* the owner dies */
	signal_handler_signal(h, "destroy", nullptr);
	signal_handler_connect(h, "destroy", cb, &rec);
	signal_handler_disconnect(h, "destroy", cb, &rec);
	signal_handler_release(h);

	EXPECT_TRUE(rec.calls.empty());
	EXPECT_EQ(bnum_allocs(), before);
}

TEST(Signal, DisconnectFromAnotherThreadWaitsForTheRunningCall)
{
	struct State {
		std::mutex m;
		std::condition_variable cv;
		bool entered = false;
		// Atomic because the main thread reads it without the mutex, before the join.
		std::atomic<bool> finished{false};
	} s;
	auto slow = [](void *data, calldata_t *) {
		auto *st = static_cast<State *>(data);
		{
			std::lock_guard<std::mutex> l(st->m);
			st->entered = true;
		}
		st->cv.notify_all();
		// Keeps the callback running long enough for the main thread to reach its disconnect;
		// finished is set last, so true means the call ran to its end.
		std::this_thread::sleep_for(std::chrono::milliseconds(200));
		st->finished = true;
	};

	signal_handler_t *h = signal_handler_create();
	signal_handler_add(h, "void tick()");
	signal_handler_connect(h, "tick", slow, &s);
	std::thread t([&] { signal_handler_signal(h, "tick", nullptr); });
	{
		// Without this wait the disconnect could come before the emission, and the callback would
		// never run.
		std::unique_lock<std::mutex> l(s.m);
		s.cv.wait(l, [&] { return s.entered; });
	}
	signal_handler_disconnect(h, "tick", slow, &s);
	EXPECT_TRUE(s.finished) << "disconnect returned while the callback still ran";
	t.join();
	signal_handler_destroy(h);
}

TEST(Signal, UndeclaredSignalsAndBadDeclarations)
{
	signal_handler_t *h = signal_handler_create();
	EXPECT_FALSE(signal_handler_add(h, "void missing_paren"));
	EXPECT_FALSE(signal_handler_add(h, nullptr));
	Recorder rec;
	auto cb = [](void *data, calldata_t *) { static_cast<Recorder *>(data)->add("called"); };
	signal_handler_connect(h, "never_declared", cb, &rec);
	signal_handler_signal(h, "never_declared", nullptr);
	EXPECT_TRUE(rec.calls.empty());
	signal_handler_destroy(h);
}

TEST(Proc, CallsByNameAndRefusesUnknownNames)
{
	proc_handler_t *ph = proc_handler_create();
	// Input and result travel in the same call data: 21 in "in" comes back as 42 in "out".
	auto twice = [](void *, calldata_t *cd) { calldata_set_int(cd, "out", 2 * calldata_int(cd, "in")); };
	ASSERT_TRUE(proc_handler_add(ph, "void twice(int in, out int out)", twice, nullptr));

	calldata_t cd;
	calldata_init(&cd);
	calldata_set_int(&cd, "in", 21);
	EXPECT_TRUE(proc_handler_call(ph, "twice", &cd));
	EXPECT_EQ(calldata_int(&cd, "out"), 42);
	EXPECT_FALSE(proc_handler_call(ph, "thrice", &cd));
	calldata_free(&cd);
	proc_handler_destroy(ph);
}

} // namespace
