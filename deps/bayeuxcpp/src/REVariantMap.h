#ifndef BAYEUXCPP_REVARIANTMAP_H
#define BAYEUXCPP_REVARIANTMAP_H

#include "REMap.h"
#include "REVariant.h"

namespace BayeuxCpp {

// Keys are compared byte for byte; a wide key is converted to UTF-8 first.
class REVariantMap : public REMap<REString, REVariant> {
public:
	REVariantMap();
	REVariantMap(const REVariantMap &other);
	virtual ~REVariantMap();

	REVariantMap &operator=(const REVariantMap &other);

	// The stored value; an absent key is appended with a none value first.
	REVariant &operator[](const char *key);
	REVariant &operator[](const wchar_t *key);
	REVariant &operator[](const REString &key);

	// A copy of the stored value, or none; the map is not changed.
	REVariant operator[](const char *key) const;
	REVariant operator[](const wchar_t *key) const;
	REVariant operator[](const REString &key) const;

	// The stored value when it has that type, else null.
	REVariant *findTypedValue(const char *key, const REVariant::VariantType type) const;
	REVariant *findTypedValue(const wchar_t *key, const REVariant::VariantType type) const;
	REVariant *findTypedValue(const REString &key, const REVariant::VariantType type) const;

	bool isEqualToMap(const REVariantMap &other) const;
	bool operator==(const REVariantMap &other) const { return isEqualToMap(other); }
	bool operator!=(const REVariantMap &other) const { return !isEqualToMap(other); }

private:
	REVariant &valueFor(const REString &key);
	void appendCopies(const REVariantMap &other);
};

} // namespace BayeuxCpp

#endif
