#pragma once

/* What every request of the sign-in, course list and update windows shares:
 * a transfer time-out, so no reply is waited for forever, and the rule that
 * only http and https addresses are fetched. GUI thread only (the settings
 * are read from the global configuration). */

#include <QImage>
#include <QNetworkRequest>
#include <QPixmap>
#include <QUrl>

class QNetworkAccessManager;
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

/* Aborts the reply as soon as its body (or its announced length) passes
 * `cap` bytes; WasCapped tells such a reply from others. */
void CapReplySize(QNetworkReply *reply, qint64 cap);
bool WasCapped(const QNetworkReply *reply);

/* Why DecodeBoundedPicture gave no picture. */
enum class PictureRefusal {
	None, /* decoded */
	Empty,
	TooManyBytes,
	/* Not a PNG, JPEG, GIF or BMP file: icons, cursors and every format
	 * whose header may not say what its decoder allocates. */
	UnknownFormat,
	/* The header gives no size, or an empty one. */
	UnknownSize,
	/* A side over the cap: a GIF by its canvas, the others by their header
	 * (and by what was decoded, should that ever differ). */
	TooLarge,
	Undecodable,
};

/* A downloaded picture of at most `maxBytes` whose sides are at most
 * `maxSide`, decoded; a null image for anything else, with the reason in
 * `refusal` when given. The size is read from the picture's header before
 * any pixel is decoded, so nothing larger than the caps is ever allocated
 * and a refused picture costs no decoding. Any thread. */
QImage DecodeBoundedPicture(const QByteArray &bytes, qint64 maxBytes, int maxSide,
			    PictureRefusal *refusal = nullptr);

/* Pictures that anyone may name (viewers' and the lecturer's avatars,
 * course covers, QR codes): bounded in bytes and in pixels. */
constexpr qint64 MaxOutsidePictureBytes = 2 * 1024 * 1024;
constexpr int MaxOutsidePictureSide = 4096;

/* GET of such a picture with the transfer time-out and the byte cap; the
 * reply belongs to `manager`. */
QNetworkReply *GetOutsidePicture(QNetworkAccessManager *manager, const QUrl &url);

/* Its body decoded within those caps; a null pixmap when refused. */
QPixmap DecodeOutsidePicture(const QByteArray &bytes);
