#include "login-bridge.hpp"

#include "third-login-dialog.hpp"
#include "ziz-app.hpp"

#include <util/base.h>

bridge::bridge(ThirdLoginDialog *owner) : QObject(nullptr), dialog(owner) {}

void bridge::saveData(const QString &token, const QString &id, const QString &nickname, const QString &avatar,
		      const QString &uid)
{
	/* The values may be anybody's: none of them reaches the log. */
	if (!dialog || token.isEmpty() || !dialog->showsLoginOrigin()) {
		blog(LOG_WARNING, "Outside-account login: a sign-in call from outside the login page or without a "
				  "token was ignored");
		return;
	}
	bool isNumber = false;
	const int userId = id.toInt(&isNumber, 10);

	UserInfo_t user = CurrentApp()->getUserInfo();
	user->token = token;
	user->user_id = isNumber ? userId : 0;
	user->nickname = nickname;
	/* Kept as given; the course list fetches only http and https. */
	user->avatar = avatar;
	user->uid = uid;
	dialog->closeDialog();
}
