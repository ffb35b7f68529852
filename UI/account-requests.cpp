#include "account-requests.hpp"

#include "platform-settings.hpp"

#include <QBuffer>
#include <QImageReader>
#include <QNetworkReply>

static constexpr int DefaultTimeoutMs = 30000;

int RequestTimeoutMs()
{
	bool ok = false;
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
	const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
	return reply->error() == QNetworkReply::NoError && status >= 200 && status < 300;
}

QImage DecodeBoundedPicture(const QByteArray &bytes, qint64 maxBytes, int maxSide)
{
	if (bytes.isEmpty() || bytes.size() > maxBytes)
		return QImage();
	QBuffer buffer;
	buffer.setData(bytes);
	buffer.open(QIODevice::ReadOnly);
	QImageReader reader(&buffer);
	const QSize size = reader.size();
	if (!size.isValid() || size.width() > maxSide || size.height() > maxSide)
		return QImage();
	return reader.read();
}
