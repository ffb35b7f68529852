/* The bounded decode of pictures from outside (viewers' avatars, hand-out
 * pages): pictures whose header hides or lies about the size they decode
 * to are refused before any pixel is decoded, and good small ones decode.
 * Every input is made here, a few hundred bytes at most. */

#include "account-requests.hpp"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QByteArray>
#include <QImage>

#include <cstdint>

namespace {

/* The caps every outside picture is decoded within. */
constexpr qint64 MaxBytes = MaxOutsidePictureBytes;
constexpr int MaxSide = MaxOutsidePictureSide;

void PutLe16(QByteArray &bytes, int at, int value)
{
	bytes[at] = char(value & 0xFF);
	bytes[at + 1] = char((value >> 8) & 0xFF);
}

void PutBe32(QByteArray &bytes, int at, uint32_t value)
{
	for (int i = 0; i < 4; ++i)
		bytes[at + i] = char((value >> (24 - 8 * i)) & 0xFF);
}

QByteArray Le16(int value)
{
	QByteArray bytes(2, '\0');
	PutLe16(bytes, 0, value);
	return bytes;
}

QByteArray Le32(uint32_t value)
{
	return Le16(int(value & 0xFFFF)) + Le16(int(value >> 16));
}

uint32_t Crc32(const QByteArray &bytes)
{
	uint32_t crc = 0xFFFFFFFFu;
	for (char c : bytes) {
		crc ^= uchar(c);
		for (int k = 0; k < 8; ++k)
			crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
	}
	return ~crc;
}

QByteArray Encoded(int w, int h, const char *format)
{
	QImage image(w, h, QImage::Format_RGB32);
	image.fill(Qt::darkCyan);
	QByteArray bytes;
	QBuffer buffer(&bytes);
	buffer.open(QIODevice::WriteOnly);
	image.save(&buffer, format);
	return bytes;
}

/* A real PNG whose IHDR says w x h, its checksum mended: the header is
 * whole, only the pixel data does not fit. */
QByteArray PngSaying(int w, int h)
{
	QByteArray png = Encoded(8, 8, "PNG");
	/* signature 8, length 4, "IHDR" 4, then width and height */
	PutBe32(png, 16, uint32_t(w));
	PutBe32(png, 20, uint32_t(h));
	PutBe32(png, 29, Crc32(png.mid(12, 17)));
	return png;
}

/* A real JPEG whose frame header says w x h. */
QByteArray JpegSaying(int w, int h)
{
	QByteArray jpeg = Encoded(16, 16, "JPEG");
	for (int i = 2; i + 9 < jpeg.size(); ++i) {
		const uchar marker = uchar(jpeg[i + 1]);
		if (uchar(jpeg[i]) == 0xFF && marker >= 0xC0 && marker <= 0xC2) {
			/* FF Cn, length 2, precision 1, height 2, width 2 (big-endian) */
			jpeg[i + 5] = char(h >> 8);
			jpeg[i + 6] = char(h & 0xFF);
			jpeg[i + 7] = char(w >> 8);
			jpeg[i + 8] = char(w & 0xFF);
			return jpeg;
		}
	}
	return QByteArray();
}

/* A GIF with a canvas of `canvasW` x `canvasH` and one frame of
 * `frameW` x `frameH` at 0,0 whose pixel data is a single pixel. */
QByteArray Gif(int canvasW, int canvasH, int frameW, int frameH)
{
	QByteArray gif("GIF89a");
	gif += Le16(canvasW) + Le16(canvasH);
	gif += QByteArray("\x80\x00\x00", 3);             /* 2-entry colour table */
	gif += QByteArray("\x00\x00\x00\xFF\xFF\xFF", 6); /* black, white */
	gif += QByteArray("\x2C", 1) + Le16(0) + Le16(0) + Le16(frameW) + Le16(frameH);
	gif += QByteArray("\x00\x02\x02\x44\x01\x00", 6); /* no local table; LZW data */
	gif += QByteArray("\x3B", 1);
	return gif;
}

/* An icon (type 1) or cursor (type 2) file of one entry that says 16 x 16
 * while its picture is a PNG saying `w` x `h`. */
QByteArray IconFile(int type, int w, int h)
{
	const QByteArray png = PngSaying(w, h);
	QByteArray ico = Le16(0) + Le16(type) + Le16(1);
	ico += QByteArray("\x10\x10\x00\x00", 4) + Le16(1) + Le16(32) + Le32(uint32_t(png.size())) + Le32(22);
	return ico + png;
}

} // namespace

