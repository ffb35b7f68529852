// Settings objects: layers, JSON round trip, items, arrays, change notice.
#include <gtest/gtest.h>

#include <ziz-data.h>
#include <util/bmem.h>

#include <climits>
#include <functional>
#include <string>
#include <vector>

namespace {

// Holds one reference and releases it when the scope ends, also when a failed ASSERT returns early
// from the test. Keep one holder per reference: copying a DataPtr would release the same reference
// twice.
struct DataPtr {
	ziz_data_t *d;
	explicit DataPtr(ziz_data_t *data) : d(data) {}
	~DataPtr() { ziz_data_release(d); }
	// Lets a DataPtr be passed straight to the ziz_data calls. The holder keeps its reference, so
	// the result must not be released by the caller.
	operator ziz_data_t *() const { return d; }
};

// Position of a member name in the JSON text, or npos.
size_t member_pos(const std::string &json, const std::string &name)
{
	// The quotes on both sides keep a name from matching inside a longer one: inner does not match
	// "inner_default". A string value equal to the name would match too, so test values must
	// differ from the keys looked up.
	return json.find("\"" + name + "\"");
}

} // namespace

// One object holding every kind of value; the JSON text must hold the user
// values only, in creation order, and parsing it back must give the same
// getters for them.
TEST(ZizData, RoundTripHoldsUserValuesOnlyInInsertionOrder)
{
	// Taken before the first object exists. The block below ends before the count is compared, so
	// that the DataPtr destructors have run by then.
	long before = bnum_allocs();
	{
		int marker = 0;
		DataPtr d(ziz_data_create());

		ziz_data_set_default_int(d, "overwritten", 7); // created here: keeps this place
		ziz_data_set_string(d, "text", "héllo \"quoted\"\nline");
		// Needs more than 32 bits (the lowest 32-bit value is -2147483648), so a cut to int
		// anywhere on the way through the text would show.
		ziz_data_set_int(d, "count", -9000000000LL);
		ziz_data_set_double(d, "ratio", 0.1);
		ziz_data_set_bool(d, "flag", true);
		// A stored false reads the same as a missing key, so the check below also asks whether a
		// user value exists.
		ziz_data_set_bool(d, "off", false);
		ziz_data_set_int(d, "overwritten", 1);

		DataPtr nested(ziz_data_create());
		ziz_data_set_string(nested, "inner", "value");
		ziz_data_set_default_string(nested, "inner_default", "never written");
		ziz_data_set_obj(d, "nested", nested);

		ziz_data_array_t *arr = ziz_data_array_create();
		for (int i = 0; i < 3; i++) {
			DataPtr el(ziz_data_create());
			ziz_data_set_int(el, "index", i);
			ziz_data_array_push_back(arr, el);
		}
		ziz_data_set_array(d, "list", arr);
		// Drops only the test's own reference. The list is still read through d further down, so
		// storing it must have kept it alive.
		ziz_data_array_release(arr);

		// This key and the next two must stay out of the text. Each is readable from d but comes
		// back empty from the parsed object, which is what the original flag in the checks tells
		// apart.
		ziz_data_set_ptr(d, "window_ptr", &marker);
		ziz_data_set_default_string(d, "only_default", "dflt");
		ziz_data_set_autoselect_string(d, "auto", "chosen");
		// Third write to this key, after the default 7 and the user value 1. Both objects must
		// give 2, and the key must still be found ahead of "text", which was created after it.
		ziz_data_set_int(d, "overwritten", 2);
		ziz_data_set_string(d, "nullstr", nullptr);

		// Copied into a string of its own, so later calls on d cannot change the text it is
		// compared with at the end.
		const std::string json = ziz_data_get_json(d);

		struct Case {
			const char *key;
			bool in_json;
		};
		// The rows that are in the text stand in creation order, since the loop compares each
		// position with that of the row before.
		const Case order[] = {{"overwritten", true}, {"text", true},       {"count", true},
				      {"ratio", true},       {"flag", true},       {"off", true},
				      {"nested", true},      {"list", true},       {"window_ptr", false},
				      {"only_default", false}, {"auto", false},    {"nullstr", true},
				      {"inner_default", false}};
		// Zero works as the start because the text opens with a brace, so the first name is found
		// at position 1 or later.
		size_t last = 0;
		for (const Case &c : order) {
			size_t pos = member_pos(json, c.key);
			if (!c.in_json) {
				EXPECT_EQ(pos, std::string::npos) << c.key << " must not be written:\n" << json;
				continue;
			}
			ASSERT_NE(pos, std::string::npos) << c.key << " missing:\n" << json;
			EXPECT_GT(pos, last) << c.key << " out of order:\n" << json;
			last = pos;
		}
		// Looks for the values as well as the keys, in case one was written under some other name.
		EXPECT_EQ(json.find("dflt"), std::string::npos);
		EXPECT_EQ(json.find("chosen"), std::string::npos);

		DataPtr back(ziz_data_create_from_json(json.c_str()));
		ASSERT_NE(back.d, nullptr);

		// The same getters on both objects; layers that are not written come
		// back empty.
		struct Check {
			const char *what;
			// The flag is true for the object built here and false for the parsed one. An ASSERT
			// that fails inside a check leaves only that lambda, so the remaining checks still
			// run.
			std::function<void(ziz_data_t *, bool)> check;
		};
		const Check checks[] = {
			{"string", [](ziz_data_t *o, bool) { EXPECT_STREQ(ziz_data_get_string(o, "text"), "héllo \"quoted\"\nline"); }},
			{"int64", [](ziz_data_t *o, bool) { EXPECT_EQ(ziz_data_get_int(o, "count"), -9000000000LL); }},
			{"double", [](ziz_data_t *o, bool) { EXPECT_EQ(ziz_data_get_double(o, "ratio"), 0.1); }},
			{"bools", [](ziz_data_t *o, bool) {
				 EXPECT_TRUE(ziz_data_get_bool(o, "flag"));
				 EXPECT_FALSE(ziz_data_get_bool(o, "off"));
				 EXPECT_TRUE(ziz_data_has_user_value(o, "off"));
			 }},
			{"overwritten", [](ziz_data_t *o, bool) { EXPECT_EQ(ziz_data_get_int(o, "overwritten"), 2); }},
			{"null string", [](ziz_data_t *o, bool) {
				 EXPECT_STREQ(ziz_data_get_string(o, "nullstr"), "");
				 EXPECT_TRUE(ziz_data_has_user_value(o, "nullstr"));
			 }},
			{"nested", [](ziz_data_t *o, bool original) {
				 ziz_data_t *n = ziz_data_get_obj(o, "nested");
				 ASSERT_NE(n, nullptr);
				 EXPECT_STREQ(ziz_data_get_string(n, "inner"), "value");
				 EXPECT_STREQ(ziz_data_get_string(n, "inner_default"), original ? "never written" : "");
				 ziz_data_release(n);
			 }},
			{"array of objects", [](ziz_data_t *o, bool) {
				 ziz_data_array_t *a = ziz_data_get_array(o, "list");
				 ASSERT_NE(a, nullptr);
				 ASSERT_EQ(ziz_data_array_count(a), 3u);
				 for (size_t i = 0; i < 3; i++) {
					 ziz_data_t *el = ziz_data_array_item(a, i);
					 EXPECT_EQ(ziz_data_get_int(el, "index"), (long long)i);
					 ziz_data_release(el);
				 }
				 // One past the last index gives null, so there is nothing to release.
				 EXPECT_EQ(ziz_data_array_item(a, 3), nullptr);
				 ziz_data_array_release(a);
			 }},
			{"pointer is memory only", [&marker](ziz_data_t *o, bool original) {
				 EXPECT_EQ(ziz_data_get_ptr(o, "window_ptr"), original ? &marker : nullptr);
				 EXPECT_EQ(ziz_data_has_user_value(o, "window_ptr"), original);
			 }},
			{"default is not a user value", [](ziz_data_t *o, bool original) {
				 EXPECT_FALSE(ziz_data_has_user_value(o, "only_default"));
				 EXPECT_EQ(ziz_data_has_default_value(o, "only_default"), original);
				 EXPECT_STREQ(ziz_data_get_string(o, "only_default"), original ? "dflt" : "");
			 }},
			{"auto-selected only through its getter", [](ziz_data_t *o, bool original) {
				 // The plain getter does not fall back to the auto-selected layer; it answers as
				 // if the key were missing.
				 EXPECT_STREQ(ziz_data_get_string(o, "auto"), "");
				 EXPECT_FALSE(ziz_data_has_user_value(o, "auto"));
				 EXPECT_EQ(ziz_data_has_autoselect_value(o, "auto"), original);
				 EXPECT_STREQ(ziz_data_get_autoselect_string(o, "auto"), original ? "chosen" : "");
			 }},
			{"missing keys", [](ziz_data_t *o, bool) {
				 EXPECT_STREQ(ziz_data_get_string(o, "missing"), "");
				 EXPECT_EQ(ziz_data_get_int(o, "missing"), 0);
				 EXPECT_EQ(ziz_data_get_double(o, "missing"), 0.0);
				 EXPECT_FALSE(ziz_data_get_bool(o, "missing"));
				 EXPECT_EQ(ziz_data_get_obj(o, "missing"), nullptr);
				 EXPECT_EQ(ziz_data_get_array(o, "missing"), nullptr);
				 EXPECT_EQ(ziz_data_get_ptr(o, "missing"), nullptr);
			 }},
		};
		for (const Check &c : checks) {
			SCOPED_TRACE(c.what);
			c.check(d, true);
			c.check(back, false);
		}

		// Writing the parsed object again gives the same text.
		EXPECT_EQ(std::string(ziz_data_get_json(back)), json);
	}
	// Equal counts mean that each reference taken above, by getters as well as by create calls,
	// was given back.
	EXPECT_EQ(bnum_allocs(), before);
}

