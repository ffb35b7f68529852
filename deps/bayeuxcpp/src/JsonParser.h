#ifndef BAYEUXCPP_JSONPARSER_H
#define BAYEUXCPP_JSONPARSER_H

#include "REVariantList.h"
#include "REVariantMap.h"

namespace BayeuxCpp {

// Reads a JSON object or array; any other top level gives no root.
class JsonParser {
public:
	explicit JsonParser(const char *jsonString);
	~JsonParser();

	bool isMap() const;
	bool isList() const;
	// False also for a tree nested deeper than the conversion takes.
	bool toMap(REVariantMap &map) const;
	bool toList(REVariantList &list) const;

private:
	JsonParser(const JsonParser &);
	JsonParser &operator=(const JsonParser &);

	void *_root; // json_t, one reference held
};

} // namespace BayeuxCpp

#endif
