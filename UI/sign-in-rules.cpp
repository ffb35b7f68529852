#include "sign-in-rules.hpp"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstring>

QString SignInFormError(const QString &account, const QString &password)
{
	/* Each check replaces the message of the one before, so the account's
	 * faults win over the password's. */
	QString error;
	if (password.length() <= 4)
		error = QStringLiteral("密码格式有误");
	if (!account.contains(QLatin1Char('@')))
		error = QStringLiteral("不可用的邮箱地址");
	if (account.isEmpty())
		error = QStringLiteral("格式不正确");
	return error;
}

QByteArray JsonStringLiteral(const QString &text)
{
	QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
	return array.mid(1, array.size() - 2);
}

QByteArray SignInBody(const QString &account, const QString &password)
{
	/* Built by hand: a JSON object would sort the keys. */
	return QByteArray("{\"user\":{\"email\":") + JsonStringLiteral(account) +
	       ",\"password\":" + JsonStringLiteral(password) + "},\"platform\":" +
	       JsonStringLiteral(QString::fromLatin1(ClientPlatform)) +
	       ",\"version\":" + JsonStringLiteral(QString::fromLatin1(ClientVersion)) + "}";
}

static QString StringField(const QJsonObject &object, const char *key)
{
	QJsonValue value = object.value(QLatin1String(key));
	return value.isString() ? value.toString() : QString();
}

SignInResult JudgeSignInReply(bool transportError, int httpStatus, const QByteArray &body)
{
	SignInResult result;
	if (transportError || httpStatus < 200 || httpStatus > 299)
		return result;

	QJsonParseError error;
	QJsonDocument doc = QJsonDocument::fromJson(body, &error);
	if (error.error != QJsonParseError::NoError || !doc.isObject())
		return result;
	QJsonObject root = doc.object();
	QJsonValue secure = root.value(QLatin1String("secure_params"));
	QJsonValue user = root.value(QLatin1String("user_info"));
	if (!secure.isObject() || !user.isObject() || !secure.toObject().value(QLatin1String("token")).isString())
		return result;

	QJsonObject info = user.toObject();
	result.ok = true;
	result.token = secure.toObject().value(QLatin1String("token")).toString();
	/* Only a whole number that fits counts; toInt gives 0 otherwise. */
	result.userId = info.value(QLatin1String("user_id")).toInt(0);
	result.nickname = StringField(info, "nickname");
	result.avatar = StringField(info, "avatar");
	result.uid = StringField(info, "uid");
	return result;
}

/* Skips a JSON value that starts at `i`: a string up to its closing quote,
 * anything else up to the next delimiter; stops at the end of a cut text. */
static int SkipValue(const QByteArray &text, int i)
{
	if (i < text.size() && text.at(i) == '"') {
		for (++i; i < text.size(); ++i) {
			if (text.at(i) == '\\')
				++i;
			else if (text.at(i) == '"')
				return i + 1;
		}
		return text.size();
	}
	while (i < text.size() && !strchr(",}] \t\r\n", text.at(i)))
		++i;
	return i;
}

static QByteArray RedactKey(QByteArray text, const QByteArray &key)
{
	const QByteArray quoted = '"' + key + '"';
	for (int at = text.indexOf(quoted); at >= 0; at = text.indexOf(quoted, at + 1)) {
		int i = at + quoted.size();
		while (i < text.size() && strchr(" \t\r\n", text.at(i)))
			++i;
		if (i >= text.size() || text.at(i) != ':')
			continue;
		++i;
		while (i < text.size() && strchr(" \t\r\n", text.at(i)))
			++i;
		int end = SkipValue(text, i);
		text.replace(i, end - i, "\"***\"");
	}
	return text;
}

QByteArray RedactedReplyForLog(const QByteArray &body, int limit)
{
	QByteArray text = body;
	int zero = text.indexOf('\0');
	if (zero >= 0)
		text.truncate(zero);
	text = RedactKey(RedactKey(text, "token"), "password");
	if (text.size() > limit) {
		int cut = limit;
		/* Never end inside a UTF-8 sequence. */
		while (cut > 0 && (static_cast<unsigned char>(text.at(cut)) & 0xC0) == 0x80)
			--cut;
		text.truncate(cut);
	}
	return text;
}
