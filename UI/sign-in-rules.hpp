#pragma once

/* The rules of the e-mail sign-in, free of any window: the form check, the
 * request body, the judgement of the platform's reply and the form in which a
 * failed reply may reach the log. Pure functions; any thread. */

#include <QByteArray>
#include <QString>

#include <cstdint>

/* The platform's identity texts of this client. */
inline constexpr const char *ClientVersion = "1.1.9";
inline constexpr const char *ClientPlatform = "mac";

/* The message of the last failing check, or an empty text when the form may
 * be sent. Nothing is trimmed: the texts are judged as typed. */
QString SignInFormError(const QString &account, const QString &password);

/* The UTF-8 JSON body, keys in the platform's order:
 * {"user":{"email":…,"password":…},"platform":"mac","version":"1.1.9"}. */
QByteArray SignInBody(const QString &account, const QString &password);

struct SignInResult {
	bool ok = false;
	QString token; /* secret, never logged */
	int32_t userId = 0;
	QString nickname;
	QString avatar;
	QString uid;
};

/* Success needs no transport error, an HTTP 2xx status and a JSON object
 * holding an object "secure_params" with a string "token" and an object
 * "user_info"; anything else is a failure, whatever the text says. */
SignInResult JudgeSignInReply(bool transportError, int httpStatus, const QByteArray &body);

/* At most the first `limit` bytes of a reply, with the whole value (string,
 * number, object or array) of every key named "token" or "password" (also
 * when written with escapes) replaced by "***", redacted before cutting and
 * cut on a character boundary; then with its control characters escaped,
 * for one fixed-format log line. */
QByteArray RedactedReplyForLog(const QByteArray &body, int limit = 200);

/* A JSON string literal of `text` (quotes included), for bodies whose key
 * order matters. */
QByteArray JsonStringLiteral(const QString &text);
