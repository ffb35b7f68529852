/*
 * Builds the network requests these windows send and turns their replies into bytes and pictures.
 * An outside picture goes from GetOutsidePicture through the caller's ReadReply to
 * DecodeOutsidePicture, so its byte cap is applied twice: while the body arrives and again before
 * decoding. The functions keep no state of their own; the mark of a capped reply travels as a
 * property on the reply.
 */
#include "account-requests.hpp"

#include "platform-settings.hpp"

#include <QBuffer>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkReply>

static constexpr int DefaultTimeoutMs = 30000;

int RequestTimeoutMs()
{
	bool ok = false;
	// toInt clears ok for text that is no number or does not fit an int, so "abc" and "-5" both
	// end at 30000, while " 5000 " is trimmed and gives 5000.
	int ms = PlatformSetting("NetworkTimeoutMs").trimmed().toInt(&ok);
	return ok && ms > 0 ? ms : DefaultTimeoutMs;
}

QNetworkRequest TimedRequest(const QUrl &url)
{
	QNetworkRequest request(url);
	request.setTransferTimeout(RequestTimeoutMs());
	return request;
}

bool IsFetchableUrl(const QUrl &url)
{
	const QString scheme = url.scheme().toLower();
	return url.isValid() && (scheme == "http" || scheme == "https") && !url.host().isEmpty();
}

QByteArray ReadReply(QNetworkReply *reply)
{
	return reply->isOpen() ? reply->readAll() : QByteArray();
}

bool IsHttpSuccess(QNetworkReply *reply)
{
	// Without an HTTP answer, as after a failed connection, the attribute is an invalid variant
	// and toInt gives 0, which lies outside the 2xx range.
	const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
	return reply->error() == QNetworkReply::NoError && status >= 200 && status < 300;
}

static const char *const CappedProperty = "mivoraCapped";

void CapReplySize(QNetworkReply *reply, qint64 cap)
{
	// The reply is its own context, so the connection ends with it. While the length is unknown
	// total is -1, and received alone decides.
	QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply, cap](qint64 received, qint64 total) {
		if ((received > cap || total > cap) && !WasCapped(reply)) {
			// Set before abort, because abort emits finished at once and a handler there may
			// already ask WasCapped.
			reply->setProperty(CappedProperty, true);
			reply->abort();
		}
	});
}

bool WasCapped(const QNetworkReply *reply)
{
	return reply->property(CappedProperty).toBool();
}

/* The formats whose header gives the size their decoder allocates; each is
 * told by its first bytes, never by asking every image plug-in. */
static const char *SniffFormat(const QByteArray &bytes)
{
	if (bytes.startsWith("\x89PNG\r\n\x1a\n"))
		return "png";
	if (bytes.startsWith("\xFF\xD8\xFF"))
		return "jpeg";
	if (bytes.startsWith("GIF87a") || bytes.startsWith("GIF89a"))
		return "gif";
	if (bytes.startsWith("BM"))
		return "bmp";
	return nullptr;
}

/* A GIF is decoded onto its logical screen, whatever its frames say: the
 * size is that screen's, from bytes 6 to 9 (little-endian). */
static QSize GifCanvas(const QByteArray &bytes)
{
	if (bytes.size() < 13)
		return QSize();
	// Through uchar a byte such as 0x80 stays 128 instead of turning negative. Bytes 0x40 0x01
	// give 0x40 | 0x01 << 8 = 320.
	const auto at = [&bytes](int i) { return int(uchar(bytes[i])); };
	return QSize(at(6) | at(7) << 8, at(8) | at(9) << 8);
}

static bool WithinSide(const QSize &size, int maxSide)
{
	return size.width() <= maxSide && size.height() <= maxSide;
}

QImage DecodeBoundedPicture(const QByteArray &bytes, qint64 maxBytes, int maxSide, PictureRefusal *refusal)
{
	PictureRefusal ignored;
	// Lets the steps below write their reason without asking each time whether the caller wants
	// it.
	PictureRefusal &why = refusal ? *refusal : ignored;
	why = PictureRefusal::None;
	if (bytes.isEmpty()) {
		why = PictureRefusal::Empty;
		return QImage();
	}
	if (bytes.size() > maxBytes) {
		why = PictureRefusal::TooManyBytes;
		return QImage();
	}
	const char *format = SniffFormat(bytes);
	if (!format) {
		why = PictureRefusal::UnknownFormat;
		return QImage();
	}

	QBuffer buffer;
	buffer.setData(bytes);
	buffer.open(QIODevice::ReadOnly);
	/* Only the sniffed format's decoder may read the bytes. */
	QImageReader reader(&buffer, format);
	reader.setAutoDetectImageFormat(false);
	const QSize size = qstrcmp(format, "gif") == 0 ? GifCanvas(bytes) : reader.size();
	if (!size.isValid() || size.isEmpty()) {
		why = PictureRefusal::UnknownSize;
		return QImage();
	}
	if (!WithinSide(size, maxSide)) {
		why = PictureRefusal::TooLarge;
		return QImage();
	}

	const QImage image = reader.read();
	if (image.isNull()) {
		why = PictureRefusal::Undecodable;
		return QImage();
	}
	/* The last guard, should a decoder ever go beyond its header. */
	if (!WithinSide(image.size(), maxSide)) {
		why = PictureRefusal::TooLarge;
		return QImage();
	}
	return image;
}

QNetworkReply *GetOutsidePicture(QNetworkAccessManager *manager, const QUrl &url)
{
	QNetworkReply *reply = manager->get(TimedRequest(url));
	CapReplySize(reply, MaxOutsidePictureBytes);
	return reply;
}

QPixmap DecodeOutsidePicture(const QByteArray &bytes)
{
	const QImage image = DecodeBoundedPicture(bytes, MaxOutsidePictureBytes, MaxOutsidePictureSide);
	return image.isNull() ? QPixmap() : QPixmap::fromImage(image);
}
