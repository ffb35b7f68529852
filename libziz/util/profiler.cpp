/*
 * Measures how long named, nested scopes take and reports the totals. Opening a scope finds or
 * adds a node in a shared tree, below the innermost scope open on that thread, and pushes it on
 * the thread's stack; closing pops it and adds the elapsed time to the node. The tree and the
 * settings are guarded by one lock, while each thread has its own stack. Reports work on a
 * snapshot, a deep copy taken under the lock, so logging and file output do not hold up recording.
 * Freeing the data raises a generation number, which makes each thread discard its stale stack
 * before using it again.
 */
#include "profiler.h"
#include "platform.h"
#include "base.h"

#include <zlib.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

// Callers keep raw pointers into these strings, and a short string may store its text inside the
// object itself, so moving an element would break them.
struct profiler_name_store {
	std::mutex mutex;
	std::deque<std::string> names; // a deque never moves its elements
};

namespace {

// The minimums start at the largest value so that the first sample replaces them; readers must
// check calls or intervals before showing one. A last_start of 0 means the root has not been
// started yet.
struct Node {
	const char *name;
	uint64_t calls = 0, total = 0, min = UINT64_MAX, max = 0;
	// Roots only: intervals between the starts of consecutive calls.
	uint64_t last_start = 0;
	uint64_t intervals = 0, interval_total = 0, interval_min = UINT64_MAX, interval_max = 0;
	// Thread stacks hold plain Node pointers, so nodes are allocated one by one and stay put when
	// this vector grows.
	std::vector<std::unique_ptr<Node>> children;

	explicit Node(const char *n) : name(n) {}
};

struct Open {
	Node *node;
	uint64_t start;
};

// One lock guards the tree; scopes are short and the profiler is coarse, so
// contention is not a concern.
std::mutex g_mutex;
bool g_enabled = false;
std::vector<std::unique_ptr<Node>> g_roots;
std::unordered_map<std::string, uint64_t> g_expected;
// Raised by profiler_free so that scopes a thread opened before are dropped.
uint64_t g_generation = 1;

// Generation 0 differs from the initial g_generation of 1, so a thread's first use always
// synchronizes.
struct ThreadState {
	uint64_t generation = 0;
	std::vector<Open> stack;
};
thread_local ThreadState t_state;

// Call with g_mutex held. The pointer test settles the common case cheaply; strcmp catches equal
// text at another address. A new node keeps the caller's pointer, not a copy.
Node *child_named(std::vector<std::unique_ptr<Node>> &list, const char *name)
{
	for (auto &n : list) {
		if (n->name == name || strcmp(n->name, name) == 0)
			return n.get();
	}
	list.push_back(std::make_unique<Node>(name));
	return list.back().get();
}

// Call with g_mutex held and before touching the stack: after profiler_free its entries point to
// deleted nodes.
void sync_thread_state()
{
	if (t_state.generation != g_generation) {
		t_state.stack.clear();
		t_state.generation = g_generation;
	}
}

} // namespace

// The name is copied here, so a snapshot stays usable after the tree and the name store are gone.
struct profiler_snapshot_entry {
	std::string name;
	uint64_t calls, total, min, max;
	uint64_t expected;
	uint64_t intervals, interval_total, interval_min, interval_max;
	std::vector<profiler_snapshot_entry> children;
};

struct profiler_snapshot {
	std::vector<profiler_snapshot_entry> roots;
};

