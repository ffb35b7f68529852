#pragma once

/* What every request of the sign-in, course list and update windows shares:
 * a transfer time-out, so no reply is waited for forever, and the rule that
 * only http and https addresses are fetched. GUI thread only (the settings
 * are read from the global configuration). */

#include <QImage>
#include <QNetworkRequest>
#include <QUrl>

class QNetworkReply;

/* The setting NetworkTimeoutMs; 30000 when it is missing or not a positive
 * number. */
int RequestTimeoutMs();

/* A request for `url` carrying the transfer time-out. An expired time-out
 * ends the reply with an error, so callers meet it on their failure path. */
QNetworkRequest TimedRequest(const QUrl &url);

/* Outside addresses (avatars, covers, QR pictures) are fetched only over
 * http and https. */
bool IsFetchableUrl(const QUrl &url);

/* The whole body of a finished reply; empty for one that was aborted (a
 * time-out, a newer request) and is closed already. */
QByteArray ReadReply(QNetworkReply *reply);

/* A finished reply that the server answered with a 2xx status. */
bool IsHttpSuccess(QNetworkReply *reply);

/* A downloaded picture of at most `maxBytes` whose sides are at most
 * `maxSide`, decoded; a null image for anything else. The size is read
 * from the picture's header before any pixel is decoded. */
QImage DecodeBoundedPicture(const QByteArray &bytes, qint64 maxBytes, int maxSide);
