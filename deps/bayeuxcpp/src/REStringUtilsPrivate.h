#ifndef BAYEUXCPP_RESTRINGUTILSPRIVATE_H
#define BAYEUXCPP_RESTRINGUTILSPRIVATE_H

#include "REBuffer.h"
#include "REPtr.h"

#include <wchar.h>

namespace BayeuxCpp {

// Buffer creation, UTF-8/wide conversion, path and number routines of the
// string family. Stateless; every result is a new handle (count 1) or empty.
// A length with all bits set means "up to the terminating zero".
class REStringUtilsPrivate {
public:
	static REPtr<REBuffer> newBufferWithSize(unsigned int size);
	static REPtr<REBuffer> newBuffForUTF8String(const char *utf8String, unsigned int utf8StringLength = ~0u);
	static REPtr<REBuffer> newBuffForWideString(const wchar_t *wideString, unsigned int wideStringLength = ~0u);

	static REPtr<REBuffer> getWideFromUTF8(const char *utf8String, unsigned int utf8StringLength);
	static REPtr<REBuffer> getUTF8FromWide(const wchar_t *wideString, unsigned int wideStringLength);
	static REPtr<REBuffer> getWideFromUTF8(const REPtr<REBuffer> &utf8StringBuffer);
	static REPtr<REBuffer> getUTF8FromWide(const REPtr<REBuffer> &wideStringBuffer);

	// Decode and encode into caller arrays; no terminating zero is written.
	// The wide array needs 2 units per input byte, the byte array 4 per unit.
	static int charsToWide(const char *s, int sLength, wchar_t *wide);
	static int wideToChars(const wchar_t *wide, int wideLength, char *s);

	static unsigned int stringLengthFromUTF8Buffer(const REPtr<REBuffer> &buffer);
	static unsigned int stringLengthFromWideBuffer(const REPtr<REBuffer> &buffer);
	static REPtr<REBuffer> makeCopy(const REPtr<REBuffer> &buffer);
	static bool isBuffersEqual(const REPtr<REBuffer> &b1, const REPtr<REBuffer> &b2);

	static REPtr<REBuffer> getAppendedWithPathComponent(const REPtr<REBuffer> &utf8Buffer, const char *component);
	static REPtr<REBuffer> getRemovedLastPathComponent(const REPtr<REBuffer> &utf8Buffer);
	static REPtr<REBuffer> getRemovedPathExtension(const REPtr<REBuffer> &utf8Buffer);
	static REPtr<REBuffer> getPathExtension(const REPtr<REBuffer> &utf8Buffer);

	static bool readFirstNumber(const char *str, long long *integerValue, double *floatValue);
};

} // namespace BayeuxCpp

#endif