namespace {

// Expected intervals apply to roots, so children are copied with 0.
profiler_snapshot_entry copy_node(const Node &n, uint64_t expected)
{
	profiler_snapshot_entry e{n.name,        n.calls,          n.total,        n.min,
				  n.max,         expected,         n.intervals,    n.interval_total,
				  n.interval_min, n.interval_max, {}};
	for (const auto &c : n.children)
		e.children.push_back(copy_node(*c, 0));
	return e;
}

size_t count_entries(const std::vector<profiler_snapshot_entry> &list)
{
	size_t n = list.size();
	for (const auto &e : list)
		n += count_entries(e.children);
	return n;
}

double ms(uint64_t ns)
{
	return (double)ns / 1e6;
}

void print_entry(const profiler_snapshot_entry &e, int depth, uint64_t parent_total)
{
	std::string line(depth * 2, ' ');
	if (depth)
		line += "- ";
	char buf[512];
	// A scope that was opened but not yet closed has a node with no calls; this avoids dividing by
	// zero, and the test below hides the unset minimum.
	uint64_t avg = e.calls ? e.total / e.calls : 0;
	snprintf(buf, sizeof(buf), ": avg %.3f ms, min %.3f ms, max %.3f ms, %" PRIu64 " calls", ms(avg),
		 ms(e.calls ? e.min : 0), ms(e.max), e.calls);
	// Added outside the fixed buffer, so a long name is not cut.
	line += e.name;
	line += buf;
	// Roots pass 0 here, and a parent that has not finished a call also has a total of 0; both
	// omit the share. A child with 2 ms of its parent's 8 ms shows 25.0%.
	if (depth && parent_total) {
		snprintf(buf, sizeof(buf), ", %.1f%% of parent", 100.0 * (double)e.total / (double)parent_total);
		line += buf;
	}
	blog(LOG_INFO, "%s", line.c_str());
	for (const auto &c : e.children)
		print_entry(c, depth + 1, e.total);
}

std::string csv_quote(const std::string &s)
{
	std::string out = "\"";
	for (char c : s) {
		// CSV writes a quote inside a quoted field twice: a"b becomes "a""b".
		if (c == '"')
			out += '"';
		out += c;
	}
	return out + "\"";
}

void csv_rows(const std::vector<profiler_snapshot_entry> &list, uint64_t parent, int depth, uint64_t &next_id,
	      std::string &out)
{
	for (const auto &e : list) {
		// The counter is shared through the recursion, so a row is numbered before its children,
		// and their parent column refers to a line already written.
		uint64_t id = next_id++;
		char buf[512];
		// The order of these values must match the header in profiler_snapshot_dump_csv_gz.
		snprintf(buf, sizeof(buf),
			 ",%d,%" PRIu64 ",%" PRIu64 ",%" PRIu64 ",%" PRIu64 ",%" PRIu64 ",%" PRIu64 ",%" PRIu64 "\n",
			 depth, e.calls, e.total, e.calls ? e.min : 0, e.max, e.calls ? e.total / e.calls : 0,
			 e.expected, e.intervals ? e.interval_total / e.intervals : 0);
		out += std::to_string(id) + "," + std::to_string(parent) + "," + csv_quote(e.name) + buf;
		csv_rows(e.children, id, depth + 1, next_id, out);
	}
}

} // namespace

