/*
 * Keeps elements in one heap block behind an untyped header, with inline functions that take the
 * element size as an argument. The da_ macros at the end are the typed front: they derive that
 * size from the array pointer and pass the untyped view of the same fields. Growth runs through
 * darray_ensure_capacity into darray_reserve, which moves the elements to a new block and frees
 * the old one, so element pointers held across a growing call become stale. Removing elements
 * lowers num and keeps the block for reuse. An array must be zeroed or initialised before its
 * first use.
 */
#pragma once
/* Growable typed array for C and C++.
 *
 *   DARRAY(struct item) items;
 *   da_init(items);
 *   da_push_back(items, &item);   // copies *item in
 *   ...
 *   da_free(items);
 *
 * Storage comes from bmalloc and is owned by the array; elements are moved
 * with memcpy/memmove, so they must be trivially relocatable. Not
 * thread-safe. Indices are size_t; DARRAY_INVALID means "not found". */
#include "c99defs.h"
#include "bmem.h"
#include <string.h>
#include <assert.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The largest size_t, so it cannot be the index of a stored element. */
#define DARRAY_INVALID ((size_t)-1)

/* num and capacity count elements, not bytes, and num stays at or below capacity. The fields must
   keep the order and types of the typed struct inside DARRAY, which overlays them. */
struct darray {
	void *array;
	size_t num;
	size_t capacity;
};

static inline void darray_init(struct darray *dst)
{
	dst->array = NULL;
	dst->num = 0;
	dst->capacity = 0;
}

/* Resets the header after freeing, so the array can be filled again without another init. */
static inline void darray_free(struct darray *dst)
{
	bfree(dst->array);
	darray_init(dst);
}

/* Does no bounds check. The byte cast makes the offset explicit: element size 12 and index 3 give
   byte 36. Callers also use idx == num to reach the free slot just past the last element, once
   capacity for it is ensured. */
static inline void *darray_item(size_t element_size, const struct darray *da, size_t idx)
{
	return (uint8_t *)da->array + element_size * idx;
}

/* Allocates exactly the capacity asked for and never shrinks: a request at or below the present
   capacity does nothing. Just the num live elements are copied, so spare slots hold no defined
   content afterwards. */
static inline void darray_reserve(size_t element_size, struct darray *dst, size_t capacity)
{
	void *ptr;
	if (capacity == 0 || capacity <= dst->capacity)
		return;
	ptr = bmalloc(element_size * capacity);
	if (dst->array) {
		if (dst->num)
			memcpy(ptr, dst->array, element_size * dst->num);
		bfree(dst->array);
	}
	dst->array = ptr;
	dst->capacity = capacity;
}

/* Doubles so that repeated push_back stays amortised O(1). */
static inline void darray_ensure_capacity(size_t element_size, struct darray *dst, size_t new_size)
{
	size_t new_cap;
	if (new_size <= dst->capacity)
		return;
	/* The first allocation takes exactly the size needed. After that, capacity 4 with 5 needed
	   gives 8, while 20 needed gives 20, because doubling alone would not be enough. */
	new_cap = (!dst->capacity) ? new_size : dst->capacity * 2;
	if (new_size > new_cap)
		new_cap = new_size;
	darray_reserve(element_size, dst, new_cap);
}

/* New elements are zeroed. */
static inline void darray_resize(size_t element_size, struct darray *dst, size_t size)
{
	if (size == dst->num)
		return;
	/* Shrinking to zero keeps the block and its capacity; darray_free is the call that gives it
	   back. */
	if (size == 0) {
		dst->num = 0;
		return;
	}
	/* A smaller size passes through as well: no growth, no memset, just a lower num. Zeroing
	   starts at the old num, so slots left over from an earlier shrink are cleared again when the
	   array grows back over them. */
	darray_ensure_capacity(element_size, dst, size);
	if (size > dst->num)
		memset(darray_item(element_size, dst, dst->num), 0, element_size * (size - dst->num));
	dst->num = size;
}

/* Copies the bytes of the elements, so pointers inside them end up shared by both arrays. */
static inline void darray_copy(size_t element_size, struct darray *dst, const struct darray *da)
{
	/* An empty source releases dst's block, unlike a resize to zero. */
	if (da->num == 0) {
		darray_free(dst);
		return;
	}
	darray_resize(element_size, dst, da->num);
	memcpy(dst->array, da->array, element_size * da->num);
}

/* The source must not lie inside dst, since the resize may free the old block before the copy
   reads it. */
