/*
 * Implements strings as shared handles, _p, to a REBuffer: UTF-8 in REString and its subclasses,
 * wchar_t in REWideString. REStringUtilsPrivate does the conversions and path work. Copying a
 * REString shares its buffer, while a REMutableString copies the text it is given. Edits either
 * build a new buffer and swap it into _p last, or write in place after making sure that the buffer
 * is not shared. An empty string has no buffer, so its character pointer is null.
 */
#include "REString.h"
#include "REStringUtilsPrivate.h"

#include <ctype.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <wctype.h>

namespace BayeuxCpp {

namespace {

// The working buffer of the formatting operations.
const size_t kFormatBufferSize = 1024;

// A length of ~0u means that the text ends at its zero and is measured here; any other length is
// taken as given. Null text counts as 0 bytes.
unsigned int utf8Length(const char *s, unsigned int length)
{
	if (!s)
		return 0;
	return length == ~0u ? static_cast<unsigned int>(strlen(s)) : length;
}

} // namespace

// ---- REStringBase -----------------------------------------------------------

REStringBase::REStringBase() {}

REStringBase::REStringBase(const char *utf8String, unsigned int utf8StringLength, _reStringType toType)
{
	setFromUTF8String(utf8String, utf8StringLength, toType);
}

REStringBase::REStringBase(const wchar_t *wideString, unsigned int wideStringLength, _reStringType toType)
{
	setFromWideString(wideString, wideStringLength, toType);
}

REStringBase::REStringBase(const REPtr<REBuffer> &stringBuffer) : _p(stringBuffer) {}

REStringBase::~REStringBase() {}

// The input is UTF-8 in either case; toType picks the encoding that is stored. Each class passes
// its own: REString UTF-8, REWideString wide.
void REStringBase::setFromUTF8String(const char *utf8String, unsigned int utf8StringLength, _reStringType toType)
{
	// The new buffer is made first: the text may be this string's own.
	REPtr<REBuffer> made;
	if (toType == REStringTypeUTF8)
		made = REStringUtilsPrivate::newBuffForUTF8String(utf8String, utf8StringLength);
	else if (toType == REStringTypeWide)
		made = REStringUtilsPrivate::getWideFromUTF8(utf8String, utf8StringLength);
	// When no buffer could be made the string ends up empty and does not keep its old text.
	_p = made;
	if (made.isEmpty())
		_p.release();
}

void REStringBase::setFromWideString(const wchar_t *wideString, unsigned int wideStringLength, _reStringType toType)
{
	REPtr<REBuffer> made;
	if (toType == REStringTypeUTF8)
		made = REStringUtilsPrivate::getUTF8FromWide(wideString, wideStringLength);
	else if (toType == REStringTypeWide)
		made = REStringUtilsPrivate::newBuffForWideString(wideString, wideStringLength);
	_p = made;
	if (made.isEmpty())
		_p.release();
}

const void *REStringBase::stringBuffer() const
{
	// The pointer lasts only as long as the buffer, so it must not be used after the string is
	// changed or destroyed, unless another string still shares that buffer.
	return _p.isNotEmpty() ? _p->buffer() : nullptr;
}

unsigned int REStringBase::stringBufferSize() const
{
	return _p.isNotEmpty() ? _p->size() : 0;
}

bool REStringBase::isEmpty() const
{
	// Judged by the memory, not the text: a buffer that holds just a terminating zero counts as
	// not empty.
	return _p.isEmpty() || !_p->buffer();
}

bool REStringBase::isNotEmpty() const
{
	return !isEmpty();
}

void REStringBase::clear()
{
	_p.release();
}

bool REStringBase::operator==(const REStringBase &other) const
{
	return REStringUtilsPrivate::isBuffersEqual(_p, other._p);
}

// ---- REString -----------------------------------------------------------------

REString::REString() {}

REString::REString(const char *utf8String, unsigned int utf8StringLength)
	: REStringBase(utf8String, utf8StringLength, REStringTypeUTF8)
{
}

REString::REString(const wchar_t *wideString, unsigned int wideStringLength)
	: REStringBase(wideString, wideStringLength, REStringTypeUTF8)
{
}

REString::REString(const REWideString &other)
	: REStringBase(other.wideChars(), other.length(), REStringTypeUTF8)
{
}

// Shares the buffer and copies no text.
REString::REString(const REString &other) : REStringBase(other._p) {}

// Takes a copy of the text, because a REMutableString may later write into its buffer in place.
REString::REString(const REMutableString &other) : REStringBase(REStringUtilsPrivate::makeCopy(other._p)) {}

REString::REString(const REPtr<REBuffer> &stringBuffer) : REStringBase(stringBuffer) {}

REString::~REString() {}

REString &REString::operator=(const char *utf8String)
{
	setFromUTF8String(utf8String, ~0u, REStringTypeUTF8);
	return *this;
}

REString &REString::operator=(const wchar_t *wideString)
{
	setFromWideString(wideString, ~0u, REStringTypeUTF8);
	return *this;
}

REString &REString::operator=(const REWideString &other)
{
	setFromWideString(other.wideChars(), other.length(), REStringTypeUTF8);
	return *this;
}

REString &REString::operator=(const REString &other)
{
	if (this != &other)
		_p = other._p;
	if (other._p.isEmpty())
		_p.release();
	return *this;
}

REString &REString::operator=(const REMutableString &other)
{
	if (this != static_cast<const REString *>(&other))
		_p = REStringUtilsPrivate::makeCopy(other._p);
	return *this;
}

// Null for an empty string, so test isEmpty before passing the result to C string functions.
const char *REString::UTF8String() const
{
	return static_cast<const char *>(stringBuffer());
}

// The other methods use this as a byte count, not a character count: isEqual compares it with
// strlen and append copies that many bytes.
unsigned int REString::length() const
{
	return REStringUtilsPrivate::stringLengthFromUTF8Buffer(_p);
}

bool REString::operator==(const REString &other) const
{
	return REStringUtilsPrivate::isBuffersEqual(_p, other._p);
}

bool REString::isEqual(const REString &other) const
{
	return *this == other;
}

bool REString::isEqual(const REMutableString &other) const
{
	return REStringUtilsPrivate::isBuffersEqual(_p, other._p);
}

bool REString::isEqual(const REWideString &other) const
{
	// The wide text is encoded to UTF-8 first, so the comparison is between bytes of one encoding.
	return *this == REString(other);
}

bool REString::isEqual(const wchar_t *wideString, unsigned int wideStringLength) const
{
	return *this == REString(wideString, wideStringLength);
}

bool REString::isEqual(const char *utf8String, unsigned int utf8StringLength) const
{
	const unsigned int otherLength = utf8Length(utf8String, utf8StringLength);
	if (otherLength != length())
		return false;
	// Null or zero-length text equals an empty string. Returning here also keeps the null
	// UTF8String of an empty string away from memcmp.
	if (otherLength == 0)
		return true;
	return memcmp(UTF8String(), utf8String, otherLength) == 0;
}

REMutableString REString::mutableString() const
{
	return REMutableString(REStringUtilsPrivate::makeCopy(_p));
}

REWideString REString::wideString() const
{
	return REWideString(REStringUtilsPrivate::getWideFromUTF8(_p));
}

bool REString::isContainsNonASCII() const
{
	const unsigned char *s = reinterpret_cast<const unsigned char *>(UTF8String());
	const unsigned int n = length();
	for (unsigned int i = 0; i < n; i++) {
		// 0xC2 to 0xF4 are the bytes that start a multi-byte character in valid UTF-8, so one of
		// them settles it. The é, stored as C3 A9, is found by its C3; the A9 is never needed.
		if (s[i] >= 0xC2 && s[i] <= 0xF4)
			return true;
	}
	return false;
}

bool REString::isContaines(const char *utf8String) const
{
	// An empty but non-null search text is found in any string that is not empty, as strstr
	// matches it at the start.
	if (!utf8String || isEmpty())
		return false;
	return strstr(UTF8String(), utf8String) != nullptr;
}

bool REString::isContaines(const wchar_t *wideString) const
{
	REString encoded(wideString);
	if (encoded.isEmpty())
		return false;
	return isContaines(encoded.UTF8String());
}

REStringList REString::split(const char *separatorString) const
{
	REStringList list;
	if (!separatorString || !*separatorString || isEmpty())
		return list;
	const char *text = UTF8String();
	const size_t separatorLength = strlen(separatorString);
	// A text without the separator gives an empty list, not a list holding the whole text.
	if (!strstr(text, separatorString))
		return list;
	const char *from = text;
	const char *at;
	while ((at = strstr(from, separatorString)) != nullptr) {
		// Two separators in a row give an empty entry, but one at the end adds nothing: "a,,b,"
		// split at "," gives "a", "" and "b".
		list += REString(from, static_cast<unsigned int>(at - from));
		from = at + separatorLength;
	}
	if (*from)
		list += REString(from);
	return list;
}

bool REString::isDigit() const
{
	const unsigned int n = length();
	if (n == 0)
		return false;
	const unsigned char *s = reinterpret_cast<const unsigned char *>(UTF8String());
	for (unsigned int i = 0; i < n; i++) {
		// The range test comes first because isdigit may depend on the locale for bytes from 0x80
		// up. Signs, points and spaces fail too: "12" is accepted, "-5" and "1.5" are not.
		if (s[i] >= 0x80 || !isdigit(s[i]))
			return false;
	}
	return true;
}

long long REString::integerValue(bool *isOk) const
{
	long long value = 0;
	// The empty test guards the parser from a null pointer. A result of 0 can be a real zero or a
	// failed read; only isOk, which may be null, tells them apart.
	const bool ok = isNotEmpty() && REStringUtilsPrivate::readFirstNumber(UTF8String(), &value, nullptr);
	if (isOk)
		*isOk = ok;
	return ok ? value : 0;
}

double REString::floatValue(bool *isOk) const
{
	double value = 0;
	// Works as integerValue does, but asks the parser for the double instead of the integer.
	const bool ok = isNotEmpty() && REStringUtilsPrivate::readFirstNumber(UTF8String(), nullptr, &value);
	if (isOk)
		*isOk = ok;
	return ok ? value : 0.0;
}

REString REString::pathExtension() const
{
	return REString(REStringUtilsPrivate::getPathExtension(_p));
}

REString REString::createWithFormat(const char *format, ...)
{
	if (!format)
		return REString();
	char buffer[kFormatBufferSize];
	va_list args;
	va_start(args, format);
	const int written = vsnprintf(buffer, sizeof(buffer), format, args);
	va_end(args);
	// Zero means an empty result and a negative value a formatting error; both give an empty
	// string.
	if (written <= 0)
		return REString();
	// vsnprintf returns the length the full text would have had. A 2000-byte result therefore
	// returns 2000 while the buffer holds 1023 bytes and the zero, and the length is cut to 1023.
	const unsigned int length = written >= static_cast<int>(sizeof(buffer)) ? sizeof(buffer) - 1
										  : static_cast<unsigned int>(written);
	return REString(buffer, length);
}

// ---- REMutableString ----------------------------------------------------------

REMutableString::REMutableString() {}

REMutableString::REMutableString(const char *utf8String, unsigned int utf8StringLength)
	: REString(utf8String, utf8StringLength)
{
}

REMutableString::REMutableString(const wchar_t *wideString, unsigned int wideStringLength)
	: REString(wideString, wideStringLength)
{
}

REMutableString::REMutableString(const REWideString &other) : REString(other) {}

REMutableString::REMutableString(const REString &other) : REString()
{
	setCopyOf(other);
}

REMutableString::REMutableString(const REMutableString &other) : REString()
{
	setCopyOf(other);
}

// Adopts the buffer without copying it, so pass one that no other string holds, as mutableString
// does with makeCopy.
REMutableString::REMutableString(const REPtr<REBuffer> &stringBuffer) : REString(stringBuffer) {}

REMutableString::~REMutableString() {}

void REMutableString::setCopyOf(const REStringBase &other)
{
	if (this == &other)
		return;
	// A real copy, even from a plain REString, so that later edits here cannot show in the source.
	_p = REStringUtilsPrivate::makeCopy(other._p);
}

REMutableString &REMutableString::operator=(const char *utf8String)
{
	setFromUTF8String(utf8String, ~0u, REStringTypeUTF8);
	return *this;
}

REMutableString &REMutableString::operator=(const wchar_t *wideString)
{
	setFromWideString(wideString, ~0u, REStringTypeUTF8);
	return *this;
}

REMutableString &REMutableString::operator=(const REWideString &other)
{
	setFromWideString(other.wideChars(), other.length(), REStringTypeUTF8);
	return *this;
}

REMutableString &REMutableString::operator=(const REString &other)
{
	setCopyOf(other);
	return *this;
}

REMutableString &REMutableString::operator=(const REMutableString &other)
{
	setCopyOf(other);
	return *this;
}

// Text without multi-byte characters is changed byte by byte in place. Other text goes through
// wchar_t, since a character spread over several bytes cannot be mapped one byte at a time.
REMutableString &REMutableString::mapCase(bool isLower)
{
	if (isEmpty())
		return *this;
	if (!isContainsNonASCII()) {
		// In place; a buffer that somehow got shared is made private first.
		if (_p.count() > 1)
			_p = REStringUtilsPrivate::makeCopy(_p);
		if (_p.isEmpty())
			return *this;
		char *s = static_cast<char *>(_p->buffer());
		for (; *s; s++) {
			// Stray bytes from 0x80 up, which the lead byte test lets through, are left as they
			// are.
			const unsigned char c = static_cast<unsigned char>(*s);
			if (c < 0x80)
				*s = static_cast<char>(isLower ? tolower(c) : toupper(c));
		}
		return *this;
	}
	REPtr<REBuffer> wide = REStringUtilsPrivate::getWideFromUTF8(_p);
	const unsigned int units = REStringUtilsPrivate::stringLengthFromWideBuffer(wide);
	// If the conversion gave nothing to work on, the text stays unchanged.
	if (units == 0)
		return *this;
	// This buffer comes from the conversion above and belongs to no string, so it can be changed
	// in place. The mapping follows the current C locale.
	wchar_t *w = static_cast<wchar_t *>(wide->buffer());
	for (unsigned int i = 0; i < units && w[i]; i++)
		w[i] = static_cast<wchar_t>(isLower ? towlower(static_cast<wint_t>(w[i])) : towupper(static_cast<wint_t>(w[i])));
	// A changed case can need a different number of UTF-8 bytes, so the result gets a new buffer
	// and is not written over the old one.
	_p = REStringUtilsPrivate::getUTF8FromWide(wide);
	return *this;
}

REMutableString &REMutableString::toLower()
{
	return mapCase(true);
}

REMutableString &REMutableString::toUpper()
{
	return mapCase(false);
}

REMutableString &REMutableString::append(const char *utf8String, unsigned int utf8StringLength)
{
	const unsigned int addLength = utf8Length(utf8String, utf8StringLength);
	if (addLength == 0)
		return *this;
	const unsigned int oldLength = length();
	// Catches a sum that wraps: 10 + 0xFFFFFFF5 + 1 gives 0, which is less than 10. The text then
	// stays as it was.
	if (oldLength + addLength + 1 < oldLength)
		return *this;
	// One byte more than the two texts, for the terminating zero.
	REPtr<REBuffer> made = REStringUtilsPrivate::newBufferWithSize(oldLength + addLength + 1);
	if (made.isEmpty())
		return *this;
	char *out = static_cast<char *>(made->buffer());
	if (oldLength)
		memcpy(out, UTF8String(), oldLength);
	memcpy(out + oldLength, utf8String, addLength);
	out[oldLength + addLength] = 0;
	// The old buffer is let go only here, after both copies, so the added text may be part of this
	// string.
	_p = made;
	return *this;
}

REMutableString &REMutableString::append(const wchar_t *wideString, unsigned int wideStringLength)
{
	REString encoded(wideString, wideStringLength);
	if (encoded.isNotEmpty())
		append(encoded.UTF8String(), encoded.length());
	return *this;
}

REMutableString &REMutableString::appendFormat(const char *format, ...)
{
	if (!format)
		return *this;
	char buffer[kFormatBufferSize];
	va_list args;
	va_start(args, format);
	const int written = vsnprintf(buffer, sizeof(buffer), format, args);
	va_end(args);
	if (written <= 0)
		return *this;
	// One call adds at most 1023 bytes; the length is cut as in createWithFormat.
	const unsigned int n = written >= static_cast<int>(sizeof(buffer)) ? sizeof(buffer) - 1
									  : static_cast<unsigned int>(written);
	// The formatted text sits in the local buffer by now, so the arguments may have pointed into
	// this string.
	return append(buffer, n);
}

// Works in two passes: the first counts the matches to get the exact size, the second writes the
// new text. Matches are taken from left to right and do not overlap: replacing "aa" with "b" in
// "aaa" finds one match and gives "ba".
void REMutableString::replaceWithLen(const char *s, const char *n, unsigned int sLen, unsigned int nLen)
{
	if (!s || sLen == 0 || isEmpty())
		return;
	const char *text = UTF8String();
	const size_t textLength = strnlen(text, length());
	// A null replacement deletes the matches.
	if (!n)
		nLen = 0;

	size_t occurrences = 0;
	for (size_t i = 0; i + sLen <= textLength;) {
		if (memcmp(text + i, s, sLen) == 0) {
			occurrences++;
			i += sLen;
		} else {
			i++;
		}
	}
	if (occurrences == 0)
		return;

	// Signed 64-bit arithmetic, as the change per match can be negative: removing "-" from "a-b-c"
	// gives 5 + 2 * (0 - 1) = 3.
	const long long newLength = static_cast<long long>(textLength) +
				    static_cast<long long>(occurrences) * (static_cast<long long>(nLen) - sLen);
	// When nothing is left the string becomes truly empty and does not keep a buffer with only a
	// zero in it.
	if (newLength <= 0) {
		_p.release();
		return;
	}
	// The size with its terminating zero must fit 32 bits; 0xFFFFFFFF + 1 would wrap to 0.
	if (newLength >= 0xFFFFFFFFll)
		return;
	REPtr<REBuffer> made = REStringUtilsPrivate::newBufferWithSize(static_cast<unsigned int>(newLength) + 1);
	if (made.isEmpty())
		return;
	char *out = static_cast<char *>(made->buffer());
	size_t o = 0;
	for (size_t i = 0; i < textLength;) {
		// Must match exactly as the counting loop does, or the output would no longer fit the size
		// worked out from the count.
		if (i + sLen <= textLength && memcmp(text + i, s, sLen) == 0) {
			if (nLen)
				memcpy(out + o, n, nLen);
			o += nLen;
			i += sLen;
		} else {
			out[o++] = text[i++];
		}
	}
	out[o] = 0;
	// Swapped in last, since text, and perhaps s and n, point into the old buffer until now.
	_p = made;
}

REMutableString &REMutableString::replace(const char *utf8String, const char *withUTF8String)
{
	// A null or empty search text gets length 0, which leaves the string unchanged.
	replaceWithLen(utf8String, withUTF8String, utf8String ? static_cast<unsigned int>(strlen(utf8String)) : 0,
		       withUTF8String ? static_cast<unsigned int>(strlen(withUTF8String)) : 0);
	return *this;
}

REMutableString &REMutableString::replace(char utf8Char, char withUTF8Char)
{
	if (isEmpty())
		return *this;
	// A REMutableString copied through a plain REString reference shares its buffer, so the count
	// can be above 1. Writing without this copy would change the other string too.
	if (_p.count() > 1)
		_p = REStringUtilsPrivate::makeCopy(_p);
	if (_p.isEmpty())
		return *this;
	// Compares single bytes, so both arguments should be ASCII; swapping one byte of a multi-byte
	// character would break it.
	for (char *s = static_cast<char *>(_p->buffer()); *s; s++) {
		if (*s == utf8Char)
			*s = withUTF8Char;
	}
	return *this;
}

REMutableString &REMutableString::replace(const wchar_t *wideString, const wchar_t *withWideString)
{
	REString what(wideString);
	REString with(withWideString);
	// Both texts are in UTF-8 by now, like the stored bytes. An empty replacement arrives as null
	// with length 0 and deletes the matches.
	replaceWithLen(what.UTF8String(), with.UTF8String(), what.length(), with.length());
	return *this;
}

REMutableString &REMutableString::appendPathComponent(const char *pComponent)
{
	// The helper's result replaces the handle as a whole, so a buffer shared with another string
	// is not edited here.
	_p = REStringUtilsPrivate::getAppendedWithPathComponent(_p, pComponent);
	return *this;
}

REMutableString &REMutableString::removeLastPathComponent()
{
	_p = REStringUtilsPrivate::getRemovedLastPathComponent(_p);
	return *this;
}

REMutableString &REMutableString::removePathExtension()
{
	_p = REStringUtilsPrivate::getRemovedPathExtension(_p);
	return *this;
}

// ---- REStaticString -----------------------------------------------------------

void REStaticString::freeNonCopyBuffMem(void *mem) {}

// Borrows the text instead of copying it. The memory must stay alive and unchanged as long as this
// string, or any copy that shares its buffer, is in use.
REStaticString::REStaticString(const char *utf8String, unsigned int utf8StringLength) : REString()
{
	const unsigned int n = utf8Length(utf8String, utf8StringLength);
	// No text leaves the string empty, and ~0u is refused because n + 1 would wrap to 0.
	if (n == 0 || n == ~0u)
		return;
	// The size covers the terminating zero, so "abc" gives 4 bytes, and a caller who passes a
	// length must have a zero right behind it. The release function does nothing, but it has to be
	// passed: with null, REBufferNoCopy would copy the bytes.
	REBufferNoCopy *buffer = new (std::nothrow) REBufferNoCopy(utf8String, n + 1, &REStaticString::freeNonCopyBuffMem);
	if (buffer)
		_p = REPtr<REBuffer>(buffer);
}

REStaticString::REStaticString(const wchar_t *wideString, unsigned int wideStringLength) : REString()
{
	unsigned int n = wideStringLength;
	if (n == ~0u)
		n = wideString ? static_cast<unsigned int>(wcslen(wideString)) : 0;
	// Keeps (n + 1) * sizeof(wchar_t) within 32 bits. With a 4-byte wchar_t, n must be below
	// 0x3FFFFFFE, so the size is at most 0xFFFFFFF8.
	if (!wideString || n == 0 || n >= (~0u / sizeof(wchar_t)) - 1)
		return;
	REBufferNoCopy *buffer = new (std::nothrow)
		REBufferNoCopy(wideString, (n + 1) * sizeof(wchar_t), &REStaticString::freeNonCopyBuffMem);
	if (buffer)
		_p = REPtr<REBuffer>(buffer);
}

REStaticString::~REStaticString() {}

// ---- REWideString -------------------------------------------------------------

REWideString::REWideString() {}

REWideString::REWideString(const char *utf8String, unsigned int utf8StringLength)
	: REStringBase(utf8String, utf8StringLength, REStringTypeWide)
{
}

REWideString::REWideString(const wchar_t *wideString, unsigned int wideStringLength)
	: REStringBase(wideString, wideStringLength, REStringTypeWide)
{
}

REWideString::REWideString(const REString &other)
	: REStringBase(other.UTF8String(), other.length(), REStringTypeWide)
{
}

REWideString::REWideString(const REMutableString &other)
	: REStringBase(other.UTF8String(), other.length(), REStringTypeWide)
{
}

// Sharing is enough here: the methods of REWideString replace _p and do not write into the buffer.
REWideString::REWideString(const REWideString &other) : REStringBase(other._p) {}

REWideString::REWideString(const REPtr<REBuffer> &stringBuffer) : REStringBase(stringBuffer) {}

REWideString::~REWideString() {}

REWideString &REWideString::operator=(const char *utf8String)
{
	setFromUTF8String(utf8String, ~0u, REStringTypeWide);
	return *this;
}

REWideString &REWideString::operator=(const wchar_t *wideString)
{
	setFromWideString(wideString, ~0u, REStringTypeWide);
	return *this;
}

REWideString &REWideString::operator=(const REString &other)
{
	setFromUTF8String(other.UTF8String(), other.length(), REStringTypeWide);
	return *this;
}

REWideString &REWideString::operator=(const REMutableString &other)
{
	setFromUTF8String(other.UTF8String(), other.length(), REStringTypeWide);
	return *this;
}

REWideString &REWideString::operator=(const REWideString &other)
{
	if (this != &other)
		_p = other._p;
	if (other._p.isEmpty())
		_p.release();
	return *this;
}

// Null for an empty string. The width of a wchar_t differs between platforms, so the bytes should
// not be stored or sent as they are.
const wchar_t *REWideString::wideChars() const
{
	return static_cast<const wchar_t *>(stringBuffer());
}

// Counts wchar_t units, not bytes.
unsigned int REWideString::length() const
{
	return REStringUtilsPrivate::stringLengthFromWideBuffer(_p);
}

REString REWideString::string() const
{
	return REString(REStringUtilsPrivate::getUTF8FromWide(_p));
}

REMutableString REWideString::mutableString() const
{
	// The conversion makes a new buffer, so the mutable string can adopt it without a further
	// copy.
	return REMutableString(REStringUtilsPrivate::getUTF8FromWide(_p));
}

// ---- REStringList -------------------------------------------------------------

REStringList::REStringList() {}

REStringList::REStringList(const REStringList &other) : REList<REString>(other) {}

REStringList::~REStringList() {}

REStringList &REStringList::operator=(const REStringList &other)
{
	REList<REString>::operator=(other);
	return *this;
}

REStringList &REStringList::operator+=(const REString &value)
{
	// The entry shares the buffer of value, even when value is a REMutableString; the share count
	// test in the in-place edits keeps the entry's text unchanged.
	add(value);
	return *this;
}

} // namespace BayeuxCpp
