#include "sign-in-rules.hpp"

#include "ziz-log.hpp"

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

static bool IsBlank(char c)
{
	return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

/* One past the closing quote of the JSON string that opens at `i`, or the
 * end of a cut text. */
static int StringEnd(const QByteArray &text, int i)
{
	for (++i; i < text.size(); ++i) {
		if (text.at(i) == '\\')
			++i;
		else if (text.at(i) == '"')
			return i + 1;
	}
	return text.size();
}

/* One past the JSON value that starts at `i`: a string to its closing quote,
 * an object or array to its matching bracket (the strings inside read as
 * strings), anything else to the next delimiter; the end of a cut text at
 * most. */
static int ValueEnd(const QByteArray &text, int i)
{
	if (i >= text.size())
		return i;
	if (text.at(i) == '"')
		return StringEnd(text, i);
	if (text.at(i) == '{' || text.at(i) == '[') {
		int depth = 0;
		while (i < text.size()) {
			const char c = text.at(i);
			if (c == '"') {
				i = StringEnd(text, i);
				continue;
			}
			if (c == '{' || c == '[')
				++depth;
			else if ((c == '}' || c == ']') && --depth == 0)
				return i + 1;
			++i;
		}
		return text.size();
	}
	while (i < text.size() && !strchr(",}] \t\r\n", text.at(i)))
		++i;
	return i;
}

/* Whether a key's string literal (quotes included) names a secret: by the
 * name it stands for, escapes read ("tok\u0065n" is "token"). */
static bool IsSecretKey(const QByteArray &literal)
{
	QString name;
	const QJsonDocument doc = QJsonDocument::fromJson("[" + literal + "]");
	if (doc.isArray() && doc.array().at(0).isString())
		name = doc.array().at(0).toString();
	else
		name = QString::fromUtf8(literal.mid(1, literal.size() - 2)); /* cut off: as written */
	return name == QLatin1String("token") || name == QLatin1String("password");
}

/* Walks the text as JSON tokens, so text inside string values is never taken
 * for a key; the whole value of a secret key becomes "***". */
static QByteArray RedactSecretValues(QByteArray text)
{
	int i = 0;
	while (i < text.size()) {
		if (text.at(i) != '"') {
			++i;
			continue;
		}
		const int end = StringEnd(text, i);
		int j = end;
		while (j < text.size() && IsBlank(text.at(j)))
			++j;
		if (j >= text.size() || text.at(j) != ':' || !IsSecretKey(text.mid(i, end - i))) {
			i = end;
			continue;
		}
		++j;
		while (j < text.size() && IsBlank(text.at(j)))
			++j;
		static const QByteArray mask("\"***\"");
		text.replace(j, ValueEnd(text, j) - j, mask);
		i = j + mask.size();
	}
	return text;
}

QByteArray RedactedReplyForLog(const QByteArray &body, int limit)
{
	QByteArray text = body;
	int zero = text.indexOf('\0');
	if (zero >= 0)
		text.truncate(zero);
	text = RedactSecretValues(text);
	if (text.size() > limit) {
		int cut = limit;
		/* Never end inside a UTF-8 sequence. */
		while (cut > 0 && (static_cast<unsigned char>(text.at(cut)) & 0xC0) == 0x80)
			--cut;
		text.truncate(cut);
	}
	return QByteArray::fromStdString(LogSafeText(text.toStdString()));
}