static inline void darray_copy_array(size_t element_size, struct darray *dst, const void *array, size_t num)
{
	darray_resize(element_size, dst, num);
	if (num)
		memcpy(dst->array, array, element_size * num);
}

/* Takes over `src`'s storage; `src` becomes empty. */
static inline void darray_move(struct darray *dst, struct darray *src)
{
	/* dst's own block is released first, so dst and src must be two different arrays. */
	darray_free(dst);
	*dst = *src;
	darray_init(src);
}

/* Starts at idx, so passing the last hit plus one continues a search. Elements are compared byte
   by byte, which includes padding in structs: items meant to match need equal padding too. */
static inline size_t darray_find(size_t element_size, const struct darray *da, const void *item, size_t idx)
{
	size_t i;
	for (i = idx; i < da->num; i++) {
		if (memcmp(darray_item(element_size, da, i), item, element_size) == 0)
			return i;
	}
	return DARRAY_INVALID;
}

/* Returns the index of the new element. item must not point into a full array, because growth
   frees the old block before the copy. */
static inline size_t darray_push_back(size_t element_size, struct darray *dst, const void *item)
{
	darray_ensure_capacity(element_size, dst, dst->num + 1);
	memcpy(darray_item(element_size, dst, dst->num), item, element_size);
	return dst->num++;
}

/* Returns the new, zeroed element. */
static inline void *darray_push_back_new(size_t element_size, struct darray *dst)
{
	void *last;
	/* Growth comes first because it can move the block; a slot address taken earlier would be
	   stale. */
	darray_ensure_capacity(element_size, dst, dst->num + 1);
	last = darray_item(element_size, dst, dst->num++);
	memset(last, 0, element_size);
	return last;
}

/* Returns the index of the first added element: adding 3 to an array of 5 returns 5 and leaves num
   at 8. With a null source or a count of zero nothing changes and the current num is returned. */
static inline size_t darray_push_back_array(size_t element_size, struct darray *dst, const void *array, size_t num)
{
	size_t old_num = dst->num;
	if (!array || !num)
		return old_num;
	darray_resize(element_size, dst, dst->num + num);
	memcpy(darray_item(element_size, dst, old_num), array, element_size * num);
	return old_num;
}

static inline void darray_insert(size_t element_size, struct darray *dst, size_t idx, const void *item)
{
	void *slot;
	size_t move_count;
	assert(idx <= dst->num);
	if (idx == dst->num) {
		darray_push_back(element_size, dst, item);
		return;
	}
	/* With num 5 and idx 2, elements 2 to 4 move to 3 to 5. The ranges overlap, hence memmove, and
	   the slot address is taken after the growth. */
	move_count = dst->num - idx;
	darray_ensure_capacity(element_size, dst, dst->num + 1);
	slot = darray_item(element_size, dst, idx);
	memmove((uint8_t *)slot + element_size, slot, move_count * element_size);
	memcpy(slot, item, element_size);
	dst->num++;
}

/* Opens the gap as darray_insert does, but zeroes it and returns its address for the caller to
   fill in. */
static inline void *darray_insert_new(size_t element_size, struct darray *dst, size_t idx)
{
	void *slot;
	assert(idx <= dst->num);
	if (idx == dst->num)
		return darray_push_back_new(element_size, dst);
	darray_ensure_capacity(element_size, dst, dst->num + 1);
	slot = darray_item(element_size, dst, idx);
	memmove((uint8_t *)slot + element_size, slot, (dst->num - idx) * element_size);
	memset(slot, 0, element_size);
	dst->num++;
	return slot;
}

static inline void darray_erase(size_t element_size, struct darray *dst, size_t idx)
{
	assert(idx < dst->num);
	/* The test itself lowers num, so the move below works with the new count: erasing index 1 of 5
	   leaves num 4 and moves 3 elements down. Removing the sole element needs no move. */
	if (idx >= dst->num || !--dst->num)
		return;
	memmove(darray_item(element_size, dst, idx), darray_item(element_size, dst, idx + 1),
		element_size * (dst->num - idx));
}

/* Removes the first byte-equal element; later duplicates stay. */
static inline void darray_erase_item(size_t element_size, struct darray *dst, const void *item)
{
	size_t idx = darray_find(element_size, dst, item, 0);
	if (idx != DARRAY_INVALID)
		darray_erase(element_size, dst, idx);
}

/* end is exclusive: erasing 1 to 3 from 6 elements moves elements 3 to 5 down to 1 and leaves num
   4. An empty range fails the assert, and where asserts are compiled out it changes nothing. */
