// Strings, buffers and the conversion routines under them.
#include <REBuffer.h>
#include <REMutex.h>
#include <REString.h>
#include <REStringUtilsPrivate.h>

#include <gtest/gtest.h>

#include <clocale>
#include <functional>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace BayeuxCpp;

namespace {

// Widens the bytes and returns the units as plain numbers, so that expectations can be written in
// hex. A character beyond 0xFFFF comes back as two surrogate units, not as one value.
std::vector<unsigned> decode(const std::string &bytes)
{
	REWideString wide(bytes.data(), static_cast<unsigned>(bytes.size()));
	std::vector<unsigned> units;
	for (unsigned i = 0; i < wide.length(); i++)
		units.push_back(static_cast<unsigned>(wide.wideChars()[i]));
	return units;
}

// The way back from decode(). The length is passed along, and an empty string is answered first
// because its UTF8String() is null.
std::string encode(const std::vector<unsigned> &units)
{
	std::vector<wchar_t> w(units.begin(), units.end());
	REString s(w.data(), static_cast<unsigned>(w.size()));
	return s.isEmpty() ? std::string() : std::string(s.UTF8String(), s.length());
}

std::string text(const REString &s)
{
	return s.isEmpty() ? std::string() : std::string(s.UTF8String(), s.length());
}

std::vector<std::string> items(const REStringList &list)
{
	std::vector<std::string> out;
	for (const REString &s : list)
		out.push_back(text(s));
	return out;
}

} // namespace

TEST(BayeuxStrings, WideConversionKeepsEveryByte)
{
	// The high surrogate that marks an escaped byte: a byte b that is not valid UTF-8 becomes E
	// followed by 0xDE00 + b. So 0xFF gives E, 0xDEFF, and a sequence cut short, as E2 82, gives
	// one pair for each of its bytes.
	const unsigned E = 0xDBFF;
	struct Case {
		std::string utf8;
		std::vector<unsigned> units;
	} cases[] = {
		{"\x61\xFF", {0x61, E, 0xDEFF}},
		{"\xC3\x28", {E, 0xDEC3, 0x28}},
		{"x\xE2\x82", {'x', E, 0xDEE2, E, 0xDE82}},
		{"\xF0\x9F\x98\x80", {0xD83D, 0xDE00}},
		{"\xC3\xA4", {0xE4}},
		// Overlong forms are escaped, not decoded: no byte is lost.
		{"\xC0\x80", {E, 0xDEC0, E, 0xDE80}},
	};
	for (const Case &c : cases) {
		EXPECT_EQ(decode(c.utf8), c.units) << c.utf8;
		EXPECT_EQ(encode(c.units), c.utf8);
	}
	// Lone surrogates encode arithmetically.
	EXPECT_EQ(encode({0xD800}), "\xED\xA0\x80");
	// 0xDBFF without an escape's second half is not an escape, so it takes the plain three-byte
	// form: 0xD, 0x2F and 0x3F become ED AF BF.
	EXPECT_EQ(encode({0xDBFF, 0x41}), "\xED\xAF\xBF\x41");

	wchar_t out[8];
	// The result counts wide units, not bytes: four bytes give one surrogate pair.
	EXPECT_EQ(REStringUtilsPrivate::charsToWide("\xF0\x9F\x98\x80", 4, out), 2);
}

TEST(BayeuxStrings, RandomBytesSurviveTheWideForm)
{
	// A fixed seed makes the case number in a failure enough to find the same bytes again.
	std::mt19937 rng(4711);
	for (int n = 0; n < 10000; n++) {
		std::string bytes(1 + rng() % 24, '\0');
		for (char &c : bytes)
			c = static_cast<char>(1 + rng() % 255); // no zero: it ends a wide text
		REWideString wide(bytes.data(), static_cast<unsigned>(bytes.size()));
		REString back(wide);
		ASSERT_EQ(text(back), bytes) << "case " << n;
	}
}

TEST(BayeuxStrings, SharingAndEquality)
{
	REString a("first");
	REString b;
	b = a;
	// Equal pointers show that assignment shares the text. Assigning to a afterwards must
	// therefore detach it and leave b with "first".
	EXPECT_EQ(a.UTF8String(), b.UTF8String());
	a = "second";
	EXPECT_EQ(text(b), "first");
	EXPECT_EQ(text(a), "second");
	// The source lies in the string's own buffer, so that buffer must not be released before it
	// has been read.
	a = a.UTF8String();
	EXPECT_EQ(text(a), "second");

	// Four ways to an empty string. Each has a null pointer and length 0, so code that reads
	// UTF8String() has to expect null.
	REString none, alsoNone(""), cut("abcdef", 0), nul(static_cast<const char *>(nullptr));
	EXPECT_TRUE(none == alsoNone);
	EXPECT_TRUE(none.isEqual(""));
	EXPECT_TRUE(none.isEqual(static_cast<const char *>(nullptr)));
	for (const REString *s : {&none, &alsoNone, &cut, &nul}) {
		EXPECT_EQ(s->UTF8String(), nullptr);
		EXPECT_EQ(s->length(), 0u);
	}
	EXPECT_EQ(text(REString("abcdef", 3)), "abc");
	// A given length wins over the zero byte inside the text.
	EXPECT_EQ(REString("a\0b", 3).length(), 3u);
	EXPECT_TRUE(REStaticString("key") == REString("key"));
}

