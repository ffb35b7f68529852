#ifndef BAYEUXCPP_JSONGENERATOR_H
#define BAYEUXCPP_JSONGENERATOR_H

#include "REVariantList.h"
#include "REVariantMap.h"

namespace BayeuxCpp {

// Writes a map or list as compact JSON. Entries that give no JSON value
// (an empty string, a text that is not UTF-8) are left out.
class JsonGenerator {
public:
	explicit JsonGenerator(const REVariantMap &map);
	explicit JsonGenerator(const REVariantList &list);
	~JsonGenerator();

	// The text, owned by the generator; null when generation failed.
	const char *string() const { return _jsonString; }

	// New texts the caller frees with free().
	static char *jsonStringFromMap(const REVariantMap &map);
	static char *jsonStringFromList(const REVariantList &list);

private:
	JsonGenerator(const JsonGenerator &);
	JsonGenerator &operator=(const JsonGenerator &);

	char *_jsonString;
};

} // namespace BayeuxCpp

#endif