extern "C" {

void profiler_start(void)
{
	std::lock_guard<std::mutex> lock(g_mutex);
	g_enabled = true;
}

void profiler_stop(void)
{
	std::lock_guard<std::mutex> lock(g_mutex);
	g_enabled = false;
}

void profiler_free(void)
{
	std::lock_guard<std::mutex> lock(g_mutex);
	g_enabled = false;
	g_roots.clear();
	g_expected.clear();
	// Raised under the same lock that clears the tree, so no thread can see the new tree with its
	// old stack still accepted.
	g_generation++;
}

profiler_name_store_t *profiler_name_store_create(void)
{
	return new profiler_name_store;
}

void profiler_name_store_free(profiler_name_store_t *store)
{
	delete store;
}

const char *profile_store_name(profiler_name_store_t *store, const char *format, ...)
{
	if (!store || !format)
		return nullptr;
	va_list args, copy;
	va_start(args, format);
	// The measuring pass uses up its argument list, so the writing pass needs another. A
	// formatting error gives an empty name.
	va_copy(copy, args);
	int n = vsnprintf(nullptr, 0, format, copy);
	va_end(copy);
	std::string name(n > 0 ? (size_t)n : 0, '\0');
	if (n > 0)
		vsnprintf(&name[0], (size_t)n + 1, format, args);
	va_end(args);

	std::lock_guard<std::mutex> lock(store->mutex);
	store->names.push_back(std::move(name));
	return store->names.back().c_str();
}

void profile_register_root(const char *name, uint64_t expected_time_between_calls_ns)
{
	if (!name)
		return;
	std::lock_guard<std::mutex> lock(g_mutex);
	g_expected[name] = expected_time_between_calls_ns;
}

void profile_start(const char *name)
{
	if (!name)
		return;
	// Read before taking the lock, so a wait for the lock here counts towards the scope.
	uint64_t now = os_gettime_ns();
	std::lock_guard<std::mutex> lock(g_mutex);
	if (!g_enabled)
		return;
	sync_thread_state();

	auto &stack = t_state.stack;
	// The same name under two different parents gets two nodes.
	Node *node = stack.empty() ? child_named(g_roots, name) : child_named(stack.back().node->children, name);
	if (stack.empty()) {
		// The first start only sets the reference point: starts at 100, 116 and 133 give two
		// intervals, 16 and 17.
		if (node->last_start) {
			uint64_t d = now - node->last_start;
			node->intervals++;
			node->interval_total += d;
			node->interval_min = std::min(node->interval_min, d);
			node->interval_max = std::max(node->interval_max, d);
		}
		node->last_start = now;
	}
	stack.push_back({node, now});
}

void profile_end(const char *name)
{
	if (!name)
		return;
	// Read before the lock, so waiting to record the end is not charged to the scope.
	uint64_t now = os_gettime_ns();
	std::lock_guard<std::mutex> lock(g_mutex);
	sync_thread_state();

	auto &stack = t_state.stack;
	// The search runs from the innermost scope outwards. With A, B and C open, ending B stops at i
	// = 2; C and B are then popped with the same end time, and A stays open.
	size_t i = stack.size();
	while (i > 0) {
		const char *open = stack[i - 1].node->name;
		if (open == name || strcmp(open, name) == 0)
			break;
		i--;
	}
	if (i == 0)
		return; // never started on this thread, or started while disabled

	// Scopes left open inside this one end with it.
	while (stack.size() >= i) {
		Open o = stack.back();
		stack.pop_back();
		// Scopes are still popped while stopped, which keeps the stack matched to the code, but
		// their time is not counted.
		if (!g_enabled)
			continue;
		uint64_t d = now - o.start;
		o.node->calls++;
		o.node->total += d;
		o.node->min = std::min(o.node->min, d);
		o.node->max = std::max(o.node->max, d);
	}
}

profiler_snapshot_t *profiler_snapshot_create(void)
{
	auto *snap = new profiler_snapshot;
	std::lock_guard<std::mutex> lock(g_mutex);
	for (const auto &r : g_roots) {
		// Registration alone creates no entry; the expected time is looked up for roots that have
		// actually been started.
		auto it = g_expected.find(r->name);
		snap->roots.push_back(copy_node(*r, it == g_expected.end() ? 0 : it->second));
	}
	return snap;
}

void profiler_snapshot_free(profiler_snapshot_t *snap)
{
	delete snap;
}

size_t profiler_snapshot_num_entries(const profiler_snapshot_t *snap)
{
	return snap ? count_entries(snap->roots) : 0;
}

void profiler_print(const profiler_snapshot_t *snap)
{
	if (!snap)
		return;
	blog(LOG_INFO, "== Profiler Results =============================");
	for (const auto &r : snap->roots)
		print_entry(r, 0, 0);
	blog(LOG_INFO, "=================================================");
}

void profiler_print_time_between_calls(const profiler_snapshot_t *snap)
{
	if (!snap)
		return;
	blog(LOG_INFO, "== Profiler Time Between Calls ==================");
	for (const auto &r : snap->roots) {
		// A root started only once has no interval, so there is no average to compute.
		if (!r.intervals)
			continue;
		blog(LOG_INFO, "%s: expected %.3f ms, avg %.3f ms, min %.3f ms, max %.3f ms, %" PRIu64 " intervals",
		     r.name.c_str(), ms(r.expected), ms(r.interval_total / r.intervals), ms(r.interval_min),
		     ms(r.interval_max), r.intervals);
	}
	blog(LOG_INFO, "=================================================");
}

bool profiler_snapshot_dump_csv_gz(const profiler_snapshot_t *snap, const char *filename)
{
	if (!snap || !filename)
		return false;
	std::string out = "id,parent_id,name,depth,calls,total_ns,min_ns,max_ns,avg_ns,"
			  "expected_between_calls_ns,avg_between_calls_ns\n";
	// Ids begin at 1 because 0 in the parent column marks a root.
	uint64_t next_id = 1;
	csv_rows(snap->roots, 0, 0, next_id, out);

	gzFile gz = gzopen(filename, "wb");
	if (!gz)
		return false;
	bool ok = gzwrite(gz, out.data(), (unsigned)out.size()) == (int)out.size();
	// Closing writes out the remaining compressed data, so a full disk may show up only here. It
	// runs after a failed write too, to release the handle.
	if (gzclose(gz) != Z_OK)
		ok = false;
	return ok;
}
}
