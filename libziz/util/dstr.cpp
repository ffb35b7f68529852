/*
 * Edits text held in one growable heap buffer, keeping len and the terminating NUL in step after
 * each change. Appending and inserting go through ensure_capacity, while copying replaces the
 * buffer with a fresh duplicate. Where an edit leaves no text, the buffer is generally released
 * and the struct returns to its initial state. Formatting measures the output first and then
 * writes it, and the printf-style calls build their result apart from the destination. The last
 * functions work on plain C strings.
 */
#include "dstr.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <strings.h>

namespace {
// new_size counts the terminating NUL, so callers pass the text length plus one. Capacity 16 with
// 17 needed becomes 32; with 50 needed it becomes 50.
void ensure_capacity(struct dstr *dst, size_t new_size)
{
	if (new_size <= dst->capacity)
		return;
	size_t new_cap = dst->capacity ? dst->capacity * 2 : new_size;
	if (new_size > new_cap)
		new_cap = new_size;
	dst->array = (char *)brealloc(dst->array, new_cap);
	dst->capacity = new_cap;
}
} // namespace

extern "C" {

void dstr_free(struct dstr *dst)
{
	bfree(dst->array);
	dstr_init(dst);
}

char *dstr_take(struct dstr *dst)
{
	char *out = dst->array;
	// Forgetting the buffer keeps a later dstr_free or edit of dst from touching memory the caller
	// now owns.
	dstr_init(dst);
	return out;
}

// Sets the exact capacity, without doubling; the count must include room for the NUL. It never
// shrinks the buffer.
void dstr_reserve(struct dstr *dst, size_t capacity)
{
	if (capacity == 0 || capacity <= dst->capacity)
		return;
	dst->array = (char *)brealloc(dst->array, capacity);
	dst->capacity = capacity;
}

void dstr_resize(struct dstr *dst, size_t num)
{
	if (!num) {
		dstr_free(dst);
		return;
	}
	ensure_capacity(dst, num + 1);
	// Growth from 3 to 6 zeroes bytes 3 to 5, and the NUL goes to byte 6. Until the caller fills
	// them in, strlen sees the shorter text while len already says 6.
	if (num > dst->len)
		memset(dst->array + dst->len, 0, num - dst->len);
	dst->array[num] = 0;
	dst->len = num;
}

void dstr_ncopy(struct dstr *dst, const char *array, size_t len)
{
	// A null, empty or zero-length source empties dst and releases its buffer.
	if (!array || !*array || !len) {
		dstr_free(dst);
		return;
	}
	// The source may lie inside dst's own buffer, hence the temporary copy.
	char *copy = bstrdup_n(array, len);
	bfree(dst->array);
	dst->array = copy;
	// The source may hold a NUL before len, so the length is measured: "ab", a NUL and "cd" with
	// len 5 give a length of 2 and a capacity of 6.
	dst->len = strlen(copy);
	dst->capacity = len + 1;
}

void dstr_copy(struct dstr *dst, const char *array)
{
	dstr_ncopy(dst, array, array ? strlen(array) : 0);
}

void dstr_copy_dstr(struct dstr *dst, const struct dstr *src)
{
	if (dst == src)
		return;
	dstr_ncopy(dst, src->array, src->len);
}

void dstr_ncat(struct dstr *dst, const char *array, size_t len)
{
	if (!array || !*array || !len)
		return;
	size_t avail = strnlen(array, len);
	// Remembers where a source inside dst's own buffer starts, since growth can move that buffer;
	// the largest size_t marks a source from elsewhere. Appending dst->array + 1 to "abc" stores
	// offset 1 and yields "abcbc".
	size_t offset = array >= dst->array && dst->array && array < dst->array + dst->capacity
				? (size_t)(array - dst->array)
				: (size_t)-1;
	ensure_capacity(dst, dst->len + avail + 1);
	// Appending a piece of itself: the buffer may have moved.
	const char *src = offset != (size_t)-1 ? dst->array + offset : array;
	memmove(dst->array + dst->len, src, avail);
	dst->len += avail;
	dst->array[dst->len] = 0;
}

void dstr_cat(struct dstr *dst, const char *array)
{
	if (array)
		dstr_ncat(dst, array, strlen(array));
}

void dstr_cat_dstr(struct dstr *dst, const struct dstr *str)
{
	if (str->len)
		dstr_ncat(dst, str->array, str->len);
}

void dstr_cat_ch(struct dstr *dst, char ch)
{
	// A NUL would end the text early while len went on counting, so it is ignored.
	if (!ch)
		return;
	ensure_capacity(dst, dst->len + 2);
	dst->array[dst->len++] = ch;
	dst->array[dst->len] = 0;
}

void dstr_insert(struct dstr *dst, size_t idx, const char *array)
{
	if (!array || !*array)
		return;
	// An index at or past the end appends.
	if (idx >= dst->len) {
		dstr_cat(dst, array);
		return;
	}
	// The text may come from dst itself, and both the growth and the shift below would disturb it.
	char *copy = bstrdup(array);
	size_t n = strlen(copy);
	ensure_capacity(dst, dst->len + n + 1);
	// The extra byte carries the NUL along. Inserting "XY" at 1 in "abcd" moves 4 bytes from 1 to
	// 3 and gives "aXYbcd".
	memmove(dst->array + idx + n, dst->array + idx, dst->len - idx + 1);
	memcpy(dst->array + idx, copy, n);
	dst->len += n;
	bfree(copy);
}

void dstr_remove(struct dstr *dst, size_t idx, size_t count)
{
	if (idx >= dst->len || !count)
		return;
	// Subtracting instead of adding idx and count avoids overflow, so a huge count simply means
	// "to the end".
	if (count > dst->len - idx)
		count = dst->len - idx;
	if (count == dst->len) {
		dstr_free(dst);
		return;
	}
	memmove(dst->array + idx, dst->array + idx + count, dst->len - idx - count + 1);
	dst->len -= count;
}

// A null replacement deletes the matches. The result is built in a separate string and str is
// freed last, so find and replace may point into str.
void dstr_replace(struct dstr *str, const char *find, const char *replace)
{
	if (!replace)
		replace = "";
	if (dstr_is_empty(str) || !find || !*find)
		return;
	size_t find_len = strlen(find);
	struct dstr out = DSTR_INIT;
	const char *pos = str->array;
	const char *hit;
	bool changed = false;
	while ((hit = strstr(pos, find)) != nullptr) {
		dstr_ncat(&out, pos, (size_t)(hit - pos));
		dstr_cat(&out, replace);
		// The search resumes after the match in the old text, so inserted text is not searched
		// again: replacing "a" with "aa" ends normally.
		pos = hit + find_len;
		changed = true;
	}
	// Without a match nothing was appended to out, so there is no buffer to free.
	if (!changed)
		return;
	dstr_cat(&out, pos);
	dstr_free(str);
	*str = out;
}

void dstr_left(struct dstr *dst, const struct dstr *str, size_t pos)
{
	dstr_mid(dst, str, 0, pos);
}

// A count beyond the end is cut to what remains. dst may be str itself, because dstr_ncopy
// duplicates the piece before freeing the old buffer.
void dstr_mid(struct dstr *dst, const struct dstr *str, size_t start, size_t count)
{
	if (start >= str->len || !count) {
		dstr_free(dst);
		return;
	}
	if (count > str->len - start)
		count = str->len - start;
	dstr_ncopy(dst, str->array + start, count);
}

// pos is the index where the kept part starts, not a number of characters: 2 on "abcdef" gives
// "cdef".
void dstr_right(struct dstr *dst, const struct dstr *str, size_t pos)
{
	if (pos >= str->len) {
		dstr_free(dst);
		return;
	}
	dstr_ncopy(dst, str->array + pos, str->len - pos);
}

void dstr_depad(struct dstr *dst)
{
	if (dstr_is_empty(dst))
		return;
	size_t start = 0, end = dst->len;
	// isspace needs a value in the unsigned char range; a plain char may be negative for non-ASCII
	// bytes.
	while (start < end && isspace((unsigned char)dst->array[start]))
		start++;
	while (end > start && isspace((unsigned char)dst->array[end - 1]))
		end--;
	if (start == end) {
		dstr_free(dst);
		return;
	}
	memmove(dst->array, dst->array + start, end - start);
	dst->len = end - start;
	dst->array[dst->len] = 0;
}

// Converts byte by byte under the current C locale, so a multi-byte character is not treated as
// one letter.
void dstr_to_upper(struct dstr *str)
{
	for (size_t i = 0; i < str->len; i++)
		str->array[i] = (char)toupper((unsigned char)str->array[i]);
}

void dstr_to_lower(struct dstr *str)
{
	for (size_t i = 0; i < str->len; i++)
		str->array[i] = (char)tolower((unsigned char)str->array[i]);
}

void dstr_vcatf(struct dstr *dst, const char *format, va_list args)
{
	// vsnprintf uses up its argument list, so the measuring pass runs on a copy and args stays
	// fresh for the writing pass.
	va_list copy;
	va_copy(copy, args);
	int n = vsnprintf(nullptr, 0, format, copy);
	va_end(copy);
	// A formatting error and an empty result both leave dst as it was.
	if (n <= 0)
		return;
	ensure_capacity(dst, dst->len + (size_t)n + 1);
	vsnprintf(dst->array + dst->len, (size_t)n + 1, format, args);
	dst->len += (size_t)n;
}

void dstr_vprintf(struct dstr *dst, const char *format, va_list args)
{
	// Arguments may point into dst itself, so format into a fresh string.
	struct dstr out = DSTR_INIT;
	dstr_vcatf(&out, format, args);
	dstr_free(dst);
	*dst = out;
}

void dstr_printf(struct dstr *dst, const char *format, ...)
{
	va_list args;
	va_start(args, format);
	dstr_vprintf(dst, format, args);
	va_end(args);
}

void dstr_catf(struct dstr *dst, const char *format, ...)
{
	va_list args;
	va_start(args, format);
	// An argument may point into dst, whose buffer could move during a direct append, so the piece
	// is formatted separately first.
	struct dstr piece = DSTR_INIT;
	dstr_vcatf(&piece, format, args);
	va_end(args);
	dstr_cat_dstr(dst, &piece);
	dstr_free(&piece);
}

int dstr_cmp(const struct dstr *str1, const char *str2)
{
	return strcmp(dstr_str(str1), str2 ? str2 : "");
}

int dstr_cmpi(const struct dstr *str1, const char *str2)
{
	return astrcmpi(dstr_str(str1), str2 ? str2 : "");
}

// A string without a buffer contains nothing, not even an empty find.
bool dstr_find(const struct dstr *str, const char *find)
{
	return str->array && find && strstr(str->array, find) != nullptr;
}

// NULL compares as an empty string on either side.
int astrcmpi(const char *str1, const char *str2)
{
	if (!str1)
		str1 = "";
	if (!str2)
		str2 = "";
	return strcasecmp(str1, str2);
}

int astrcmpi_n(const char *str1, const char *str2, size_t n)
{
	if (!str1)
		str1 = "";
	if (!str2)
		str2 = "";
	return strncasecmp(str1, str2, n);
}

const char *astrstri(const char *str, const char *find)
{
	if (!str || !find)
		return nullptr;
	size_t len = strlen(find);
	for (; *str; str++) {
		if (strncasecmp(str, find, len) == 0)
			return str;
	}
	// An empty find matches at the first character inside the loop; this covers an empty str,
	// where the loop does not run.
	return len == 0 ? str : nullptr;
}

char *bstrdup_printf(const char *format, ...)
{
	struct dstr out = DSTR_INIT;
	va_list args;
	va_start(args, format);
	dstr_vcatf(&out, format, args);
	va_end(args);
	// Empty output allocates no buffer, so a fresh empty string is returned in its place.
	if (!out.array)
		return bstrdup("");
	return dstr_take(&out);
}
}
