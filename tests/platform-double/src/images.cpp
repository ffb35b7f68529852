/*
 * Draws flat or patterned PNG pictures whose pixels depend only on the argument, so the same
 * request gives the same picture. Each public function fills a QImage and has toPng encode it in
 * memory.
 */
#include "images.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QImage>

static const QRgb kPageColours[] = {
	qRgb(220, 40, 40), qRgb(40, 160, 60), qRgb(40, 80, 220), qRgb(230, 200, 30),
	qRgb(160, 40, 180), qRgb(30, 190, 200), qRgb(240, 130, 20), qRgb(120, 120, 120),
};

QRgb pageColour(int k)
{
	const int n = int(sizeof(kPageColours) / sizeof(kPageColours[0]));
	// The double remainder keeps the index in range for any sign: with 8 colours, k = 1 and k = 9
	// give 0, and k = 0 gives 7.
	int i = ((k - 1) % n + n) % n;
	return kPageColours[i];
}

static QByteArray toPng(const QImage &img)
{
	QByteArray out;
	QBuffer buf(&out);
	buf.open(QIODevice::WriteOnly);
	img.save(&buf, "PNG");
	return out;
}

QByteArray pageImagePng(int k)
{
	QImage img(1280, 720, QImage::Format_RGB32);
	img.fill(pageColour(k));
	return toPng(img);
}

QByteArray qrImagePng(const QByteArray &data)
{
	// Not a decodable QR code: a stable black-and-white module pattern of the
	// right size, different for different data.
	QByteArray hash = QCryptographicHash::hash(data, QCryptographicHash::Sha256);
	QImage img(101, 101, QImage::Format_RGB32);
	img.fill(qRgb(255, 255, 255));
	// 25 modules of 4 pixels make 100; the offset of 1 below leaves row and column 0 white.
	const int module = 4, modules = 25;
	for (int y = 0; y < modules; ++y) {
		for (int x = 0; x < modules; ++x) {
			// There are 625 modules but 256 hash bits, so the pattern repeats: module 256 (y = 10,
			// x = 6) uses bit 0 again.
			int bit = (y * modules + x) % (hash.size() * 8);
			bool on = (uchar(hash.at(bit / 8)) >> (bit % 8)) & 1;
			if (!on)
				continue;
			for (int dy = 0; dy < module; ++dy)
				for (int dx = 0; dx < module; ++dx)
					img.setPixel(1 + x * module + dx, 1 + y * module + dy, qRgb(0, 0, 0));
		}
	}
	return toPng(img);
}

QByteArray namedImagePng(const QByteArray &name)
{
	QByteArray hash = QCryptographicHash::hash(name, QCryptographicHash::Md5);
	QImage img(64, 64, QImage::Format_RGB32);
	img.fill(qRgb(uchar(hash[0]), uchar(hash[1]), uchar(hash[2])));
	return toPng(img);
}
