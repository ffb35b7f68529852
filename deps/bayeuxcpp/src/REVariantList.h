/*
 * Declares an ordered list whose elements may each hold a different type, nested maps and lists
 * included. Storage comes from REList; this class adds typed appends and comparison by value.
 */
#ifndef BAYEUXCPP_REVARIANTLIST_H
#define BAYEUXCPP_REVARIANTLIST_H

#include "REList.h"
#include "REVariant.h"

namespace BayeuxCpp {

class REVariantList : public REList<REVariant> {
public:
	REVariantList();
	REVariantList(const REVariantList &other);
	virtual ~REVariantList();

	REVariantList &operator=(const REVariantList &other);

	REVariantList &operator+=(int v);
	REVariantList &operator+=(unsigned int v);
	REVariantList &operator+=(float v);
	REVariantList &operator+=(double v);
	REVariantList &operator+=(long long v);
	REVariantList &operator+=(unsigned long long v);
	REVariantList &operator+=(long double v);
	REVariantList &operator+=(bool v);
	REVariantList &operator+=(const REString &v);
	// A null pointer appends a none element; it is not skipped.
	REVariantList &operator+=(const char *v);
	REVariantList &operator+=(const wchar_t *v);
	REVariantList &operator+=(const REVariantMap &v);
	// Appends the list as one nested element and does not join the two: [1] += [2, 3] gives [1,
	// [2, 3]].
	REVariantList &operator+=(const REVariantList &v);
	REVariantList &operator+=(const REVariant &v);

	bool isEqualToList(const REVariantList &other) const;
	bool operator==(const REVariantList &other) const { return isEqualToList(other); }
	bool operator!=(const REVariantList &other) const { return !isEqualToList(other); }
};

} // namespace BayeuxCpp

#endif
