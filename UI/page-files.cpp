/*
 * Names, decodes and stores page pictures; the new bytes are complete in a side file before they
 * take the final path.
 */
#include "page-files.hpp"

#include "account-requests.hpp"

#include <QCryptographicHash>
#include <QFile>
#include <QUrl>

#include <cerrno>
#include <cstdio>
#include <cstring>

QString LocalPageName(const QString &url)
{
	const QByteArray digest = QCryptographicHash::hash(url.toUtf8(), QCryptographicHash::Sha256).toHex();
	// The query is left out here but counts in the digest: "p1.png?v=2" and "p1.png?v=3" both end
	// in ".png" under different names.
	const QString file = QUrl(url, QUrl::TolerantMode).fileName();
	const int dot = file.lastIndexOf(QLatin1Char('.'));
	QString extension = dot >= 0 ? file.mid(dot + 1) : QString();
	bool plain = !extension.isEmpty() && extension.size() <= 5;
	// isLetterOrNumber() also accepts non-Latin letters, hence the ASCII bound; "tar-gz" fails on
	// its hyphen and becomes "img".
	for (QChar c : extension)
		plain = plain && c.unicode() < 128 && c.isLetterOrNumber();
	if (!plain)
		extension = QStringLiteral("img");
	return QString::fromLatin1(digest) + QLatin1Char('.') + extension;
}

QImage DecodePagePicture(const QByteArray &bytes)
{
	return DecodeBoundedPicture(bytes, MaxPagePictureBytes, MaxPagePictureSide);
}

bool WritePageFile(const QString &path, const QByteArray &bytes, QString *error)
{
	const QString part = path + QStringLiteral(".part");
	QFile file(part);
	if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
		*error = file.errorString();
		return false;
	}
	// Flushing brings out a buffered write's error, such as a full disk, before the rename can
	// replace a good file.
	const bool written = file.write(bytes) == bytes.size() && file.flush();
	if (!written) {
		*error = file.errorString();
		file.close();
		file.remove();
		return false;
	}
	file.close();
	/* rename() replaces an earlier file of the page in one step. */
	if (::rename(QFile::encodeName(part).constData(), QFile::encodeName(path).constData()) != 0) {
		*error = QString::fromLocal8Bit(strerror(errno));
		QFile::remove(part);
		return false;
	}
	return true;
}
