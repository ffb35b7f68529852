#pragma once

/* Secrets (stream keys, passwords) in the desktop's Secret Service. There is
 * no clear-text fallback: without a service answering nothing is stored, and
 * the warning names neither the key nor the value. Each call waits for the
 * service in a local event loop; GUI thread only. */

#include <QString>

namespace CredentialStore {

/* False when nothing was stored. */
bool Write(const QString &key, const QString &secret);
/* False when there is no such secret or no service; `secret` is then empty. */
bool Read(const QString &key, QString &secret);
/* True when the secret is gone afterwards (also when there was none). */
bool Remove(const QString &key);

} // namespace CredentialStore
