// Variants, JSON conversion and errors.
#include <Error.h>
#include <JsonGenerator.h>
#include <JsonParser.h>
#include <REVariant.h>
#include <REVariantList.h>
#include <REVariantMap.h>
#include <TestHooks.h>
#include <WebSocket.h>

#include <gtest/gtest.h>

#include <string>

using namespace BayeuxCpp;

namespace {

// An empty string is answered first; passing the length keeps zero bytes inside the text.
std::string text(const REString &s)
{
	return s.isEmpty() ? std::string() : std::string(s.UTF8String(), s.length());
}

// The generator's string is null when it refuses a value, and "<null>" lets such a case be
// compared like any text. The result is copied before the generator goes.
std::string json(const REVariantMap &map)
{
	JsonGenerator generator(map);
	return generator.string() ? generator.string() : "<null>";
}

} // namespace

TEST(BayeuxJson, ReadsObjectsAndListsOnly)
{
	JsonParser parser("{\"a\":1,\"b\":[true,null,2.5,\"x\"],\"c\":{}}");
	ASSERT_TRUE(parser.isMap());
	REVariantMap map;
	ASSERT_TRUE(parser.toMap(map));
	EXPECT_EQ(map["a"].type(), REVariant::IntegerType);
	EXPECT_EQ(map["a"].toInt(), 1);
	ASSERT_TRUE(map["b"].isList());
	std::vector<REVariant::VariantType> types;
	for (const REVariant &v : map["b"].toList())
		types.push_back(v.type());
	// A JSON null stays in the list as an item of type none, so later items keep their positions.
	EXPECT_EQ(types, (std::vector<REVariant::VariantType>{REVariant::BoolType, REVariant::NoneType,
							      REVariant::RealType, REVariant::StringType}));
	ASSERT_TRUE(map["c"].isMap());
	EXPECT_TRUE(map["c"].toMap().isEmpty());

	// Bare values, text after a complete object, broken syntax and empty input: none of them gives
	// a container.
	for (const char *notContainer : {"1", "\"x\"", "null", "{\"a\":1} x", "{bad", ""}) {
		JsonParser p(notContainer);
		EXPECT_FALSE(p.isMap() || p.isList()) << notContainer;
	}
	EXPECT_TRUE(JsonParser("[1]").isList());
}

TEST(BayeuxJson, WritesCompactAndLeavesOutEmptyStrings)
{
	REVariantMap message;
	message["channel"] = "/meta/connect";
	message["clientId"] = "";
	message["bad"] = "\xFF\xFE";
	// Entries whose string is empty or is not valid UTF-8 are left out, and the rest is still
	// written.
	EXPECT_EQ(json(message), "{\"channel\":\"/meta/connect\"}");

	REVariantMap number;
	// The largest unsigned value has all 64 bits set. It is written as a signed number and so
	// comes out as -1.
	number["u"] = 18446744073709551615ull;
	EXPECT_EQ(json(number), "{\"u\":-1}");

	REVariantMap full, inner;
	REVariantList list;
	list += 1;
	list += "two";
	list += 3.5;
	list += false;
	inner["k"] = "\xE4\xBD\xA0\xE5\xA5\xBD";
	full["s"] = "text";
	full["i"] = -42;
	full["r"] = 0.25;
	full["b"] = true;
	full["m"] = inner;
	full["l"] = list;
	const std::string written = json(full);
	// No key or value here contains a space, so one in the output could only come from the
	// formatting.
	EXPECT_EQ(written.find(' '), std::string::npos);
	EXPECT_NE(written.find("\xE4\xBD\xA0"), std::string::npos); // not escaped
	REVariantMap back;
	ASSERT_TRUE(JsonParser(written.c_str()).toMap(back));
	// 0.25 and 3.5 are exact in binary, so the reals compare equal after the trip through text.
	EXPECT_TRUE(back == full);
}

namespace {

// nested(3) is "[[[]]]": the innermost list is empty.
std::string nested(int depth)
{
	return std::string(depth, '[') + std::string(depth, ']');
}

// Counts the list itself as 1 and follows first elements downwards: "[[[]]]" gives 3. It loops
// instead of recursing, so deep lists cost no stack.
int depthOf(const REVariantList &list)
{
	int depth = 1;
	// The emptiness check comes first, because an empty list has no first node to look at.
	for (const REVariantList *at = &list; at->isNotEmpty() && at->firstNode()->value.isList(); depth++)
		at = &at->firstNode()->value.toList();
	return depth;
}

} // namespace

