#ifndef BAYEUXCPP_REVARIANT_H
#define BAYEUXCPP_REVARIANT_H

#include "REString.h"

#include <stdint.h>

namespace BayeuxCpp {

class REVariantMap;
class REVariantList;

// One tagged value; it owns the string, map or list it holds, and copies
// copy them whole (strings included, byte for byte), so a copy shares
// nothing with its source.
class REVariant {
public:
	typedef enum _variantType {
		NoneType = 0,
		IntegerType = 1,
		UnsignedIntegerType = 2,
		RealType = 3,
		BoolType = 4,
		StringType = 5,
		MapType = 6,
		ListType = 7
	} VariantType;

	REVariant();
	REVariant(int v);
	REVariant(unsigned int v);
	REVariant(long long v);
	REVariant(unsigned long long v);
	REVariant(float v);
	REVariant(double v);
	REVariant(long double v);
	REVariant(bool v);
	REVariant(const char *v);
	REVariant(const wchar_t *v);
	REVariant(const REString &v);
	REVariant(const REVariantMap &v);
	REVariant(const REVariantList &v);
	REVariant(const REVariant &v);
	virtual ~REVariant();

	REVariant &operator=(int v);
	REVariant &operator=(unsigned int v);
	REVariant &operator=(long long v);
	REVariant &operator=(unsigned long long v);
	REVariant &operator=(float v);
	REVariant &operator=(double v);
	REVariant &operator=(long double v);
	REVariant &operator=(bool v);
	REVariant &operator=(const char *v);
	REVariant &operator=(const wchar_t *v);
	REVariant &operator=(const REString &v);
	REVariant &operator=(const REVariantMap &v);
	REVariant &operator=(const REVariantList &v);
	REVariant &operator=(const REVariant &v);

	VariantType type() const { return _t; }
	bool isString() const { return _t == StringType; }
	bool isMap() const { return _t == MapType; }
	bool isList() const { return _t == ListType; }
	// A signed integer or a real; not an unsigned integer or a bool.
	bool isNumber() const { return _t == IntegerType || _t == RealType; }
	// The value word is zero: none, 0, 0.0 and false alike.
	bool isNULL() const { return _u.uint64Value == 0; }

	// The held value itself; test the type first. On another type the
	// non-const forms make the variant an empty value of that type.
	REString &toString();
	const REString &toString() const;
	REVariantMap &toMap();
	const REVariantMap &toMap() const;
	REVariantList &toList();
	const REVariantList &toList() const;

	int toInt() const;
	unsigned int toUInt() const;
	long long toInt64() const;
	unsigned long long toUInt64() const;
	double toDouble() const;
	bool toBool() const;

	void clean();

	bool isEqualToVariant(const REVariant &v) const;
	bool operator==(const REVariant &v) const { return isEqualToVariant(v); }
	bool operator!=(const REVariant &v) const { return !isEqualToVariant(v); }

private:
	void setString(const REString &v);
	void setCopy(const REVariant &v);
	long long otherAsInt64(const REVariant &v) const;
	unsigned long long otherAsUInt64(const REVariant &v) const;
	double otherAsDouble(const REVariant &v) const;

	union {
		long long int64Value;
		unsigned long long uint64Value;
		double doubleValue;
		bool boolValue;
		void *pointerValue;
	} _u;
	VariantType _t;
};

} // namespace BayeuxCpp

#endif
