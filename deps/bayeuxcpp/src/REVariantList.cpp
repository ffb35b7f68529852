/*
 * Builds a list of variants on top of the generic REList. An append wraps its argument in a
 * temporary variant and passes it to add(), so the variant's constructor picks the tag, and the
 * returned reference lets appends be chained.
 */
#include "REVariantList.h"
#include "REVariantMap.h"

namespace BayeuxCpp {

REVariantList::REVariantList() {}

REVariantList::REVariantList(const REVariantList &other) : REList<REVariant>(other) {}

REVariantList::~REVariantList() {}

REVariantList &REVariantList::operator=(const REVariantList &other)
{
	REList<REVariant>::operator=(other);
	return *this;
}

// One overload per type keeps the argument's own type up to the variant's constructor: true is
// stored as a bool, not as the integer 1.
#define BAYEUX_LIST_APPEND(Type)                                \
	REVariantList &REVariantList::operator+=(Type v)        \
	{                                                       \
		add(REVariant(v));                              \
		return *this;                                   \
	}

BAYEUX_LIST_APPEND(int)
BAYEUX_LIST_APPEND(unsigned int)
BAYEUX_LIST_APPEND(float)
BAYEUX_LIST_APPEND(double)
BAYEUX_LIST_APPEND(long long)
BAYEUX_LIST_APPEND(unsigned long long)
BAYEUX_LIST_APPEND(long double)
BAYEUX_LIST_APPEND(bool)
BAYEUX_LIST_APPEND(const REString &)
BAYEUX_LIST_APPEND(const char *)
BAYEUX_LIST_APPEND(const wchar_t *)
BAYEUX_LIST_APPEND(const REVariantMap &)
BAYEUX_LIST_APPEND(const REVariantList &)

#undef BAYEUX_LIST_APPEND

REVariantList &REVariantList::operator+=(const REVariant &v)
{
	add(v);
	return *this;
}

bool REVariantList::isEqualToList(const REVariantList &other) const
{
	Iterator a = begin();
	Iterator b = other.begin();
	for (; a != end() && b != other.end(); ++a, ++b) {
		if (!(*a).isEqualToVariant(*b))
			return false;
	}
	// Both iterators must end together, so [1] and [1, 2] differ although the loop finds no
	// mismatch. Two empty lists are equal.
	return a == end() && b == other.end();
}

} // namespace BayeuxCpp