// Nesting is converted in one pass up to the depth the parser takes, and
// refused beyond it, in both directions.
TEST(BayeuxJson, DeepNestingIsConvertedOnceOrRefused)
{
	// 2048 is the deepest nesting taken. Visiting each child twice would double the work at every
	// level, and such depths would never finish.
	for (int depth : {1, 2, 2000, 2048}) {
		const std::string text = nested(depth);
		JsonParser parser(text.c_str());
		REVariantList list;
		ASSERT_TRUE(parser.toList(list)) << depth;
		EXPECT_EQ(depthOf(list), depth);
		JsonGenerator back(list);
		ASSERT_NE(back.string(), nullptr) << depth;
		EXPECT_EQ(back.string(), text);
	}
	// One level too many is refused like a hundred thousand, which also must not exhaust the
	// stack.
	for (int depth : {2049, 100000}) {
		const std::string text = nested(depth);
		JsonParser parser(text.c_str());
		EXPECT_FALSE(parser.isList() || parser.isMap()) << depth;
	}
	REVariantMap deep;
	REVariantMap *level = &deep;
	// Each turn adds an entry "n" and moves to the map inside it, so the result is 3000 levels
	// deep, beyond what the generator takes. It then has no string at all rather than a shortened
	// one.
	for (int i = 0; i < 3000; i++)
		level = &(*level)["n"].toMap();
	JsonGenerator refused(deep);
	EXPECT_EQ(refused.string(), nullptr);
}

TEST(BayeuxValues, TypesAndConversions)
{
	EXPECT_EQ(REVariant(7u).type(), REVariant::IntegerType);
	// An unsigned long long has a type of its own, and isNumber() is false for it, as for a bool.
	// A plain unsigned becomes an ordinary integer.
	EXPECT_EQ(REVariant(7ull).type(), REVariant::UnsignedIntegerType);
	EXPECT_FALSE(REVariant(7ull).isNumber());
	EXPECT_FALSE(REVariant(true).isNumber());
	EXPECT_TRUE(REVariant(2.5).isNumber());
	EXPECT_EQ(REVariant(static_cast<const char *>(nullptr)).type(), REVariant::NoneType);

	struct Bool {
		REVariant value;
		bool expected;
	} bools[] = {{REVariant("TRUE"), true}, {REVariant("tRuE"), true}, {REVariant("1"), false},
		     {REVariant("yes"), false}, {REVariant(0.5), true},    {REVariant(0), false},
		     {REVariant(), false}};
	// Of the strings only "true", in any case, is true; "1" and "yes" are not. A real is tested
	// before any truncation, so 0.5 is true.
	for (const Bool &b : bools)
		EXPECT_EQ(b.value.toBool(), b.expected);

	struct Int {
		REVariant value;
		int expected;
	} ints[] = {{REVariant(-2.7), -2}, {REVariant("12"), 12}, {REVariant("abc"), 0}, {REVariant("-5"), 0},
		    {REVariant(true), 1},  {REVariant(12.9), 12}, {REVariant(REVariantMap()), 0}};
	// Reals are cut towards zero, so -2.7 gives -2. A string with a minus sign gives 0, as does
	// one without digits or a map.
	for (const Int &i : ints)
		EXPECT_EQ(i.value.toInt(), i.expected);
}