static inline void darray_erase_range(size_t element_size, struct darray *dst, size_t start, size_t end)
{
	size_t count, move_count;
	assert(start <= dst->num && end <= dst->num && end > start);
	if (start >= end || end > dst->num)
		return;
	count = end - start;
	if (count == dst->num) {
		dst->num = 0;
		return;
	}
	move_count = dst->num - end;
	if (move_count)
		memmove(darray_item(element_size, dst, start), darray_item(element_size, dst, end),
			move_count * element_size);
	dst->num -= count;
}

static inline void darray_pop_back(size_t element_size, struct darray *dst)
{
	assert(dst->num != 0);
	if (dst->num)
		darray_erase(element_size, dst, dst->num - 1);
}

static inline void darray_swap(size_t element_size, struct darray *dst, size_t a, size_t b)
{
	uint8_t tmp[256];
	void *pa, *pb;
	assert(a < dst->num && b < dst->num);
	if (a == b)
		return;
	pa = darray_item(element_size, dst, a);
	pb = darray_item(element_size, dst, b);
	/* Elements of up to 256 bytes are swapped through the stack buffer; larger ones need a
	   temporary heap block. */
	if (element_size <= sizeof(tmp)) {
		memcpy(tmp, pa, element_size);
		memcpy(pa, pb, element_size);
		memcpy(pb, tmp, element_size);
	} else {
		void *big = bmalloc(element_size);
		memcpy(big, pa, element_size);
		memcpy(pa, pb, element_size);
		memcpy(pb, big, element_size);
		bfree(big);
	}
}

/* A DARRAY(type) is a union of the untyped darray and a typed view of it. */
#define DARRAY(type)                     \
	union {                          \
		struct darray da;        \
		struct {                 \
			type *array;     \
			size_t num;      \
			size_t capacity; \
		};                       \
	}

/* sizeof does not evaluate its operand, so this works while array is still NULL. */
#define da_elsize(v) sizeof(*(v).array)
/* Unevaluated comparison: the compiler flags an item of the wrong type. */
#define da_typecheck(v, item) ((void)sizeof((v).array == (item)))

#define da_init(v) darray_init(&(v).da)
#define da_free(v) darray_free(&(v).da)
/* Forgets the elements but keeps the block. Whatever the elements own must be released beforehand. */
#define da_clear(v) ((v).num = 0)
/* Points at the last element itself, not one past it as a C++ end iterator does; NULL when empty. */
#define da_end(v) ((v).num ? (v).array + ((v).num - 1) : NULL)
#define da_reserve(v, capacity) darray_reserve(da_elsize(v), &(v).da, capacity)
#define da_resize(v, size) darray_resize(da_elsize(v), &(v).da, size)
#define da_copy(dst, src) (da_typecheck(dst, (src).array), darray_copy(da_elsize(dst), &(dst).da, &(src).da))
#define da_copy_array(dst, src_array, n) \
	(da_typecheck(dst, src_array), darray_copy_array(da_elsize(dst), &(dst).da, src_array, n))
#define da_move(dst, src) (da_typecheck(dst, (src).array), darray_move(&(dst).da, &(src).da))
#define da_find(v, item, idx) (da_typecheck(v, item), darray_find(da_elsize(v), &(v).da, item, idx))
/* item is a pointer to the element. The type check and the size are unevaluated, so an argument
   with side effects runs once. */
#define da_push_back(v, item) (da_typecheck(v, item), darray_push_back(da_elsize(v), &(v).da, item))
#define da_push_back_new(v) darray_push_back_new(da_elsize(v), &(v).da)
#define da_push_back_array(dst, src_array, n) \
	(da_typecheck(dst, src_array), darray_push_back_array(da_elsize(dst), &(dst).da, src_array, n))
#define da_insert(v, idx, item) (da_typecheck(v, item), darray_insert(da_elsize(v), &(v).da, idx, item))
#define da_insert_new(v, idx) darray_insert_new(da_elsize(v), &(v).da, idx)
#define da_erase(v, idx) darray_erase(da_elsize(v), &(v).da, idx)
#define da_erase_item(v, item) (da_typecheck(v, item), darray_erase_item(da_elsize(v), &(v).da, item))
#define da_erase_range(v, from, to) darray_erase_range(da_elsize(v), &(v).da, from, to)
#define da_pop_back(v) darray_pop_back(da_elsize(v), &(v).da)
#define da_swap(v, a, b) darray_swap(da_elsize(v), &(v).da, a, b)

#ifdef __cplusplus
}
#endif
