#pragma once

/* Where the login dialog keeps the remembered password: entry
 * "LoginDialog/password" of the credential store (the Secret Service), never
 * a clear-text file. Tests put an in-memory store in its place. GUI thread
 * only. */

#include <QString>

#include <functional>

struct LoginSecretStore {
	/* False when nothing was stored; the store has logged why, naming
	 * neither the key nor the secret. */
	std::function<bool(const QString &key, const QString &secret)> write;
	/* False (and an empty secret) when there is none or it cannot be read. */
	std::function<bool(const QString &key, QString &secret)> read;

	/* The store in use; the credential store unless a test replaced it. */
	static LoginSecretStore &Current();
};

/* The entry of the remembered password. */
inline constexpr const char *LoginPasswordKey = "LoginDialog/password";