TEST(BayeuxValues, EqualityAndLookups)
{
	REVariantMap map;
	map["k"] = "v";
	REVariantMap a, b;
	a["x"] = 1;
	a["y"] = "z";
	b["y"] = "z";
	b["x"] = 1;
	REVariantMap extra(b);
	extra["extra"] = true;
	REVariantMap withEmpty;
	withEmpty["k"] = "";
	// The same frame is read twice into separate maps, so equality cannot rest on shared storage.
	REVariantMap read1, read2;
	ASSERT_TRUE(JsonParser("{\"k\":\"\"}").toMap(read1));
	ASSERT_TRUE(JsonParser("{\"k\":\"\"}").toMap(read2));

	struct Row {
		const char *name;
		REVariant left, right;
		bool equal;
	} rows[] = {
		{"0 and none", REVariant(0), REVariant(), true},
		{"0 and false", REVariant(0), REVariant(false), true},
		{"0 and 0.0", REVariant(0), REVariant(0.0), true},
		{"0 and a map", REVariant(0), REVariant(map), true},
		{"a map and 0", REVariant(map), REVariant(0), false},
		{"same entries in another order", REVariant(a), REVariant(b), true},
		{"an extra entry", REVariant(a), REVariant(extra), false},
		{"an extra entry, the other way", REVariant(extra), REVariant(a), false},
		{"two empty strings", REVariant(""), REVariant(REString()), true},
		{"an empty and a full string", REVariant(""), REVariant("x"), false},
		{"a map holding an empty string and its copy", REVariant(withEmpty), REVariant(REVariantMap(withEmpty)), true},
		{"the frame {\"k\":\"\"} read twice", REVariant(read1), REVariant(read2), true},
	};
	// Equality depends on the order of the operands: 0 equals a map, but the map does not equal 0.
	// Entry order does not matter, and an extra entry on either side makes maps differ.
	for (const Row &row : rows)
		EXPECT_EQ(row.left == row.right, row.equal) << row.name;

	// Through a const reference a lookup of a missing key adds nothing; the same lookup on the map
	// itself adds an empty entry and raises the count.
	const REVariantMap &constant = map;
	EXPECT_EQ(constant["missing"].type(), REVariant::NoneType);
	EXPECT_EQ(map.count(), 1u);
	map["missing"];
	EXPECT_EQ(map.count(), 2u);
	// An empty key is found again, not added twice.
	map[""] = 1;
	map[""] = 2;
	EXPECT_EQ(map.count(), 3u);

	REVariantMap message;
	message["data"] = "text";
	// An entry of another type is treated like a missing one, so a non-null result has the type
	// asked for.
	EXPECT_EQ(message.findTypedValue("data", REVariant::MapType), nullptr);
	EXPECT_NE(message.findTypedValue("data", REVariant::StringType), nullptr);
}

TEST(BayeuxErrors, TextsCodesAndLocalisation)
{
	EXPECT_EQ(text(Error::localizedStringForErrorCode(Error::HandshakeClientIdIsEmpty)), "Handshake clientId is empty.");
	EXPECT_EQ(text(Error::localizedStringForErrorCode(Error::SubscriptionChannelNotFound)),
		  text(Error::localizedStringForErrorCode(Error::UnsubscriptionChannelNotFound)));
	// A code without a text of its own, or an unknown one, gives an empty string rather than a
	// placeholder.
	EXPECT_TRUE(Error::localizedStringForErrorCode(Error::HandshakeServerError).isEmpty());
	EXPECT_TRUE(Error::localizedStringForErrorCode(static_cast<Error::ErrorCode>(-1)).isEmpty());

	Error empty;
	EXPECT_FALSE(empty.isExists());
	EXPECT_TRUE(empty.localizedDescription().isEmpty());
	Error some = Error::make(kErrorDomainClient, -777004, __FILE__, __LINE__, REString("x"));
	EXPECT_TRUE(some.isExists());
	// After clear() the error is like a newly constructed one, without a description.
	some.clear();
	EXPECT_FALSE(some.isExists());
	EXPECT_TRUE(some.localizedDescription().isEmpty());

	// A stored text whose placeholders differ from the English ones is not used.
	struct Localised {
		const char *english, *stored, *used;
	} table[] = {
		{"Failed to connect to host %s:%i.", "Hote %s:%s injoignable.", "Failed to connect to host %s:%i."},
		{"Failed to connect to host %s:%i.", "Hote %s, port %i.", "Hote %s, port %i."},
		{"Unsuccessful subscribing to channel: %s.", "Canal %n%s", "Unsuccessful subscribing to channel: %s."},
		{"Handshake clientId is empty.", "Sans id %s", "Handshake clientId is empty."},
	};
	// The stored text becomes a format string, so its placeholders must match the arguments: %s in
	// place of %i would read a number as a pointer. "Hote %s, port %i." matches and is used.
	for (const Localised &l : table) {
		TestHooks::setLocalizedText(l.english, l.stored);
		// A row names only the English text, so the range is searched for codes that carry it.
		// Codes without a text return null and are skipped.
		for (int code = -777010; code <= -777000; code++) {
			const char *english = Error::englishStringForErrorCode(code);
			if (english && std::string(english) == l.english)
				EXPECT_EQ(text(Error::localizedStringForErrorCode(static_cast<Error::ErrorCode>(code))), l.used);
		}
		// Removes the row's text, so it affects neither the next row nor later tests.
		TestHooks::clearLocalizedTexts();
	}
}
