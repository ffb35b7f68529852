/*
 * Builds the text buffers behind the string classes: it converts between UTF-8 and 32-bit wide
 * text, edits paths and finds the first number in a text. Results are new buffers made through
 * newBufferWithSize, so the input buffers are left as they were. An empty pointer stands both for
 * empty text and for a failed allocation, so callers cannot tell the two apart. Conversions run in
 * two steps: charsToWide or wideToChars fills a scratch array sized for the worst case, then the
 * result is copied into a buffer of the exact size with its terminating zero. The path functions
 * work on a std::string copy and accept both slash kinds.
 */
#include "REStringUtilsPrivate.h"

#include <ctype.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

namespace BayeuxCpp {

namespace {

// A byte b that cannot be decoded is stored as kEscapeHigh followed by kEscapeLowBase + b. Read as
// a surrogate pair that is the value 0x10FE00 + b, so byte 0xFF becomes DBFF DEFF, or 0x10FEFF.
// wideToChars relies on this range to turn the pair back into one byte, so the constants and the
// ranges in both converters must change together.
const wchar_t kEscapeHigh = 0xDBFF;
const wchar_t kEscapeLowBase = 0xDE00;

inline bool isSeparator(char c)
{
	return c == '/' || c == '\\';
}

inline bool isAsciiDigit(char c)
{
	// The cast matters because isdigit is undefined for negative char values, which bytes of
	// multi-byte UTF-8 characters can be.
	return (static_cast<unsigned char>(c) < 0x80) && isdigit(static_cast<unsigned char>(c));
}

// The bytes of a UTF-8 form buffer up to its first zero.
std::string textOf(const REPtr<REBuffer> &buffer)
{
	if (buffer.isEmpty() || !buffer->buffer() || buffer->size() == 0)
		return std::string();
	const char *s = static_cast<const char *>(buffer->buffer());
	// The size bounds the scan, so a buffer without a zero is not read past its end.
	size_t n = strnlen(s, buffer->size());
	return std::string(s, n);
}

REPtr<REBuffer> bufferFromText(const std::string &text)
{
	if (text.empty())
		return REPtr<REBuffer>();
	return REStringUtilsPrivate::newBuffForUTF8String(text.data(), static_cast<unsigned int>(text.size()));
}

std::string slashes(std::string text)
{
	for (char &c : text) {
		if (c == '\\')
			c = '/';
	}
	return text;
}

} // namespace

// Gives an empty pointer for size 0 and for any failure, so callers need only one check before
// writing.
REPtr<REBuffer> REStringUtilsPrivate::newBufferWithSize(unsigned int size)
{
	if (size == 0)
		return REPtr<REBuffer>();
	REBuffer *buffer = new (std::nothrow) REBuffer(size);
	if (!buffer)
		return REPtr<REBuffer>();
	// A buffer reporting another size than requested counts as a failed allocation. It is deleted
	// here because no REPtr holds it yet.
	if (buffer->size() != size) {
		delete buffer;
		return REPtr<REBuffer>();
	}
	return REPtr<REBuffer>(buffer);
}

// A length of ~0u means the text is zero-terminated and gets measured. An explicit length copies
// that many bytes, zeros inside included.
REPtr<REBuffer> REStringUtilsPrivate::newBuffForUTF8String(const char *utf8String, unsigned int utf8StringLength)
{
	if (utf8StringLength == ~0u)
		utf8StringLength = utf8String ? static_cast<unsigned int>(strlen(utf8String)) : 0;
	// ~0u is tested again after measuring, since adding one for the terminator would wrap it to 0.
	if (!utf8String || utf8StringLength == 0 || utf8StringLength == ~0u)
		return REPtr<REBuffer>();
	REPtr<REBuffer> buffer = newBufferWithSize(utf8StringLength + 1);
	if (buffer.isNotEmpty()) {
		char *out = static_cast<char *>(buffer->buffer());
		memcpy(out, utf8String, utf8StringLength);
		out[utf8StringLength] = 0;
	}
	return buffer;
}

REPtr<REBuffer> REStringUtilsPrivate::newBuffForWideString(const wchar_t *wideString, unsigned int wideStringLength)
{
	if (wideStringLength == ~0u)
		wideStringLength = wideString ? static_cast<unsigned int>(wcslen(wideString)) : 0;
	// The upper bound keeps the byte size, terminator included, within an unsigned int.
	if (!wideString || wideStringLength == 0 || wideStringLength >= (~0u / sizeof(wchar_t)) - 1)
		return REPtr<REBuffer>();
	REPtr<REBuffer> buffer = newBufferWithSize((wideStringLength + 1) * sizeof(wchar_t));
	if (buffer.isNotEmpty()) {
		wchar_t *out = static_cast<wchar_t *>(buffer->buffer());
		memcpy(out, wideString, wideStringLength * sizeof(wchar_t));
		out[wideStringLength] = 0;
	}
	return buffer;
}

// Writes no terminator and returns the number of units. The caller must provide room for two units
// per input byte, the case where every byte is escaped.
int REStringUtilsPrivate::charsToWide(const char *s, int sLength, wchar_t *wide)
{
	if (!s || !wide)
		return 0;
	const int len = sLength < 0 ? static_cast<int>(strlen(s)) : sLength;
	const unsigned char *b = reinterpret_cast<const unsigned char *>(s);
	int count = 0;
	auto escape = [&](unsigned char c) {
		wide[count++] = kEscapeHigh;
		wide[count++] = kEscapeLowBase + c;
	};
	int i = 0;
	while (i < len) {
		const unsigned char c = b[i];
		if (c < 0x80) {
			wide[count++] = c;
			i++;
			continue;
		}
		// The lead byte gives the number of continuation bytes and the top bits of the value.
		// Stray continuation bytes and 0xF8 to 0xFF cannot start a sequence and are escaped alone.
		int expected;
		uint32_t value;
		if (c >= 0xC0 && c <= 0xDF) {
			expected = 1;
			value = c & 0x1F;
		} else if (c >= 0xE0 && c <= 0xEF) {
			expected = 2;
			value = c & 0x0F;
		} else if (c >= 0xF0 && c <= 0xF7) {
			expected = 3;
			value = c & 0x07;
		} else {
			escape(c);
			i++;
			continue;
		}
		const int lead = i;
		int j = lead + 1;
		bool complete = true;
		bool endedInside = false;
		for (int k = 0; k < expected; k++, j++) {
			if (j >= len) {
				complete = false;
				endedInside = true;
				break;
			}
			if ((b[j] & 0xC0) != 0x80) {
				complete = false;
				break;
			}
			// Each continuation byte adds six bits: E2 82 AC goes from 2 to 130 to 0x20AC.
			value = value * 64 + (b[j] & 0x3F);
		}
		// Only sequences that encode back to the same bytes are decoded:
		// overlong forms, encoded surrogates, values above U+10FFFF and the
		// values the escape pairs stand for are escaped byte by byte, so
		// every byte sequence survives the round trip.
		if (complete) {
			const bool isCanonical =
				(expected == 1 && value >= 0x80) ||
				(expected == 2 && value >= 0x800 && (value < 0xD800 || value > 0xDFFF)) ||
				(expected == 3 && value >= 0x10000 && value <= 0x10FFFF && (value < 0x10FE00 || value > 0x10FEFF));
			if (!isCanonical)
				complete = false;
		}
		if (complete) {
			if (value < 0x10000) {
				wide[count++] = static_cast<wchar_t>(value);
			} else {
				// Values above 0xFFFF are split into a surrogate pair although a unit could hold
				// them: 0x1F600 leaves v = 0xF600 and gives D83D DE00.
				const uint32_t v = value - 0x10000;
				wide[count++] = static_cast<wchar_t>(0xD800 + (v >> 10));
				wide[count++] = static_cast<wchar_t>(0xDC00 + (v & 0x3FF));
			}
			i = j;
		} else if (endedInside) {
			// The text ended in the middle of a sequence, and the bytes from the lead on are all
			// part of it, so each gets its own escape pair: a final E2 82 becomes four units.
			for (int k = lead; k < len; k++)
				escape(b[k]);
			i = len;
		} else {
			// The interrupting byte and the continuations taken so far are
			// decoded again on their own.
			escape(c);
			// Moving on by one byte keeps valid text that follows a bad lead: in E2 41 only E2 is
			// escaped and 41 is still read as 'A'. For the overlong C0 80, the 80 is then escaped
			// as a stray byte.
			i = lead + 1;
		}
	}
	return count;
}

// The reverse of charsToWide. It writes no terminator and returns the byte count; the caller must
// provide four bytes per unit.
int REStringUtilsPrivate::wideToChars(const wchar_t *wide, int wideLength, char *s)
{
	if (!wide || !s)
		return 0;
	const int len = wideLength < 0 ? static_cast<int>(wcslen(wide)) : wideLength;
	unsigned char *out = reinterpret_cast<unsigned char *>(s);
	int n = 0;
	for (int i = 0; i < len; i++) {
		const int32_t u = static_cast<int32_t>(wide[i]);
		if (u <= 0x7F) {
			out[n++] = static_cast<unsigned char>(u & 0xFF);
			continue;
		}
		if (u <= 0x7FF) {
			out[n++] = static_cast<unsigned char>(0xC0 | (u >> 6));
			out[n++] = static_cast<unsigned char>(0x80 | (u & 0x3F));
			continue;
		}
		uint32_t v = static_cast<uint32_t>(u);
		// A high unit is combined only with a low unit right after it, and i++ consumes that
		// second unit: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. An unpaired surrogate
		// falls through and is written as three bytes.
		if (u >= 0xD800 && u <= 0xDBFF && i + 1 < len) {
			const uint32_t next = static_cast<uint32_t>(wide[i + 1]) & 0xFFFF;
			if ((next & 0xFC00) == 0xDC00) {
				v = 0x10000 + ((static_cast<uint32_t>(u) - 0xD800) << 10) + (next - 0xDC00);
				i++;
			}
		}
		if (v < 0x10000) {
			out[n++] = static_cast<unsigned char>(0xE0 | (v >> 12));
			out[n++] = static_cast<unsigned char>(0x80 | ((v >> 6) & 0x3F));
			// The range of the escape pairs: the low eight bits are the original byte, so 0x10FEE2
			// is written as the single byte E2.
			out[n++] = static_cast<unsigned char>(0x80 | (v & 0x3F));
		} else if (v >= 0x10FE01 && v <= 0x10FEFF) {
			out[n++] = static_cast<unsigned char>(v & 0xFF);
		} else {
			out[n++] = static_cast<unsigned char>(0xF0 | (v >> 18));
			out[n++] = static_cast<unsigned char>(0x80 | ((v >> 12) & 0x3F));
			out[n++] = static_cast<unsigned char>(0x80 | ((v >> 6) & 0x3F));
			out[n++] = static_cast<unsigned char>(0x80 | (v & 0x3F));
		}
	}
	return n;
}

REPtr<REBuffer> REStringUtilsPrivate::getWideFromUTF8(const char *utf8String, unsigned int utf8StringLength)
{
	if (utf8StringLength == ~0u)
		utf8StringLength = utf8String ? static_cast<unsigned int>(strlen(utf8String)) : 0;
	if (!utf8String || utf8StringLength == 0 || utf8StringLength > 0x7FFFFFFu)
		return REPtr<REBuffer>();
	// Two units per byte cover the worst case of charsToWide.
	wchar_t *units = static_cast<wchar_t *>(malloc((static_cast<size_t>(utf8StringLength) * 2 + 1) * sizeof(wchar_t)));
	if (!units)
		return REPtr<REBuffer>();
	const int count = charsToWide(utf8String, static_cast<int>(utf8StringLength), units);
	REPtr<REBuffer> result = newBuffForWideString(units, static_cast<unsigned int>(count));
	free(units);
	return result;
}

REPtr<REBuffer> REStringUtilsPrivate::getUTF8FromWide(const wchar_t *wideString, unsigned int wideStringLength)
{
	if (wideStringLength == ~0u)
		wideStringLength = wideString ? static_cast<unsigned int>(wcslen(wideString)) : 0;
	if (!wideString || wideStringLength == 0 || wideStringLength > 0x3FFFFFFu)
		return REPtr<REBuffer>();
	// Four bytes per unit cover the worst case of wideToChars, a single unit above 0xFFFF.
	char *bytes = static_cast<char *>(malloc(static_cast<size_t>(wideStringLength) * 4 + 1));
	if (!bytes)
		return REPtr<REBuffer>();
	const int count = wideToChars(wideString, static_cast<int>(wideStringLength), bytes);
	REPtr<REBuffer> result = newBuffForUTF8String(bytes, static_cast<unsigned int>(count));
	free(bytes);
	return result;
}

REPtr<REBuffer> REStringUtilsPrivate::getWideFromUTF8(const REPtr<REBuffer> &utf8StringBuffer)
{
	const unsigned int length = stringLengthFromUTF8Buffer(utf8StringBuffer);
	if (length == 0)
		return REPtr<REBuffer>();
	return getWideFromUTF8(static_cast<const char *>(utf8StringBuffer->buffer()), length);
}

REPtr<REBuffer> REStringUtilsPrivate::getUTF8FromWide(const REPtr<REBuffer> &wideStringBuffer)
{
	// Fewer than two units means there is at most the terminator, so there is no text to convert.
	if (wideStringBuffer.isEmpty() || wideStringBuffer->size() < 2 * sizeof(wchar_t))
		return REPtr<REBuffer>();
	return getUTF8FromWide(static_cast<const wchar_t *>(wideStringBuffer->buffer()),
			       stringLengthFromWideBuffer(wideStringBuffer));
}

unsigned int REStringUtilsPrivate::stringLengthFromUTF8Buffer(const REPtr<REBuffer> &buffer)
{
	if (buffer.isEmpty() || buffer->size() == 0)
		return 0;
	// The length comes from the size, not from a scan, so it counts zeros inside the text. It
	// relies on the buffer ending with exactly one terminator.
	return buffer->size() - 1;
}

unsigned int REStringUtilsPrivate::stringLengthFromWideBuffer(const REPtr<REBuffer> &buffer)
{
	if (buffer.isEmpty() || buffer->size() < sizeof(wchar_t))
		return 0;
	return buffer->size() / sizeof(wchar_t) - 1;
}

// Copies the bytes as they are, terminator included, so it serves UTF-8 and wide buffers alike.
REPtr<REBuffer> REStringUtilsPrivate::makeCopy(const REPtr<REBuffer> &buffer)
{
	if (buffer.isEmpty() || buffer->size() == 0 || !buffer->buffer())
		return REPtr<REBuffer>();
	REPtr<REBuffer> copy = newBufferWithSize(buffer->size());
	if (copy.isNotEmpty())
		memcpy(copy->buffer(), buffer->buffer(), buffer->size());
	return copy;
}

bool REStringUtilsPrivate::isBuffersEqual(const REPtr<REBuffer> &b1, const REPtr<REBuffer> &b2)
{
	// Two empty strings are equal, so a value holding "" equals its copy.
	const bool isEmpty1 = b1.isEmpty() || !b1->buffer();
	const bool isEmpty2 = b2.isEmpty() || !b2->buffer();
	if (isEmpty1 || isEmpty2)
		return isEmpty1 && isEmpty2;
	return b1->isEqualToBuffer(*b2);
}

// Joins with a single slash after trimming one separator at each joint and one at the end: "a\b/"
// with "/c/" gives "a/b/c".
REPtr<REBuffer> REStringUtilsPrivate::getAppendedWithPathComponent(const REPtr<REBuffer> &utf8Buffer, const char *component)
{
	std::string base = textOf(utf8Buffer);
	if (!base.empty() && isSeparator(base.back()))
		base.pop_back();
	std::string part = component ? std::string(component) : std::string();
	if (!part.empty()) {
		// With an empty base the leading separator stays, so "/etc" remains absolute.
		if (!base.empty() && isSeparator(part.front()))
			part.erase(0, 1);
		// The emptiness check is repeated because the erase above may have removed the only
		// character, and back() needs a non-empty string.
		if (!part.empty() && isSeparator(part.back()))
			part.pop_back();
	}
	if (base.empty() && part.empty())
		return REPtr<REBuffer>();
	std::string joined = base;
	if (!base.empty() && !part.empty())
		joined += '/';
	joined += part;
	return bufferFromText(slashes(joined));
}

// Cuts at the last separator, ignoring one trailing separator: "a/b/" gives "a". A lone separator
// stays "/".
REPtr<REBuffer> REStringUtilsPrivate::getRemovedLastPathComponent(const REPtr<REBuffer> &utf8Buffer)
{
	std::string text = textOf(utf8Buffer);
	if (text.empty())
		return REPtr<REBuffer>();
	if (text.size() == 1 && isSeparator(text[0]))
		return bufferFromText("/");
	if (isSeparator(text.back()))
		text.pop_back();
	size_t at = std::string::npos;
	// The test uses i before the decrement, so the unsigned index reaches 0 without wrapping.
	for (size_t i = text.size(); i-- > 0;) {
		if (isSeparator(text[i])) {
			at = i;
			break;
		}
	}
	if (at == std::string::npos || at == 0)
		return REPtr<REBuffer>();
	return bufferFromText(slashes(text.substr(0, at)));
}

// Removes the text from the last dot of the last component: "dir/x.tar.gz" gives "dir/x.tar". One
// trailing separator is dropped even when there is no extension.
REPtr<REBuffer> REStringUtilsPrivate::getRemovedPathExtension(const REPtr<REBuffer> &utf8Buffer)
{
	std::string text = textOf(utf8Buffer);
	if (text.empty())
		return REPtr<REBuffer>();
	if (text.size() == 1 && isSeparator(text[0]))
		return bufferFromText("/");
	if (isSeparator(text.back()))
		text.pop_back();
	size_t componentStart = 0;
	for (size_t i = text.size(); i-- > 0;) {
		if (isSeparator(text[i])) {
			componentStart = i + 1;
			break;
		}
	}
	// Stopping at componentStart keeps dots in directory names out of the search, so "a.b/c" is
	// returned whole.
	for (size_t i = text.size(); i-- > componentStart;) {
		if (text[i] == '.') {
			if (i == 0)
				return REPtr<REBuffer>();
			return bufferFromText(slashes(text.substr(0, i)));
		}
	}
	return bufferFromText(slashes(text));
}

// Returns the text after the last dot of the last component, without the dot: "x.tar.gz" gives
// "gz". A name ending in a dot gives an empty result, as does one without a dot.
REPtr<REBuffer> REStringUtilsPrivate::getPathExtension(const REPtr<REBuffer> &utf8Buffer)
{
	std::string text = textOf(utf8Buffer);
	if (text.empty() || (text.size() == 1 && isSeparator(text[0])))
		return REPtr<REBuffer>();
	if (isSeparator(text.back()))
		text.pop_back();
	size_t componentStart = 0;
	for (size_t i = text.size(); i-- > 0;) {
		if (isSeparator(text[i])) {
			componentStart = i + 1;
			break;
		}
	}
	for (size_t i = text.size(); i-- > componentStart;) {
		if (text[i] == '.')
			return bufferFromText(text.substr(i + 1));
	}
	return REPtr<REBuffer>();
}

// Skips to the first digit, or to a sign directly before a digit, and reads from there: "abc-12.5"
// gives -12 and -12.5. Either output may be null, and when no digit is found both are left
// untouched.
bool REStringUtilsPrivate::readFirstNumber(const char *str, long long *integerValue, double *floatValue)
{
	if (!str)
		return false;
	const char *p = str;
	bool negative = false;
	for (; *p; p++) {
		if (isAsciiDigit(*p))
			break;
		// Reading p[1] stays inside the text, because *p is not the terminator here. The sign is
		// stepped over and applied after parsing, so a dash not followed by a digit is ignored.
		if ((*p == '-' || *p == '+') && isAsciiDigit(p[1])) {
			negative = *p == '-';
			p++;
			break;
		}
	}
	if (!*p)
		return false;
	bool read = false;
	if (integerValue) {
		long long value = 0;
		// The %lli format picks the base from the prefix: "0x1F" reads as 31 and "010" as 8.
		if (sscanf(p, "%lli", &value) == 1) {
			*integerValue = negative ? -value : value;
			read = true;
		}
	}
	if (floatValue) {
		long double value = 0;
		if (sscanf(p, "%Lf", &value) == 1) {
			*floatValue = static_cast<double>(negative ? -value : value);
			read = true;
		}
	}
	return read;
}

} // namespace BayeuxCpp