// A frame rate value is either a numerator and denominator or a named option. Both forms must
// survive the JSON text, while default and auto-selected rates must not appear in the parsed
// object.
TEST(ZizData, FrameRatesRoundTripWithAndWithoutOption)
{
	long before = bnum_allocs();
	{
		DataPtr d(ziz_data_create());
		ziz_data_set_frames_per_second(d, "rate", {30000, 1001}, nullptr);
		ziz_data_set_frames_per_second(d, "choice", {0, 0}, "match_output");
		ziz_data_set_default_frames_per_second(d, "defaulted", {25, 1}, nullptr);

		ziz_data_item_t *item = ziz_data_item_byname(d, "auto");
		EXPECT_EQ(item, nullptr);
		// Gives one key two layers: 60/1 auto-selected and the option "highest" as the user value.
		// Ordinary reads must see the option, and the auto-selected getter must still see 60.
		ziz_data_set_autoselect_frames_per_second(d, "auto", {60, 1}, nullptr);
		ziz_data_set_frames_per_second(d, "auto", {0, 0}, "highest");

		// An item handle writes a rate over an option choice.
		item = ziz_data_item_byname(d, "choice2");
		EXPECT_EQ(item, nullptr);
		ziz_data_set_frames_per_second(d, "choice2", {0, 0}, "lowest");
		item = ziz_data_item_byname(d, "choice2");
		ASSERT_NE(item, nullptr);
		// Passing no option must also clear the earlier "lowest"; the choice2 row below expects
		// 24/1 and a null option.
		ziz_data_item_set_frames_per_second(&item, {24, 1}, nullptr);
		// Takes the handle's address because it also sets the handle to null.
		ziz_data_item_release(&item);
		EXPECT_EQ(item, nullptr);

		DataPtr back(ziz_data_create_from_json(ziz_data_get_json(d)));
		ASSERT_NE(back.d, nullptr);

		struct Case {
			const char *key;
			bool has_rate;
			uint32_t num, den;
			const char *option;
		};
		// The option rows return true as well, with 0/0 as the rate. The result says that the key
		// holds a frame rate setting, not that the numbers can be used, so a caller has to look at
		// the option too.
		const Case cases[] = {
			{"rate", true, 30000, 1001, nullptr},
			{"choice", true, 0, 0, "match_output"},
			{"auto", true, 0, 0, "highest"},
			{"choice2", true, 24, 1, nullptr},
		};
		// The list holds raw pointers on purpose: a list of DataPtr would copy the holders, and
		// each copy would release its object once more.
		for (ziz_data_t *o : {d.d, back.d}) {
			for (const Case &c : cases) {
				SCOPED_TRACE(c.key);
				ziz_data_item_t *it = ziz_data_item_byname(o, c.key);
				ASSERT_NE(it, nullptr);
				// Both outputs start with values that no row expects, so a getter that returned
				// true without writing them would fail.
				media_frames_per_second fps = {1, 1};
				const char *option = "unset";
				EXPECT_EQ(ziz_data_item_get_frames_per_second(it, &fps, &option), c.has_rate);
				EXPECT_EQ(fps.numerator, c.num);
				EXPECT_EQ(fps.denominator, c.den);
				if (c.option)
					EXPECT_STREQ(option, c.option);
				else
					EXPECT_EQ(option, nullptr);
				// Either out-pointer may be left out.
				EXPECT_EQ(ziz_data_item_get_frames_per_second(it, nullptr, nullptr), c.has_rate);
				ziz_data_item_release(&it);

				media_frames_per_second direct = {};
				EXPECT_TRUE(ziz_data_get_frames_per_second(o, c.key, &direct, nullptr));
				EXPECT_EQ(direct.numerator, c.num);
			}
		}

		// The auto-selected rate stays in memory and the default is read
		// until a user value exists.
		ziz_data_item_t *it = ziz_data_item_byname(d, "auto");
		media_frames_per_second fps = {};
		EXPECT_TRUE(ziz_data_item_get_autoselect_frames_per_second(it, &fps, nullptr));
		EXPECT_EQ(fps.numerator, 60u);
		ziz_data_item_release(&it);
		// The parsed object has this key because its user value was written, but the auto-selected
		// 60/1 was not, so the getter reports false.
		it = ziz_data_item_byname(back, "auto");
		EXPECT_FALSE(ziz_data_item_get_autoselect_frames_per_second(it, &fps, nullptr));
		ziz_data_item_release(&it);

		EXPECT_TRUE(ziz_data_get_frames_per_second(d, "defaulted", &fps, nullptr));
		EXPECT_EQ(fps.numerator, 25u);
		EXPECT_FALSE(ziz_data_get_frames_per_second(back, "defaulted", &fps, nullptr));
		EXPECT_FALSE(ziz_data_get_frames_per_second(d, "missing", &fps, nullptr));
	}
	EXPECT_EQ(bnum_allocs(), before);
}