TEST(BayeuxStrings, CaseMappingLeavesTheSourceAlone)
{
	// A program starts in the "C" locale, so a UTF-8 one is set before a non-ASCII letter is
	// mapped. The last line puts "C" back for the tests that follow.
	setlocale(LC_CTYPE, "C.UTF-8");
	REString source("\xC3\x84\x42\x43");
	// The copy may share its text with the source, so lowering has to detach it first: C3 84 turns
	// into C3 A4 in the copy alone.
	REMutableString lower(source);
	lower.toLower();
	EXPECT_EQ(text(lower), "\xC3\xA4\x62\x63");
	EXPECT_EQ(text(source), "\xC3\x84\x42\x43");

	REMutableString ascii("MiXeD");
	// An unshared ASCII text is lowered in place, so the pointer stays the same.
	const char *before = ascii.UTF8String();
	ascii.toLower();
	EXPECT_EQ(text(ascii), "mixed");
	EXPECT_EQ(ascii.UTF8String(), before);
	setlocale(LC_CTYPE, "C");
}

TEST(BayeuxStrings, ReplaceSplitAndPaths)
{
	struct Replace {
		const char *text, *what, *with, *result;
	} replaces[] = {{"aaaa", "aa", "b", "bb"}, {"aaa", "aa", "b", "ba"}, {"aa", "a", "aa", "aaaa"},
			{"abc", "b", nullptr, "ac"},   {"abc", "x", "y", "abc"}};
	// Matches do not overlap, and inserted text is not searched again: "aa" with "a" to "aa" ends
	// as "aaaa" instead of growing for ever. A null replacement deletes the match.
	for (const Replace &r : replaces) {
		REMutableString s(r.text);
		s.replace(r.what, r.with);
		EXPECT_EQ(text(s), r.result) << r.text << " " << r.what;
	}

	// Empty pieces at the start and in the middle are kept, the one after a final separator is
	// dropped. Without a separator the list is empty; it does not hold the whole text.
	EXPECT_EQ(items(REString(",a,,b,").split(",")), (std::vector<std::string>{"", "a", "", "b"}));
	EXPECT_TRUE(items(REString("abc").split(",")).empty());
	EXPECT_EQ(items(REString("a,b").split(",")), (std::vector<std::string>{"a", "b"}));

	struct Path {
		const char *base, *component, *joined;
	} joins[] = {{"a/b/", "/c/", "a/b/c"}, {"", "/c/", "/c"}, {"a", "", "a"}, {"a\\b", "c", "a/b/c"}};
	// Joining leaves one slash between the parts, drops the component's trailing slash and turns a
	// backslash in the base into a slash. An empty component adds nothing.
	for (const Path &p : joins) {
		REMutableString s(p.base);
		s.appendPathComponent(p.component);
		EXPECT_EQ(text(s), p.joined) << p.base << " + " << p.component;
	}
	struct Unary {
		const char *path, *withoutLast, *withoutExtension, *extension;
	} paths[] = {{"a/b/c", "a/b", "a/b/c", ""},  {"a/b/c/", "a/b", "a/b/c", ""},     {"/abc", "", "/abc", ""},
		     {"abc", "", "abc", ""},         {"/", "/", "/", ""},                {"a/b.txt", "a", "a/b", "txt"},
		     {"a/b.c/", "a", "a/b", "c"},    {"a.d/b", "a.d", "a.d/b", ""},      {".profile", "", "", "profile"},
		     {"a/.profile", "a", "a/", "profile"}, {"a/b.", "a", "a/b", ""}};
	// A trailing slash is ignored, and only a dot in the last component starts an extension:
	// "a.d/b" has none, while ".profile" is nothing but extension. Removal works in place, hence
	// two copies of the path.
	for (const Unary &p : paths) {
		REMutableString last(p.path), ext(p.path);
		last.removeLastPathComponent();
		ext.removePathExtension();
		EXPECT_EQ(text(last), p.withoutLast) << p.path;
		EXPECT_EQ(text(ext), p.withoutExtension) << p.path;
		EXPECT_EQ(text(REString(p.path).pathExtension()), p.extension) << p.path;
	}
}

