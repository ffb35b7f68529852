/*
 * Implements a tagged value: a type tag beside one union word that holds a number or bool inline,
 * or a pointer to a heap string, map or list that the variant owns. Constructors start from the
 * none state and then use the assignment operators, which free the old content through clean()
 * before they set the word and the tag. Conversions switch on the tag and give zero or false for
 * what they cannot convert. Comparison follows the type of the left side, so swapping the sides
 * can change the answer.
 */
#include "REVariant.h"
#include "REVariantList.h"
#include "REVariantMap.h"

#include <math.h>
#include <new>
#include <string.h>
#include <strings.h>

namespace BayeuxCpp {

namespace {

// Truncates toward zero and saturates, because casting an out-of-range double to an integer is
// undefined in C++. So -2.9 gives -2, 1e19 gives INT64_MAX and NaN gives 0.
long long doubleToInt64(double d)
{
	if (isnan(d))
		return 0;
	d = trunc(d);
	// As a double this literal rounds up to 2^63, the first value that does not fit, hence >= and
	// not >.
	if (d >= 9223372036854775807.0)
		return INT64_MAX;
	if (d <= -9223372036854775808.0)
		return INT64_MIN;
	return static_cast<long long>(d);
}

// Negative values take the signed conversion and wrap modulo 2^64: -1.5 truncates to -1 and
// becomes 0xFFFFFFFFFFFFFFFF. toInt() relies on this, since the low 32 bits of that word are -1
// again.
unsigned long long doubleToUInt64(double d)
{
	if (isnan(d))
		return 0;
	d = trunc(d);
	if (d < 0)
		return static_cast<unsigned long long>(doubleToInt64(d));
	if (d >= 18446744073709551615.0)
		return UINT64_MAX;
	return static_cast<unsigned long long>(d);
}

// A private byte copy: variants never share a string buffer.
REString *newStringCopy(const REString &s)
{
	return new (std::nothrow) REString(s.UTF8String(), s.length());
}

} // namespace

REVariant::REVariant() : _t(NoneType)
{
	// The whole word must be zero, because isNULL() reads all of it whatever the tag says.
	_u.uint64Value = 0;
}

// The converting constructors delegate to the default one first: the assignment calls clean(),
// which would otherwise read an unset tag and might delete a stray pointer.
REVariant::REVariant(int v) : REVariant()
{
	*this = v;
}
REVariant::REVariant(unsigned int v) : REVariant()
{
	*this = v;
}
REVariant::REVariant(long long v) : REVariant()
{
	*this = v;
}
REVariant::REVariant(unsigned long long v) : REVariant()
{
	*this = v;
}
REVariant::REVariant(float v) : REVariant()
{
	*this = v;
}
REVariant::REVariant(double v) : REVariant()
{
	*this = v;
}
REVariant::REVariant(long double v) : REVariant()
{
	*this = v;
}
REVariant::REVariant(bool v) : REVariant()
{
	*this = v;
}
REVariant::REVariant(const char *v) : REVariant()
{
	*this = v;
}
REVariant::REVariant(const wchar_t *v) : REVariant()
{
	*this = v;
}
REVariant::REVariant(const REString &v) : REVariant()
{
	*this = v;
}
REVariant::REVariant(const REVariantMap &v) : REVariant()
{
	*this = v;
}
REVariant::REVariant(const REVariantList &v) : REVariant()
{
	*this = v;
}
REVariant::REVariant(const REVariant &v) : REVariant()
{
	setCopy(v);
}

REVariant::~REVariant()
{
	clean();
}

// Deletes the owned object through its real type, since deleting a void pointer would run no
// destructor. Maps and lists free their nested variants in turn. With the word and tag reset, a
// second call finds nothing to delete.
void REVariant::clean()
{
	switch (_t) {
	case StringType:
		delete static_cast<REString *>(_u.pointerValue);
		break;
	case MapType:
		delete static_cast<REVariantMap *>(_u.pointerValue);
		break;
	case ListType:
		delete static_cast<REVariantList *>(_u.pointerValue);
		break;
	default:
		break;
	}
	_u.uint64Value = 0;
	_t = NoneType;
}

REVariant &REVariant::operator=(int v)
{
	return *this = static_cast<long long>(v);
}

// A 32-bit unsigned value fits in a long long, so it gets the signed tag and isNumber() holds for
// it, unlike for an unsigned long long.
REVariant &REVariant::operator=(unsigned int v)
{
	return *this = static_cast<long long>(v);
}

REVariant &REVariant::operator=(long long v)
{
	clean();
	_u.int64Value = v;
	_t = IntegerType;
	return *this;
}

REVariant &REVariant::operator=(unsigned long long v)
{
	clean();
	_u.uint64Value = v;
	_t = UnsignedIntegerType;
	return *this;
}

REVariant &REVariant::operator=(float v)
{
	return *this = static_cast<double>(v);
}

REVariant &REVariant::operator=(double v)
{
	clean();
	_u.doubleValue = v;
	_t = RealType;
	return *this;
}

// Narrowed to double, so extra precision of a long double is lost.
REVariant &REVariant::operator=(long double v)
{
	return *this = static_cast<double>(v);
}

REVariant &REVariant::operator=(bool v)
{
	// Writing the bool may set only part of the word; clean() has zeroed the rest, so isNULL()
	// sees false as zero.
	clean();
	_u.boolValue = v;
	_t = BoolType;
	return *this;
}

// A null pointer gives a none value, not an empty string. If the allocation fails the variant also
// ends as none, with its old content gone.
REVariant &REVariant::operator=(const char *v)
{
	if (!v) {
		clean();
		return *this;
	}
	REString *s = new (std::nothrow) REString(v);
	clean();
	if (s) {
		_u.pointerValue = s;
		_t = StringType;
	}
	return *this;
}

REVariant &REVariant::operator=(const wchar_t *v)
{
	if (!v) {
		clean();
		return *this;
	}
	REString *s = new (std::nothrow) REString(v);
	clean();
	if (s) {
		_u.pointerValue = s;
		_t = StringType;
	}
	return *this;
}

// The copy is made before clean() because v may be the very string this variant holds.
void REVariant::setString(const REString &v)
{
	REString *s = newStringCopy(v);
	clean();
	if (s) {
		_u.pointerValue = s;
		_t = StringType;
	}
}

REVariant &REVariant::operator=(const REString &v)
{
	setString(v);
	return *this;
}

// The map is copied before clean(), as v may be nested inside the content that clean() frees. A
// failed allocation leaves none.
REVariant &REVariant::operator=(const REVariantMap &v)
{
	REVariantMap *m = new (std::nothrow) REVariantMap(v);
	clean();
	if (m) {
		_u.pointerValue = m;
		_t = MapType;
	}
	return *this;
}

REVariant &REVariant::operator=(const REVariantList &v)
{
	REVariantList *l = new (std::nothrow) REVariantList(v);
	clean();
	if (l) {
		_u.pointerValue = l;
		_t = ListType;
	}
	return *this;
}

REVariant &REVariant::operator=(const REVariant &v)
{
	// Without this check, assigning a number to itself would lose it: setCopy() cleans the target
	// before it reads the source word.
	if (this != &v)
		setCopy(v);
	return *this;
}

// Strings, maps and lists go through their own assignment so that each variant gets its own
// object; copying the pointer alone would make two variants delete it.
void REVariant::setCopy(const REVariant &v)
{
	switch (v._t) {
	case StringType:
		setString(*static_cast<const REString *>(v._u.pointerValue));
		break;
	case MapType:
		*this = *static_cast<const REVariantMap *>(v._u.pointerValue);
		break;
	case ListType:
		*this = *static_cast<const REVariantList *>(v._u.pointerValue);
		break;
	default:
		clean();
		_u = v._u;
		_t = v._t;
		break;
	}
}

REString &REVariant::toString()
{
	if (_t != StringType)
		*this = REString();
	// Reached only when the empty string could not be allocated. The caller still needs a
	// reference, so it gets a shared string, emptied each time; what is written there does not
	// reach the variant.
	if (_t != StringType) {
		static REString failed;
		failed.clear();
		return failed;
	}
	return *static_cast<REString *>(_u.pointerValue);
}

// Unlike the non-const form this leaves the variant as it is; another type reads as a shared empty
// string, not as its number in text.
const REString &REVariant::toString() const
{
	static const REString empty;
	return _t == StringType ? *static_cast<const REString *>(_u.pointerValue) : empty;
}

REVariantMap &REVariant::toMap()
{
	if (_t != MapType)
		*this = REVariantMap();
	return *static_cast<REVariantMap *>(_u.pointerValue);
}

const REVariantMap &REVariant::toMap() const
{
	static const REVariantMap empty;
	return _t == MapType ? *static_cast<const REVariantMap *>(_u.pointerValue) : empty;
}

REVariantList &REVariant::toList()
{
	if (_t != ListType)
		*this = REVariantList();
	return *static_cast<REVariantList *>(_u.pointerValue);
}

const REVariantList &REVariant::toList() const
{
	static const REVariantList empty;
	return _t == ListType ? *static_cast<const REVariantList *>(_u.pointerValue) : empty;
}

// An unsigned value above INT64_MAX comes out negative, while a real is clamped. None, maps and
// lists give 0.
long long REVariant::toInt64() const
{
	switch (_t) {
	case IntegerType:
		return _u.int64Value;
	case UnsignedIntegerType:
		return static_cast<long long>(_u.uint64Value);
	case RealType:
		return doubleToInt64(_u.doubleValue);
	case BoolType:
		return _u.boolValue ? 1 : 0;
	case StringType: {
		const REString &s = toString();
		bool ok = false;
		// The text must pass isDigit() and the parse must also report success; otherwise the
		// result is 0, which callers cannot tell from a real zero.
		if (s.isDigit()) {
			const long long v = s.integerValue(&ok);
			if (ok)
				return v;
		}
		return 0;
	}
	default:
		return 0;
	}
}

// Only unsigned and real values need their own path. The rest are converted as signed and
// reinterpreted, so integer -1 gives UINT64_MAX.
unsigned long long REVariant::toUInt64() const
{
	switch (_t) {
	case UnsignedIntegerType:
		return _u.uint64Value;
	case RealType:
		return doubleToUInt64(_u.doubleValue);
	default:
		return static_cast<unsigned long long>(toInt64());
	}
}

// Keeps the low 32 bits instead of clamping: 4294967297 (2^32 + 1) gives 1, and -1 passes through
// 0xFFFFFFFF back to -1.
int REVariant::toInt() const
{
	return static_cast<int>(static_cast<unsigned int>(toUInt64() & 0xFFFFFFFFull));
}

unsigned int REVariant::toUInt() const
{
	return static_cast<unsigned int>(toUInt64() & 0xFFFFFFFFull);
}

// Integers beyond 2^53 in size may be rounded, as a double has 53 bits of precision.
double REVariant::toDouble() const
{
	switch (_t) {
	case IntegerType:
		return static_cast<double>(_u.int64Value);
	case UnsignedIntegerType:
		return static_cast<double>(_u.uint64Value);
	case RealType:
		return _u.doubleValue;
	case BoolType:
		return _u.boolValue ? 1.0 : 0.0;
	case StringType: {
		const REString &s = toString();
		bool ok = false;
		if (s.isDigit()) {
			const double v = s.floatValue(&ok);
			if (ok)
				return v;
		}
		return 0.0;
	}
	default:
		return 0.0;
	}
}

bool REVariant::toBool() const
{
	switch (_t) {
	case IntegerType:
		return _u.int64Value != 0;
	case UnsignedIntegerType:
		return _u.uint64Value != 0;
	case RealType:
		return _u.doubleValue != 0.0;
	case BoolType:
		return _u.boolValue;
	case StringType: {
		const REString &s = toString();
		// Only the four letters of "true", in either case, count; "1" and "yes" are false.
		return s.length() == 4 && strncasecmp(s.UTF8String(), "true", 4) == 0;
	}
	default:
		return false;
	}
}

long long REVariant::otherAsInt64(const REVariant &v) const
{
	switch (v._t) {
	case IntegerType:
	case UnsignedIntegerType:
	case RealType:
	case BoolType:
	case StringType:
		return v.toInt64();
	default:
		return 0;
	}
}

unsigned long long REVariant::otherAsUInt64(const REVariant &v) const
{
	switch (v._t) {
	case IntegerType:
	case UnsignedIntegerType:
	case RealType:
	case BoolType:
	case StringType:
		return v.toUInt64();
	default:
		return 0;
	}
}

double REVariant::otherAsDouble(const REVariant &v) const
{
	switch (v._t) {
	case IntegerType:
	case UnsignedIntegerType:
	case RealType:
	case BoolType:
	case StringType:
		return v.toDouble();
	default:
		return 0.0;
	}
}

bool REVariant::isEqualToVariant(const REVariant &v) const
{
	// None has no case in the switch below, so two none values are equal only through this check.
	// It also makes none, 0, 0.0 and false equal to one another.
	if (isNULL() && v.isNULL())
		return true;
	// The other value is converted to this one's type. Integer 1 against real 1.9 compares 1 with
	// 1 and is equal; real 1.9 against integer 1 compares 1.9 with 1.0 and is not.
	switch (_t) {
	case IntegerType:
		return _u.int64Value == otherAsInt64(v);
	case UnsignedIntegerType:
		return _u.uint64Value == otherAsUInt64(v);
	case RealType:
		return _u.doubleValue == otherAsDouble(v);
	case BoolType:
		return toBool() == v.toBool();
	case StringType:
		return v._t == StringType && toString() == v.toString();
	case MapType:
		return v._t == MapType && toMap().isEqualToMap(v.toMap());
	case ListType:
		return v._t == ListType && toList().isEqualToList(v.toList());
	default:
		return false;
	}
}

} // namespace BayeuxCpp