TEST(ZizData, ParsingRefusesTextThatIsNotAnObject)
{
	// Covers text that is not JSON, valid JSON whose top level is not an object, an object cut off
	// before its closing brace, and a null pointer.
	const char *refused[] = {"", "not json", "[1, 2]", "\"text\"", "42", "null", "{\"a\": 1", nullptr};
	for (const char *text : refused) {
		SCOPED_TRACE(text ? text : "(null)");
		EXPECT_EQ(ziz_data_create_from_json(text), nullptr);
	}
	// An object without members is a success, so callers can tell it from a failed parse, which
	// gives null.
	DataPtr empty(ziz_data_create_from_json("{}"));
	EXPECT_NE(empty.d, nullptr);

	// Nulls are skipped; arrays keep their objects only.
	DataPtr d(ziz_data_create_from_json(R"({"n": null, "a": [{"x": 1}, 5, "s", {"x": 2}], "big": 1e300})"));
	ASSERT_NE(d.d, nullptr);
	EXPECT_FALSE(ziz_data_has_user_value(d, "n"));
	ziz_data_array_t *a = ziz_data_get_array(d, "a");
	// Four elements were given; the 5 and the "s" are dropped, which moves {"x": 2} from index 3
	// to index 1.
	EXPECT_EQ(ziz_data_array_count(a), 2u);
	ziz_data_array_release(a);
	EXPECT_EQ(ziz_data_get_double(d, "big"), 1e300);
	EXPECT_EQ(ziz_data_get_int(d, "big"), LLONG_MAX); // saturates instead of overflowing
}