TEST(BayeuxStrings, FirstNumberAndDigits)
{
	struct Case {
		const char *text;
		long long value;
		bool ok;
	} cases[] = {{"abc42", 42, true}, {"x-5", -5, true}, {"5-3", 5, true}, {"0x1A", 26, true},
		     {"010", 8, true},    {"-a7", 7, true},  {"none", 0, false}, {"", 0, false}};
	// Text before the number is skipped and a minus counts only right before a digit, so "-a7" is
	// 7. The prefix selects the base: "0x1A" is 26 and "010" is 8.
	for (const Case &c : cases) {
		// Preset to the wrong answer, so a call that leaves the flag unwritten fails.
		bool ok = !c.ok;
		EXPECT_EQ(REString(c.text).integerValue(&ok), c.value) << c.text;
		EXPECT_EQ(ok, c.ok) << c.text;
	}
	EXPECT_TRUE(REString("0123").isDigit());
	for (const char *no : {"", "-1", "1.5", "1 2", "a1"})
		EXPECT_FALSE(REString(no).isDigit()) << no;
}

TEST(BayeuxStrings, FormatIsCutAtTheBuffer)
{
	// The longest text that passes whole. Longer ones are cut to their first 1023 characters and
	// still returned.
	const std::string exact(1023, 'x');
	EXPECT_EQ(text(REString::createWithFormat("%s", exact.c_str())), exact);
	const std::string longer(5000, 'y');
	REString cut = REString::createWithFormat("%s", longer.c_str());
	EXPECT_EQ(cut.length(), 1023u);
	EXPECT_EQ(text(cut), longer.substr(0, 1023));
	EXPECT_TRUE(REString::createWithFormat(nullptr).isEmpty());

	REMutableString m("n=");
	m.appendFormat("%d", 7);
	EXPECT_EQ(text(m), "n=7");
}

namespace {
int gReleases = 0;
void countRelease(void *)
{
	gReleases++;
}
} // namespace

TEST(BayeuxBuffers, OperationsAndBorrowedMemory)
{
	EXPECT_EQ(REBuffer(nullptr, 10).size(), 0u);
	EXPECT_EQ(REBuffer("x", 0).size(), 0u);
	REBuffer b("abcde", 5);
	EXPECT_TRUE(b.append("fgh", 3));
	EXPECT_EQ(std::string(static_cast<char *>(b.buffer()), b.size()), "abcdefgh");
	REBuffer r("abcdef", 6);
	// With true the contents are kept up to the new size; with false only success is checked here,
	// not the bytes.
	EXPECT_TRUE(r.resize(4, true));
	EXPECT_EQ(std::string(static_cast<char *>(r.buffer()), 4), "abcd");
	EXPECT_TRUE(r.resize(4, false));
	// A null source with a length fails and also empties the buffer; the old contents do not
	// survive.
	EXPECT_FALSE(r.set(nullptr, 3));
	EXPECT_EQ(r.size(), 0u);
	EXPECT_TRUE(REBuffer().isEqualToBuffer(REBuffer()));
	EXPECT_FALSE(REBuffer("\0", 1).isEqualToBuffer(REBuffer()));

	static char memory[] = "borrowed";
	// Each entry is a different first operation on borrowed memory. The last does nothing, which
	// leaves the release to the append that follows.
	const std::vector<std::function<void(REBufferNoCopy &)>> ways = {
		[](REBufferNoCopy &x) { x.clear(); },
		[](REBufferNoCopy &x) { x.set("new", 3); },
		[](REBufferNoCopy &x) { x.append("more", 4); },
		[](REBufferNoCopy &x) { x.resize(20, true); },
		[](REBufferNoCopy &) {},
	};
	for (size_t i = 0; i < ways.size(); i++) {
		gReleases = 0;
		{
			// The inner scope ends before the count is read, so the destructor is included.
			// Whatever comes first, the release function must run exactly once, and the later
			// append, clear and destruction must not repeat it.
			REBufferNoCopy x(memory, sizeof(memory), &countRelease);
			ways[i](x);
			x.append("tail", 4);
			x.clear();
		}
		EXPECT_EQ(gReleases, 1) << "way " << i;
	}
}

TEST(BayeuxMutex, RecursiveLockDoesNotBlock)
{
	REMutex mutex;
	EXPECT_EQ(mutex.lock(), 0);
	EXPECT_EQ(mutex.lock(), 0);
	EXPECT_EQ(mutex.unlock(), 0);
	EXPECT_EQ(mutex.unlock(), 0);
	// Now free for another thread.
	bool taken = false;
	// Each lock needs its own unlock. With one missing, this thread would block and join() would
	// hang. The flag is read after join(), so it needs no lock of its own.
	std::thread other([&] {
		taken = mutex.lock() == 0;
		mutex.unlock();
	});
	other.join();
	EXPECT_TRUE(taken);
}
