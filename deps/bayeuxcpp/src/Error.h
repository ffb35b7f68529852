#ifndef BAYEUXCPP_ERROR_H
#define BAYEUXCPP_ERROR_H

#include "REString.h"
#include "REVariantMap.h"

namespace BayeuxCpp {

extern const char *const kErrorDomainClient;    // "Bayeux client"
extern const char *const kErrorDomainTransport; // "Bayeux transport"

extern const char *const kErrorLocalizedDescriptionKey; // "localizedDescription"
extern const char *const kErrorPlaceInTheCodeKey;       // "placeInTheCode"
extern const char *const kErrorURLKey;                  // "url"
extern const char *const kErrorChannelKey;              // "channel"

extern const char *const kBayeuxCppBundleName;                  // "BayeuxCpp"
extern const char *const kBayeuxCppBundleLocalizationTableName; // "BayeuxCppLocalizable"

// A failure of the client or its transport: domain, code and user info,
// whose "localizedDescription" is what reaches the delegate.
class Error {
public:
	typedef enum _errorCode {
		ErrorCodeNone = 0,
		InternalApplicationError = -777000,
		TransportSendLengthError = -777001,
		TransportConnectToHostError = -777002,
		HandshakeServerError = -777003,
		HandshakeClientIdIsEmpty = -777004,
		HandshakeSupportedConnectionTypesIsEmpty = -777005,
		HandshakeImplementedTransportNotFound = -777006,
		SubscriptionChannelNotFound = -777007,
		SubscriptionError = -777008,
		UnsubscriptionChannelNotFound = -777009,
		UnsubscriptionError = -777010
	} ErrorCode;

	Error();
	Error(const REString &domain, int code, const REVariantMap &userInfo);
	Error(const Error &other);
	virtual ~Error();
	Error &operator=(const Error &other);

	bool isExists() const { return _code != 0; }
	void clear();
	int code() const { return _code; }
	REString domain() const { return _domain; }
	const REVariantMap &userInfo() const { return _userInfo; }
	REString localizedDescription() const;

	// The code's text in the localisation store, or its English text;
	// empty for a code without text.
	static REString localizedStringForErrorCode(Error::ErrorCode code);

	// The English text of a code, or null.
	static const char *englishStringForErrorCode(int code);

	// An error with "placeInTheCode" and the description filled in.
	static Error make(const char *domain, int code, const char *file, int line, const REString &description);

	// A copy that shares no string buffer with this one.
	Error privateCopy() const;

private:
	REVariantMap _userInfo;
	REString _domain;
	int _code;
};

// The lookup of a localised text: a store keyed by the English text. Without
// an entry the English text is used, and an entry whose printf placeholders
// differ from the English text's in kind or order is never used.
class AppleErrorLocalizer {
public:
	AppleErrorLocalizer();
	~AppleErrorLocalizer();

	bool init();
	REString localized(const char *text);

	// Fills the store (tests; the product ships none).
	static void setLocalizedText(const char *english, const char *localized);
	static void clearLocalizedTexts();
	static bool isSamePlaceholders(const char *english, const char *localized);

private:
	bool _isInitialized;
	REString _tableName;
};

} // namespace BayeuxCpp

#endif