TEST(ZizData, NullArgumentsAndEmptyObjectKeys)
{
	// Release accepts null in each form: a null object, a null array, a null handle address and
	// the address of a null handle.
	ziz_data_release(nullptr);
	ziz_data_array_release(nullptr);
	ziz_data_item_release(nullptr);
	ziz_data_item_t *none = nullptr;
	ziz_data_item_release(&none);
	EXPECT_EQ(ziz_data_get_json(nullptr), nullptr);
	EXPECT_STREQ(ziz_data_get_string(nullptr, "x"), "");

	DataPtr d(ziz_data_create());
	// Storing null still creates the key with its type. It counts as a user value and its item
	// reports an object, yet the getter gives null, so having the value does not promise a usable
	// pointer.
	ziz_data_set_obj(d, "obj", nullptr);
	ziz_data_set_array(d, "arr", nullptr);
	EXPECT_TRUE(ziz_data_has_user_value(d, "obj"));
	EXPECT_TRUE(ziz_data_has_user_value(d, "arr"));
	EXPECT_EQ(ziz_data_get_obj(d, "obj"), nullptr);
	ziz_data_item_t *it = ziz_data_item_byname(d, "obj");
	ASSERT_NE(it, nullptr);
	EXPECT_EQ(ziz_data_item_gettype(it), ZIZ_DATA_OBJECT);
	ziz_data_item_release(&it);
	// An object stored inside itself would never be freed.
	ziz_data_set_obj(d, "self", d);
	EXPECT_FALSE(ziz_data_has_user_value(d, "self"));
}

