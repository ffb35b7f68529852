#include "bmem.h"
#include "base.h"

#include <atomic>
#include <cstdlib>

// Each block carries its offset to the system allocation in front of it,
// so brealloc and bfree find the start again while callers get 16-byte alignment.
namespace {
constexpr size_t kAlign = 16;
std::atomic<long> g_allocs{0};

void *alloc_aligned(size_t size)
{
	void *raw = std::malloc(size + kAlign);
	if (!raw)
		return nullptr;
	uintptr_t base = reinterpret_cast<uintptr_t>(raw);
	uintptr_t aligned = (base + kAlign) & ~(uintptr_t)(kAlign - 1);
	reinterpret_cast<unsigned char *>(aligned)[-1] = (unsigned char)(aligned - base);
	return reinterpret_cast<void *>(aligned);
}

void *raw_of(void *ptr)
{
	unsigned char off = static_cast<unsigned char *>(ptr)[-1];
	return static_cast<unsigned char *>(ptr) - off;
}
} // namespace

extern "C" {

void *bmalloc(size_t size)
{
	if (!size)
		size = 1;
	void *ptr = alloc_aligned(size);
	if (!ptr) {
		bcrash("Out of memory while trying to allocate %lu bytes", (unsigned long)size);
	}
	g_allocs.fetch_add(1, std::memory_order_relaxed);
	return ptr;
}

void *brealloc(void *ptr, size_t size)
{
	if (!ptr)
		return bmalloc(size);
	if (!size)
		size = 1;
	void *raw = raw_of(ptr);
	size_t off = static_cast<unsigned char *>(ptr) - static_cast<unsigned char *>(raw);
	// realloc may move the block to another alignment; re-align by hand.
	void *nraw = std::realloc(raw, size + kAlign);
	if (!nraw)
		bcrash("Out of memory while trying to allocate %lu bytes", (unsigned long)size);
	uintptr_t base = reinterpret_cast<uintptr_t>(nraw);
	uintptr_t aligned = (base + kAlign) & ~(uintptr_t)(kAlign - 1);
	size_t noff = aligned - base;
	if (noff != off)
		memmove(reinterpret_cast<void *>(aligned), static_cast<unsigned char *>(nraw) + off, size);
	reinterpret_cast<unsigned char *>(aligned)[-1] = (unsigned char)noff;
	return reinterpret_cast<void *>(aligned);
}

void bfree(void *ptr)
{
	if (!ptr)
		return;
	g_allocs.fetch_sub(1, std::memory_order_relaxed);
	std::free(raw_of(ptr));
}

long bnum_allocs(void)
{
	return g_allocs.load(std::memory_order_relaxed);
}
}
