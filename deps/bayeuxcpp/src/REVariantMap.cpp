/*
 * Maps string keys to variants on top of REMap. Non-const lookups end in valueFor(), which adds a
 * missing key, while const lookups only search. Copy construction and assignment share
 * appendCopies().
 */
#include "REVariantMap.h"
#include "REVariantList.h"

namespace BayeuxCpp {

REVariantMap::REVariantMap() {}

// Copies share no string buffer with their source: keys are copied byte for
// byte like the values, so a copy may go to another thread.
REVariantMap::REVariantMap(const REVariantMap &other) : REMap<REString, REVariant>()
{
	appendCopies(other);
}

REVariantMap::~REVariantMap() {}

REVariantMap &REVariantMap::operator=(const REVariantMap &other)
{
	// Without the self check, clear() would empty the source before it is copied.
	if (this != &other) {
		clear();
		appendCopies(other);
	}
	return *this;
}

void REVariantMap::appendCopies(const REVariantMap &other)
{
	for (Iterator i = other.begin(); i != other.end(); ++i)
		append(REString(i->key.UTF8String(), i->key.length()), i->value);
}

REVariant &REVariantMap::valueFor(const REString &key)
{
	Node *node = findNode(key);
	if (!node) {
		// The stored key is always a private copy of the bytes.
		node = append(REString(key.UTF8String(), key.length()), REVariant());
		if (!node) {
			// When the append fails the caller still gets a reference, to a shared variant reset
			// to none each time. A value assigned to it is not stored in the map.
			static REVariant failed;
			failed.clean();
			return failed;
		}
	}
	return node->value;
}

REVariant &REVariantMap::operator[](const char *key)
{
	// The temporary key serves the lookup only; valueFor() stores its own copy of the bytes, so
	// the caller may free key afterwards.
	return valueFor(REStaticString(key));
}

REVariant &REVariantMap::operator[](const wchar_t *key)
{
	return valueFor(REString(key));
}

REVariant &REVariantMap::operator[](const REString &key)
{
	return valueFor(key);
}

// Returned by value, so a nested map or list is copied whole; findTypedValue() avoids that copy.
REVariant REVariantMap::operator[](const char *key) const
{
	Node *node = findNode(REStaticString(key));
	return node ? node->value : REVariant();
}

REVariant REVariantMap::operator[](const wchar_t *key) const
{
	Node *node = findNode(REString(key));
	return node ? node->value : REVariant();
}

REVariant REVariantMap::operator[](const REString &key) const
{
	Node *node = findNode(key);
	return node ? node->value : REVariant();
}

// Points at the value inside the map, so it can be changed in place, and is valid only while the
// entry exists. The tag must match exactly: an integer is not found as RealType.
REVariant *REVariantMap::findTypedValue(const char *key, const REVariant::VariantType type) const
{
	Node *node = findNode(REStaticString(key));
	return (node && node->value.type() == type) ? &node->value : nullptr;
}

REVariant *REVariantMap::findTypedValue(const wchar_t *key, const REVariant::VariantType type) const
{
	Node *node = findNode(REString(key));
	return (node && node->value.type() == type) ? &node->value : nullptr;
}

REVariant *REVariantMap::findTypedValue(const REString &key, const REVariant::VariantType type) const
{
	Node *node = findNode(key);
	return (node && node->value.type() == type) ? &node->value : nullptr;
}

bool REVariantMap::isEqualToMap(const REVariantMap &other) const
{
	for (Iterator i = begin(); i != end(); ++i) {
		Node *match = other.findNode(i->key);
		if (!match || !i->value.isEqualToVariant(match->value))
			return false;
	}
	// The loop proves only that each key here has an equal value in other. With {a:1} and {a:1,
	// b:2} it passes, and the counts 1 and 2 reveal the extra key.
	return count() == other.count();
}

} // namespace BayeuxCpp
