#ifndef BAYEUXCPP_RESTRING_H
#define BAYEUXCPP_RESTRING_H

// The string family. A string is a handle to a shared byte buffer holding
// the text and its terminating zero; an empty string holds no buffer.
// Share counts are plain integers: a string and every handle sharing its
// buffer are copied and released by one thread at a time. Texts that cross
// threads are handed over as copies of their bytes.

#include "REBuffer.h"
#include "REList.h"
#include "REPtr.h"

#include <wchar.h>

namespace BayeuxCpp {

class REString;
class REMutableString;
class REWideString;
class REStringList;

typedef enum _reStringType {
	REStringTypeUTF8 = 0,
	REStringTypeWide = 1
} REStringType;

class REStringBase {
public:
	REStringBase();
	REStringBase(const char *utf8String, unsigned int utf8StringLength, _reStringType toType);
	REStringBase(const wchar_t *wideString, unsigned int wideStringLength, _reStringType toType);
	REStringBase(const REPtr<REBuffer> &stringBuffer);
	virtual ~REStringBase();

	void setFromUTF8String(const char *utf8String, unsigned int utf8StringLength, _reStringType toType);
	void setFromWideString(const wchar_t *wideString, unsigned int wideStringLength, _reStringType toType);

	const void *stringBuffer() const;
	unsigned int stringBufferSize() const;
	bool isEmpty() const;
	bool isNotEmpty() const;
	void clear();
	bool operator==(const REStringBase &other) const;

protected:
	friend class REString;
	friend class REMutableString;
	friend class REWideString;
	REPtr<REBuffer> _p;
};

// Immutable UTF-8 text; copies share the buffer.
class REString : public REStringBase {
public:
	REString();
	REString(const char *utf8String, unsigned int utf8StringLength = ~0u);
	REString(const wchar_t *wideString, unsigned int wideStringLength = ~0u);
	REString(const REWideString &other);
	REString(const REString &other);
	REString(const REMutableString &other);
	REString(const REPtr<REBuffer> &stringBuffer);
	virtual ~REString();

	REString &operator=(const char *utf8String);
	REString &operator=(const wchar_t *wideString);
	REString &operator=(const REWideString &other);
	REString &operator=(const REString &other);
	REString &operator=(const REMutableString &other);

	// Null for an empty string.
	const char *UTF8String() const;
	unsigned int length() const;

	bool operator==(const REString &other) const;
	bool operator!=(const REString &other) const { return !(*this == other); }
	bool isEqual(const REString &other) const;
	bool isEqual(const REMutableString &other) const;
	bool isEqual(const REWideString &other) const;
	bool isEqual(const wchar_t *wideString, unsigned int wideStringLength = ~0u) const;
	bool isEqual(const char *utf8String, unsigned int utf8StringLength = ~0u) const;

	REMutableString mutableString() const;
	REWideString wideString() const;

	bool isContainsNonASCII() const;
	bool isContaines(const char *utf8String) const;
	bool isContaines(const wchar_t *wideString) const;
	REStringList split(const char *separatorString) const;

	bool isDigit() const;
	long long integerValue(bool *isOk = nullptr) const;
	double floatValue(bool *isOk = nullptr) const;

	REString pathExtension() const;

	// Printf-formatted text, at most 1023 bytes (longer output is cut).
	static REString createWithFormat(const char *format, ...) __attribute__((format(printf, 1, 2)));
};

// UTF-8 text changed in place or replaced; its buffer is never shared.
class REMutableString : public REString {
public:
	REMutableString();
	REMutableString(const char *utf8String, unsigned int utf8StringLength = ~0u);
	REMutableString(const wchar_t *wideString, unsigned int wideStringLength = ~0u);
	REMutableString(const REWideString &other);
	REMutableString(const REString &other);
	REMutableString(const REMutableString &other);
	// Shares: given only buffers made for it that moment.
	REMutableString(const REPtr<REBuffer> &stringBuffer);
	virtual ~REMutableString();

	REMutableString &operator=(const char *utf8String);
	REMutableString &operator=(const wchar_t *wideString);
	REMutableString &operator=(const REWideString &other);
	REMutableString &operator=(const REString &other);
	REMutableString &operator=(const REMutableString &other);

	REMutableString &toLower();
	REMutableString &toUpper();
	REMutableString &append(const char *utf8String, unsigned int utf8StringLength = ~0u);
	REMutableString &append(const wchar_t *wideString, unsigned int wideStringLength = ~0u);
	REMutableString &appendFormat(const char *format, ...) __attribute__((format(printf, 2, 3)));
	REMutableString &replace(const char *utf8String, const char *withUTF8String = nullptr);
	REMutableString &replace(char utf8Char, char withUTF8Char);
	REMutableString &replace(const wchar_t *wideString, const wchar_t *withWideString = nullptr);
	void replaceWithLen(const char *s, const char *n, unsigned int sLen, unsigned int nLen);
	REMutableString &appendPathComponent(const char *pComponent);
	REMutableString &removeLastPathComponent();
	REMutableString &removePathExtension();

private:
	void setCopyOf(const REStringBase &other);
	REMutableString &mapCase(bool isLower);
};

// Wraps the caller's text without copying: the text must stay alive and
// unchanged while this string, or any REString copied from it, exists.
class REStaticString : public REString {
public:
	REStaticString(const char *utf8String, unsigned int utf8StringLength = ~0u);
	REStaticString(const wchar_t *wideString, unsigned int wideStringLength = ~0u);
	virtual ~REStaticString();

	static void freeNonCopyBuffMem(void *mem);
};

// Wide text (32-bit units); undecodable UTF-8 bytes are kept as escape
// pairs so UTF-8 to wide and back is lossless.
class REWideString : public REStringBase {
public:
	REWideString();
	REWideString(const char *utf8String, unsigned int utf8StringLength = ~0u);
	REWideString(const wchar_t *wideString, unsigned int wideStringLength = ~0u);
	REWideString(const REString &other);
	REWideString(const REMutableString &other);
	REWideString(const REWideString &other);
	REWideString(const REPtr<REBuffer> &stringBuffer);
	virtual ~REWideString();

	REWideString &operator=(const char *utf8String);
	REWideString &operator=(const wchar_t *wideString);
	REWideString &operator=(const REString &other);
	REWideString &operator=(const REMutableString &other);
	REWideString &operator=(const REWideString &other);

	const wchar_t *wideChars() const;
	unsigned int length() const;
	REString string() const;
	REMutableString mutableString() const;
};

class REStringList : public REList<REString> {
public:
	REStringList();
	REStringList(const REStringList &other);
	virtual ~REStringList();

	REStringList &operator=(const REStringList &other);
	REStringList &operator+=(const REString &value);
};

} // namespace BayeuxCpp

#endif