TEST(ZizData, UnsetKeepsDefaultsAndClearKeepsLayers)
{
	// Three mixes of layers: "a" has a default under its user value, "b" a user value only, and
	// "c" an auto-selected value beside its user value.
	DataPtr d(ziz_data_create());
	ziz_data_set_default_int(d, "a", 1);
	ziz_data_set_int(d, "a", 2);
	ziz_data_set_int(d, "b", 3);
	ziz_data_set_autoselect_int(d, "c", 4);
	ziz_data_set_int(d, "c", 5);

	ziz_data_unset_user_value(d, "a");
	EXPECT_FALSE(ziz_data_has_user_value(d, "a"));
	EXPECT_EQ(ziz_data_get_int(d, "a"), 1);

	// Removes the user layer of each key: "a" falls back to 1, "c" keeps its auto-selected 4, and
	// "b", with no other layer, disappears.
	ziz_data_clear(d);
	EXPECT_STREQ(ziz_data_get_json(d), "{}");
	EXPECT_EQ(ziz_data_get_int(d, "a"), 1);
	EXPECT_EQ(ziz_data_get_autoselect_int(d, "c"), 4);
	EXPECT_EQ(ziz_data_item_byname(d, "b"), nullptr); // nothing left of it

	// Unlike unset and clear, erase takes the default away too.
	ziz_data_erase(d, "a");
	EXPECT_FALSE(ziz_data_has_default_value(d, "a"));

	// Through an item handle.
	ziz_data_set_int(d, "e", 9);
	ziz_data_item_t *it = ziz_data_item_byname(d, "e");
	ziz_data_item_unset_user_value(it);
	EXPECT_FALSE(ziz_data_has_user_value(d, "e"));
	EXPECT_STREQ(ziz_data_item_get_name(it), "e"); // still readable while held
	ziz_data_item_release(&it);
}

