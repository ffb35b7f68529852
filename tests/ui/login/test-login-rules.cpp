/* The sign-in rules without a window: form checks, the request body, the
 * judgement of replies, what of a reply may reach the log, and which origin
 * counts as the outside-account login page's own. */

#include "sign-in-rules.hpp"
#include "third-login-dialog.hpp"

#include <gtest/gtest.h>

TEST(SignInForm, ChecksReplaceEachOtherInOrder)
{
	struct Case {
		const char *account, *password, *error;
	} cases[] = {
		{"", "123", "格式不正确"},         /* empty account wins over everything */
		{"", "123456", "格式不正确"},
		{"teacher", "12345", "不可用的邮箱地址"}, /* no "@", whatever the password */
		{"teacher", "1", "不可用的邮箱地址"},
		{"t@x", "1234", "密码格式有误"}, /* four characters are too few */
		{"t@x", "12345", ""},
		{" @", "12345", ""}, /* nothing is trimmed */
		{"t@x", "密码密码密", ""},
	};
	for (const Case &c : cases)
		EXPECT_EQ(SignInFormError(QString::fromUtf8(c.account), QString::fromUtf8(c.password)),
			  QString::fromUtf8(c.error))
			<< c.account << " / " << c.password;
}

TEST(SignInBody, KeepsThePlatformsKeyOrderAndEscapes)
{
	EXPECT_EQ(SignInBody("t@x", "12345"),
		  QByteArray(R"({"user":{"email":"t@x","password":"12345"},"platform":"mac","version":"1.1.9"})"));
	EXPECT_EQ(SignInBody(" @", "a\"b\\c"),
		  QByteArray(R"({"user":{"email":" @","password":"a\"b\\c"},"platform":"mac","version":"1.1.9"})"));
	/* Non-ASCII goes out as UTF-8, not as escapes. */
	EXPECT_TRUE(SignInBody(QString::fromUtf8("老师@x"), "12345").startsWith("{\"user\":{\"email\":\"老师@x\","));
}

TEST(SignInReply, OnlyTheStructureOfASuccessPasses)
{
	const QByteArray success = R"({"result":"ok","secure_params":{"token":"T0K3N-1001"},"user_info":{"user_id":1001,"nickname":"王老师","avatar":"http://h/a.png","uid":"M1001"}})";
	SignInResult r = JudgeSignInReply(false, 200, success);
	ASSERT_TRUE(r.ok);
	EXPECT_EQ(r.token, "T0K3N-1001");
	EXPECT_EQ(r.userId, 1001);
	EXPECT_EQ(r.nickname, QString::fromUtf8("王老师"));
	EXPECT_EQ(r.avatar, "http://h/a.png");
	EXPECT_EQ(r.uid, "M1001");

	struct Case {
		const char *name;
		bool transportError;
		int status;
		QByteArray body;
	} failures[] = {
		{"text says fail but holds ok", false, 200, R"({"result":"fail","message":"invalid token"})"},
		{"no user_info", false, 200, R"({"result":"ok","secure_params":{"token":"T"}})"},
		{"no secure_params", false, 200, R"({"result":"ok","user_info":{"user_id":1}})"},
		{"token not a string", false, 200, R"({"secure_params":{"token":5},"user_info":{}})"},
		{"user_info not an object", false, 200, R"({"secure_params":{"token":"T"},"user_info":"x"})"},
		{"401 with a success body", false, 401, success},
		{"transport error", true, 0, success},
		{"not JSON", false, 200, "ok"},
		{"empty", false, 200, ""},
	};
	for (const Case &c : failures)
		EXPECT_FALSE(JudgeSignInReply(c.transportError, c.status, c.body).ok) << c.name;
}

TEST(SignInReply, FieldsOfTheWrongTypeStayEmpty)
{
	SignInResult r = JudgeSignInReply(
		false, 201, R"({"secure_params":{"token":""},"user_info":{"user_id":"1001","nickname":7,"uid":null}})");
	ASSERT_TRUE(r.ok);
	EXPECT_EQ(r.userId, 0);
	EXPECT_TRUE(r.nickname.isEmpty() && r.avatar.isEmpty() && r.uid.isEmpty() && r.token.isEmpty());
	EXPECT_EQ(JudgeSignInReply(false, 200, R"({"secure_params":{"token":"T"},"user_info":{"user_id":10.5}})").userId,
		  0);
}

