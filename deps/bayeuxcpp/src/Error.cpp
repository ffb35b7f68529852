/*
 * Builds error values and the texts that go with them. An Error holds a domain, a code and a map
 * of details, in which make stores the description and the place in the code. Texts start from an
 * English table indexed by code, and a process-wide store behind its own mutex can supply a
 * replacement keyed by the English text. A replacement is used only when its printf conversions
 * match the English ones, so either text can be formatted with the same arguments.
 */
#include "Error.h"

#include <ctype.h>
#include <string.h>

#include <map>
#include <mutex>
#include <string>

namespace BayeuxCpp {

const char *const kErrorDomainClient = "Bayeux client";
const char *const kErrorDomainTransport = "Bayeux transport";
const char *const kErrorLocalizedDescriptionKey = "localizedDescription";
const char *const kErrorPlaceInTheCodeKey = "placeInTheCode";
const char *const kErrorURLKey = "url";
const char *const kErrorChannelKey = "channel";
const char *const kBayeuxCppBundleName = "BayeuxCpp";
const char *const kBayeuxCppBundleLocalizationTableName = "BayeuxCppLocalizable";

namespace {

// Indexed by code + 777010.
const char *const kErrorTexts[] = {
	"Unsuccessful unsubscribing from channel: %s.",
	"Can't find subscription key.",
	"Unsuccessful subscribing to channel: %s.",
	"Can't find subscription key.",
	"Can't find implemented bayeux transport protocol type from supported by the server:",
	"Handshake supported connection types is empty.",
	"Handshake clientId is empty.",
	nullptr,
	"Failed to connect to host %s:%i.",
	"Error sending %u bytes. Can't send more than %i bytes.",
	"Internal application error.",
};

const size_t kLocalizedTextLimit = 2048;

struct LocalizationStore {
	std::mutex mutex;
	std::map<std::string, std::string> texts;
};

// Never destroyed: a worker may raise an error while the process exits.
LocalizationStore &store()
{
	static LocalizationStore *s = new LocalizationStore;
	return *s;
}

// The printf conversions of a text, each as its length modifier and kind;
// false for one that takes its width from the arguments or writes (%n).
bool placeholders(const char *text, std::string &out)
{
	// "Failed to connect to host %s:%i." yields "s;i;" and "%5.2lf" yields "lf;", as flags, width
	// and precision do not change which argument is read. "%%" adds nothing.
	out.clear();
	for (const char *p = text; *p; p++) {
		if (*p != '%')
			continue;
		p++;
		if (*p == '%')
			continue;
		// The test of *p matters: strchr also finds the terminating zero, so without it the loop
		// would run past the end of the text.
		while (*p && strchr("-+ #0'", *p))
			p++;
		while (*p && (isdigit(static_cast<unsigned char>(*p)) || *p == '.' || *p == '$' || *p == '*')) {
			// Refusing '$' also rules out translations that reorder their arguments, such as
			// "%2$s".
			if (*p == '*' || *p == '$')
				return false;
			p++;
		}
		std::string spec;
		while (*p && strchr("hlLqjzt", *p))
			spec += *p++;
		// A text that ends in the middle of a conversion is refused here too.
		if (!*p || !strchr("diouxXeEfFgGaAcsp", *p))
			return false;
		spec += *p;
		out += spec;
		out += ';';
	}
	return true;
}

} // namespace

// ---- AppleErrorLocalizer --------------------------------------------------------

AppleErrorLocalizer::AppleErrorLocalizer() : _isInitialized(false) {}

AppleErrorLocalizer::~AppleErrorLocalizer() {}

bool AppleErrorLocalizer::init()
{
	_tableName = kBayeuxCppBundleLocalizationTableName;
	_isInitialized = true;
	return true;
}

bool AppleErrorLocalizer::isSamePlaceholders(const char *english, const char *localized)
{
	std::string a, b;
	if (!english || !localized || !placeholders(english, a) || !placeholders(localized, b))
		return false;
	// Order and spelling both count: "%d" against "%i" compares "d;" with "i;" and is refused,
	// although printf treats them alike.
	return a == b;
}

REString AppleErrorLocalizer::localized(const char *text)
{
	if (!text)
		return REString();
	if (_isInitialized) {
		LocalizationStore &s = store();
		// Held until the result has been built, because setLocalizedText on another thread could
		// replace or erase the stored string.
		std::lock_guard<std::mutex> guard(s.mutex);
		auto found = s.texts.find(text);
		// An empty, overlong or mismatched translation falls through to the English text instead
		// of failing.
		if (found != s.texts.end() && !found->second.empty() && found->second.size() < kLocalizedTextLimit &&
		    isSamePlaceholders(text, found->second.c_str()))
			return REString(found->second.c_str());
	}
	return REString(text);
}

void AppleErrorLocalizer::setLocalizedText(const char *english, const char *localized)
{
	if (!english)
		return;
	LocalizationStore &s = store();
	std::lock_guard<std::mutex> guard(s.mutex);
	// A null translation removes the entry, so the English text is used again.
	if (localized)
		s.texts[english] = localized;
	else
		s.texts.erase(english);
}

void AppleErrorLocalizer::clearLocalizedTexts()
{
	LocalizationStore &s = store();
	std::lock_guard<std::mutex> guard(s.mutex);
	s.texts.clear();
}

// ---- Error ------------------------------------------------------------------------

Error::Error() : _code(0) {}

Error::Error(const REString &domain, int code, const REVariantMap &userInfo)
	: _userInfo(userInfo), _domain(domain), _code(code)
{
}

Error::Error(const Error &other) : _userInfo(other._userInfo), _domain(other._domain), _code(other._code) {}

Error::~Error() {}

Error &Error::operator=(const Error &other)
{
	if (this != &other) {
		_userInfo = other._userInfo;
		_domain = other._domain;
		_code = other._code;
	}
	return *this;
}

void Error::clear()
{
	_userInfo.clear();
	_domain.clear();
	_code = 0;
}

REString Error::localizedDescription() const
{
	REVariant *value = _userInfo.findTypedValue(kErrorLocalizedDescriptionKey, REVariant::StringType);
	return value ? value->toString() : REString();
}

const char *Error::englishStringForErrorCode(int code)
{
	// The bounds match the eleven table entries: -777010 maps to index 0, -777002 to index 8 and
	// -777000 to index 10. Code -777003 lies in range but its entry is null, so callers must
	// expect null there as well.
	if (code < -777010 || code > -777000)
		return nullptr;
	return kErrorTexts[code + 777010];
}

REString Error::localizedStringForErrorCode(Error::ErrorCode code)
{
	const char *english = englishStringForErrorCode(code);
	if (!english)
		return REString();
	AppleErrorLocalizer localizer;
	localizer.init();
	REString text = localizer.localized(english);
	// The result still contains its conversions, such as "%s"; filling them in is left to the
	// caller.
	return text.isNotEmpty() ? text : REString(english);
}

Error Error::make(const char *domain, int code, const char *file, int line, const REString &description)
{
	REVariantMap userInfo;
	userInfo[kErrorPlaceInTheCodeKey] = REString::createWithFormat("File: %s, line: %i", file ? file : "", line);
	userInfo[kErrorLocalizedDescriptionKey] = description;
	return Error(REString(domain), code, userInfo);
}

Error Error::privateCopy() const
{
	// The map's values are byte copies already; the domain is copied here.
	return Error(REString(_domain.UTF8String(), _domain.length()), _code, _userInfo);
}

} // namespace BayeuxCpp