TEST(ZizData, ApplyCopiesUserValuesOverDefaults)
{
	DataPtr target(ziz_data_create());
	ziz_data_set_default_string(target, "rate_control", "CBR");
	ziz_data_set_default_int(target, "bitrate", 2500);
	ziz_data_set_int(target, "keyint", 2);
	ziz_data_set_string(target, "preset", "veryfast");

	// Parsed members are user values, so bitrate 800 must win over the target's default 2500. The
	// default 99 added to keyint next must leave the target's 2 alone.
	DataPtr src(ziz_data_create_from_json(R"({"preset": "fast", "bitrate": 800, "extra": true})"));
	ziz_data_set_default_int(src, "keyint", 99); // a default: not applied
	int p = 0;
	// A pointer is carried over by apply, although it is left out of the JSON text.
	ziz_data_set_ptr(src, "ptr", &p);
	ziz_data_apply(target, src);

	EXPECT_STREQ(ziz_data_get_string(target, "rate_control"), "CBR");
	EXPECT_EQ(ziz_data_get_int(target, "bitrate"), 800);
	EXPECT_EQ(ziz_data_get_int(target, "keyint"), 2);
	EXPECT_TRUE(ziz_data_get_bool(target, "extra"));
	EXPECT_EQ(ziz_data_get_ptr(target, "ptr"), &p);
	EXPECT_EQ(std::string(ziz_data_get_json(target)).find("\"ptr\""), std::string::npos);
	// Keys that existed as defaults keep their places; new ones are appended.
	std::vector<std::string> names;
	ziz_data_item_t *it = ziz_data_first(target);
	// The body may run before the first test because the target is known to have items. The step
	// returns false after the last one and leaves the handle null, so no release follows.
	do {
		names.emplace_back(ziz_data_item_get_name(it));
	} while (ziz_data_item_next(&it));
	EXPECT_EQ(it, nullptr);
	EXPECT_EQ(names, (std::vector<std::string>{"rate_control", "bitrate", "keyint", "preset", "extra", "ptr"}));
}

TEST(ZizData, ItemsIterateAndConvertNumbers)
{
	DataPtr d(ziz_data_create_from_json(R"({"i": 3, "d": 2.75, "s": "x", "b": true, "o": {}, "a": []})"));
	struct Case {
		const char *name;
		ziz_data_type type;
		long long as_int;
		double as_double;
	};
	// The rows follow the member order of the text. Reading 2.75 as an integer drops the fraction
	// and gives 2; values that are not numbers read as 0, even a boolean that is true.
	const Case cases[] = {{"i", ZIZ_DATA_NUMBER, 3, 3.0},  {"d", ZIZ_DATA_NUMBER, 2, 2.75},
			      {"s", ZIZ_DATA_STRING, 0, 0.0},  {"b", ZIZ_DATA_BOOLEAN, 0, 0.0},
			      {"o", ZIZ_DATA_OBJECT, 0, 0.0},  {"a", ZIZ_DATA_ARRAY, 0, 0.0}};
	ziz_data_item_t *it = ziz_data_first(d);
	// Walks table and object in step: the ASSERT stops if the object has fewer items than rows,
	// and the null check after the loop catches extra ones.
	for (const Case &c : cases) {
		ASSERT_NE(it, nullptr);
		EXPECT_STREQ(ziz_data_item_get_name(it), c.name);
		EXPECT_EQ(ziz_data_item_gettype(it), c.type);
		EXPECT_EQ(ziz_data_item_get_int(it), c.as_int);
		EXPECT_EQ(ziz_data_item_get_double(it), c.as_double);
		ziz_data_item_next(&it);
	}
	EXPECT_EQ(it, nullptr);

	it = ziz_data_item_byname(d, "b");
	EXPECT_TRUE(ziz_data_item_get_bool(it));
	// A write through the handle must be visible when the object is read by name.
	ziz_data_item_set_bool(&it, false);
	EXPECT_FALSE(ziz_data_get_bool(d, "b"));
	ziz_data_item_release(&it);
}