TEST(BoundedPicture, LyingOrUnknownSizesAreRefusedBeforeDecoding)
{
	struct Case {
		const char *what;
		QByteArray bytes;
		PictureRefusal refusal;
	} cases[] = {
		{"GIF whose canvas is 0 x 0 (its frame would make it 11304 x 18747)", Gif(0, 0, 11304, 18747),
		 PictureRefusal::UnknownSize},
		{"GIF 0 wide", Gif(0, 10, 1, 1), PictureRefusal::UnknownSize},
		{"GIF canvas larger than its frame", Gif(10000, 10000, 1, 1), PictureRefusal::TooLarge},
		{"GIF canvas one over the side", Gif(MaxSide + 1, 1, 1, 1), PictureRefusal::TooLarge},
		{"GIF cut inside its header", Gif(1, 1, 1, 1).left(11), PictureRefusal::UnknownSize},
		{"icon whose entry says 16 x 16", IconFile(1, 15000, 15000), PictureRefusal::UnknownFormat},
		{"cursor", IconFile(2, 16, 16), PictureRefusal::UnknownFormat},
		{"PNG wider than the side", PngSaying(MaxSide + 1, 16), PictureRefusal::TooLarge},
		{"PNG of 9000 x 9000", PngSaying(9000, 9000), PictureRefusal::TooLarge},
		{"PNG 0 high", PngSaying(16, 0), PictureRefusal::UnknownSize},
		{"JPEG higher than the side", JpegSaying(16, MaxSide + 1), PictureRefusal::TooLarge},
		{"JPEG of 20000 x 20000", JpegSaying(20000, 20000), PictureRefusal::TooLarge},
		{"an error page", "<!doctype html><p>not found</p>", PictureRefusal::UnknownFormat},
		{"SVG", "<svg xmlns='http://www.w3.org/2000/svg' width='1' height='1'/>", PictureRefusal::UnknownFormat},
		{"nothing", QByteArray(), PictureRefusal::Empty},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		ASSERT_FALSE(c.bytes.isEmpty() && c.refusal != PictureRefusal::Empty);
		ASSERT_LT(c.bytes.size(), 1024);
		PictureRefusal refusal = PictureRefusal::None;
		EXPECT_TRUE(DecodeBoundedPicture(c.bytes, MaxBytes, MaxSide, &refusal).isNull());
		EXPECT_EQ(int(refusal), int(c.refusal));
	}
}

TEST(BoundedPicture, GoodSmallPicturesDecode)
{
	struct Case {
		const char *what;
		QByteArray bytes;
		QSize size;
	} cases[] = {
		{"PNG", Encoded(32, 24, "PNG"), QSize(32, 24)},
		{"PNG at the side", Encoded(MaxSide, 1, "PNG"), QSize(MaxSide, 1)},
		{"JPEG", Encoded(40, 30, "JPEG"), QSize(40, 30)},
		{"GIF", Gif(1, 1, 1, 1), QSize(1, 1)},
		/* Drawn onto its canvas: the canvas is the size. */
		{"GIF frame smaller than its canvas", Gif(64, 48, 1, 1), QSize(64, 48)},
		{"BMP", Encoded(8, 6, "BMP"), QSize(8, 6)},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		PictureRefusal refusal = PictureRefusal::Undecodable;
		const QImage image = DecodeBoundedPicture(c.bytes, MaxBytes, MaxSide, &refusal);
		EXPECT_EQ(int(refusal), int(PictureRefusal::None));
		EXPECT_EQ(image.size(), c.size);
	}

	/* The byte cap comes first, and a picture cut short decodes nothing. */
	const QByteArray png = Encoded(64, 64, "PNG");
	PictureRefusal refusal = PictureRefusal::None;
	EXPECT_TRUE(DecodeBoundedPicture(png, png.size() - 1, MaxSide, &refusal).isNull());
	EXPECT_EQ(int(refusal), int(PictureRefusal::TooManyBytes));
	EXPECT_TRUE(DecodeBoundedPicture(png.left(png.size() / 2), MaxBytes, MaxSide, &refusal).isNull());
	EXPECT_EQ(int(refusal), int(PictureRefusal::Undecodable));
}
