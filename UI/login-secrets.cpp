/*
 * Builds the store on first use and passes its two functions on to the credential store's static
 * calls.
 */
#include "login-secrets.hpp"

#include "credential-store.hpp"

LoginSecretStore &LoginSecretStore::Current()
{
	static LoginSecretStore store{
		[](const QString &key, const QString &secret) { return CredentialStore::Write(key, secret); },
		[](const QString &key, QString &secret) { return CredentialStore::Read(key, secret); },
	};
	return store;
}