TEST(ZizData, ArrayInsertAndErase)
{
	long before = bnum_allocs();
	{
		ziz_data_array_t *a = ziz_data_array_create();
		// Adds an object holding v at the given index; -1, converted to the largest size_t, means
		// append. The test's own reference is released each time, so the array has to keep its
		// elements alive.
		auto push = [&](int v, size_t at) {
			ziz_data_t *o = ziz_data_create();
			ziz_data_set_int(o, "v", v);
			if (at == (size_t)-1)
				ziz_data_array_push_back(a, o);
			else
				ziz_data_array_insert(a, at, o);
			ziz_data_release(o);
		};
		// The steps give 1, then 1 3, then 0 1 3, then 0 1 2 3, then 0 1 2 3 4, so each element
		// ends up at the index equal to its value.
		push(1, -1);
		push(3, -1);
		push(0, 0);
		push(2, 2);
		push(4, 100); // past the end: appended
		// A null object is refused with the largest size_t as the result, and erasing past the end
		// does nothing; the count of 5 below confirms both.
		EXPECT_EQ(ziz_data_array_push_back(a, nullptr), (size_t)-1);
		ziz_data_array_erase(a, 100);
		ASSERT_EQ(ziz_data_array_count(a), 5u);
		for (size_t i = 0; i < 5; i++) {
			ziz_data_t *o = ziz_data_array_item(a, i);
			EXPECT_EQ(ziz_data_get_int(o, "v"), (long long)i);
			ziz_data_release(o);
		}
		ziz_data_array_erase(a, 0);
		ziz_data_t *first = ziz_data_array_item(a, 0);
		EXPECT_EQ(ziz_data_get_int(first, "v"), 1);
		ziz_data_release(first);
		ziz_data_array_release(a);
	}
	EXPECT_EQ(bnum_allocs(), before);
}

namespace {
// What the callback below works on: the object it expects to be called for, and the key names in
// the order the notices arrive.
struct Recorder {
	ziz_data_t *data = nullptr;
	std::vector<std::string> names;
};

void record(void *param, ziz_data_t *data, const char *name)
{
	auto *r = static_cast<Recorder *>(param);
	EXPECT_EQ(data, r->data);
	// Stored before the nested write below, so that "cmd" comes ahead of "last_paint_done" in the
	// list.
	r->names.emplace_back(name);
	// Outside the object's lock: the callback may use the object.
	if (std::string(name) == "cmd") {
		EXPECT_STREQ(ziz_data_get_string(data, "cmd"), "draw");
		// This write calls record again before it returns. The inner call gets another name and
		// writes nothing, so the nesting ends there.
		ziz_data_set_bool(data, "last_paint_done", false);
	}
}
} // namespace

TEST(ZizData, ChangeNoticeNamesEveryChangedKey)
{
	DataPtr d(ziz_data_create());
	Recorder r;
	// Must be set before the first change, because record compares it with the object it is called
	// for.
	r.data = d;
	ziz_data_add_change_callback(d, record, &r);
	ziz_data_add_change_callback(d, record, &r); // once only

	ziz_data_set_default_int(d, "quiet", 1); // defaults are not user changes
	ziz_data_set_string(d, "cmd", "draw");
	ziz_data_set_int(d, "width", 3);
	ziz_data_item_t *it = ziz_data_item_byname(d, "width");
	ziz_data_item_set_int(&it, 4);
	ziz_data_item_release(&it);
	ziz_data_unset_user_value(d, "width");
	DataPtr src(ziz_data_create_from_json(R"({"x": 1})"));
	ziz_data_apply(d, src);
	ziz_data_erase(d, "x");

	ziz_data_remove_change_callback(d, record, &r);
	ziz_data_set_int(d, "after", 1);

	// The three "width" entries are the set to 3, the set to 4 through the handle and the unset;
	// the two "x" entries are the apply and the erase. A second registration that counted would
	// list each name twice.
	EXPECT_EQ(r.names, (std::vector<std::string>{"cmd", "last_paint_done", "width", "width", "width", "x", "x"}));
	EXPECT_FALSE(ziz_data_get_bool(d, "last_paint_done"));
}