TEST(SignInLog, SecretsAreMaskedBeforeTheCut)
{
	struct Case {
		QByteArray body;
		QByteArray logged;
	} cases[] = {
		{R"({"secure_params":{"token":"T0K3N-1001"},"x":1})", R"({"secure_params":{"token":"***"},"x":1})"},
		{R"({"token" : "a\"b", "password":"pw", "n":2})", R"({"token" : "***", "password":"***", "n":2})"},
		{R"({"token":12345,"y":[1]})", R"({"token":"***","y":[1]})"},
		{R"x({"token":"cut-off)x", R"x({"token":"***")x"},
		{R"("token" is a word here)", R"("token" is a word here)"},
		/* Whole values: objects and arrays to their matching bracket,
		 * brackets and quotes inside strings read as text. */
		{R"({"result":"fail","secure_params":{"token":{"access":"A-1001","refresh":"R-SECRET-2"}}})",
		 R"({"result":"fail","secure_params":{"token":"***"}})"},
		{R"({"result":"fail","password":["hunter two"]})", R"({"result":"fail","password":"***"})"},
		{R"({"password":[{"a":"]}"},["x"]],"n":1})", R"({"password":"***","n":1})"},
		{R"({"token":{"cut":["off)", R"({"token":"***")"},
		/* Keys by the names they stand for. */
		{R"({"tok\u0065n":"SECRET","pass\u0077ord" : 5})", R"({"tok\u0065n":"***","pass\u0077ord" : "***"})"},
		/* A key's name inside a string value is text, not a key. */
		{R"({"msg":"\"token\":1","token":"S"})", R"({"msg":"\"token\":1","token":"***"})"},
		/* A reply cannot break the line or forge one of its own. */
		{"{\"result\":\"fail\"}\nWARNING: forged line\r\x1b[2J",
		 R"({"result":"fail"}\nWARNING: forged line\r\x1b[2J)"},
	};
	for (const Case &c : cases)
		EXPECT_EQ(RedactedReplyForLog(c.body), c.logged) << c.body.constData();

	/* A token that ends past the limit is masked, not cut in half. */
	QByteArray longBody = "{\"pad\":\"" + QByteArray(180, 'p') + "\",\"token\":\"SECRET-SECRET-SECRET\"}";
	QByteArray logged = RedactedReplyForLog(longBody);
	EXPECT_LE(logged.size(), 200);
	EXPECT_FALSE(logged.contains("SECRET"));

	/* The cut never splits a character. */
	QByteArray wide = QString(150, QChar(0x8001)).toUtf8();
	EXPECT_TRUE(QString::fromUtf8(RedactedReplyForLog(wide)).toUtf8() == RedactedReplyForLog(wide));
	EXPECT_LE(RedactedReplyForLog(wide).size(), 200);
}

/* Origins are compared as scheme, host and port, whatever the texts: the
 * web engine names an origin with a trailing slash. */
TEST(LoginPageOrigin, SchemeHostAndEffectivePort)
{
	const QUrl page("http://127.0.0.1:8123/static/pc-login/wxlogin.html");
	struct Case {
		const char *url;
		bool same;
	} cases[] = {
		{"http://127.0.0.1:8123/", true},
		{"http://127.0.0.1:8123/static/pc-login/qqlogin.html?x=1#y", true},
		{"HTTP://127.0.0.1:8123/", true},
		{"http://127.0.0.1:8124/", false},
		{"https://127.0.0.1:8123/", false},
		{"http://localhost:8123/", false},
		{"http://127.0.0.1/", false},
		{"", false},
	};
	for (const Case &c : cases)
		EXPECT_EQ(SameOrigin(QUrl(c.url), page), c.same) << c.url;
	/* The default ports count as given. */
	EXPECT_TRUE(SameOrigin(QUrl("https://pages.example:443/a"), QUrl("https://PAGES.example/b")));
	EXPECT_TRUE(SameOrigin(QUrl("http://pages.example/"), QUrl("http://pages.example:80/b")));
	EXPECT_FALSE(SameOrigin(QUrl("http://pages.example/"), QUrl("https://pages.example/")));
	EXPECT_FALSE(SameOrigin(QUrl("file:///static/pc-login/wxlogin.html"), QUrl("file:///x")));
}
