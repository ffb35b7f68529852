/* How the document service's replies read, field by field, and the names
 * and files the page pictures get. No window, no server. */

#include "json-ppt-parser.hpp"
#include "net-helper.hpp"
#include "page-files.hpp"

#include <ziz-fixtures/util.hpp>

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonDocument>

#include <gtest/gtest.h>


using namespace handout_reply;

namespace {

// Parses a literal body with ReplyObject, so the cases that pass broken or non-object text also
// cover what such a body turns into.
QJsonObject Obj(const char *json)
{
	return ReplyObject(QString::fromUtf8(json));
}

// Encodes the picture in memory, so the decoder tests get real PNG bytes of any size without
// fixture files.
QByteArray Png(int w, int h)
{
	QImage image(w, h, QImage::Format_RGB32);
	// A new QImage has uninitialised pixels; without the fill the encoded bytes would depend on
	// leftover memory.
	image.fill(Qt::red);
	QByteArray bytes;
	QBuffer buffer(&bytes);
	buffer.open(QIODevice::WriteOnly);
	image.save(&buffer, "PNG");
	return bytes;
}

// Hashes the raw UTF-8 bytes of the address, which gives the page name test an expected value
// worked out apart from LocalPageName.
std::string Sha(const char *url)
{
	return QCryptographicHash::hash(url, QCryptographicHash::Sha256).toHex().toStdString();
}

} // namespace

TEST(ReplyFields, ReadAsText)
{
	// One field for each JSON type and number form. A whole 1.0 loses its fraction and reads "1",
	// while 1e-7 and 1e300 come out in exponent form. Objects, arrays and absent fields read as
	// empty text, but null reads as the word "null", so a caller testing for emptiness takes null
	// as present.
	const QJsonObject o = Obj(R"({"s":"D1","one":1.0,"quarter":0.25,"big":1001,"neg":-3,"t":true,"f":false,)"
				  R"("n":null,"o":{"a":1},"a":[1],"e":"","tiny":1e-7,"huge":1e300})");
	const struct {
		const char *key;
		const char *text;
	} cases[] = {
		{"s", "D1"},      {"one", "1"},   {"quarter", "0.25"}, {"big", "1001"}, {"neg", "-3"},
		{"t", "true"},    {"f", "false"}, {"n", "null"},       {"o", ""},       {"a", ""},
		{"e", ""},        {"missing", ""}, {"tiny", "1e-07"},  {"huge", "1e+300"},
	};
	for (const auto &c : cases)
		EXPECT_EQ(FieldText(o, c.key).toStdString(), c.text) << c.key;
}

TEST(ReplyFields, AnythingButAnObjectHasNoFields)
{
	// The fourth body is an object cut off before its closing brace: the field it already holds
	// must not be read from a partial reply.
	for (const char *body : {"", "[{\"result\":\"ok\"}]", "\"ok\"", "{\"result\":\"ok\"", "<html>ok</html>", "42"})
		EXPECT_TRUE(FieldText(Obj(body), "result").isEmpty()) << body;
}

TEST(ReplyFields, ProgressInWholePercentFromSinglePrecision)
{
	// The fraction goes through a float and is then cut, not rounded: 0.53 is stored as about
	// 0.52999997, times 100 gives 52.999997, so 52. In the same way 0.59 gives 58, while 0.5 and
	// 0.25 are exact. Text that is no number, nan and a value far outside the range of int give 0.
	const struct {
		const char *progress;
		int percent;
	} cases[] = {{"0.5", 50}, {"0.53", 52}, {"0.59", 58}, {"0.25", 25}, {"1", 100},
		     {"0", 0},    {"", 0},    {"x", 0},     {"nan", 0},   {"1e30", 0}};
	for (const auto &c : cases)
		EXPECT_EQ(ProgressPercent(QString::fromUtf8(c.progress)), c.percent) << c.progress;
}

TEST(ReplyFields, UserIdIsADecimalOrZero)
{
	EXPECT_EQ(DecimalOr0("1001"), 1001);
	EXPECT_EQ(DecimalOr0(""), 0);
	// The whole text must be decimal: a base prefix or a trailing letter gives 0, not the digits
	// read up to that point.
	EXPECT_EQ(DecimalOr0("0x10"), 0);
	EXPECT_EQ(DecimalOr0("12a"), 0);
	EXPECT_EQ(DecimalOr0(FieldText(Obj(R"({"user_id":1001})"), "user_id")), 1001);
}

TEST(ListReplies, DocumentsWithAnIdInArrayOrder)
{
	std::list<ppt_list> docs;
	// An element counts when its id reads as non-empty text. The null id reads "null" and is kept,
	// the empty and the absent id are skipped, and so is the element that is no object, which
	// leaves N and D7 in array order.
	ASSERT_TRUE(ReadDocuments(Obj(R"({"documents":[)"
				      R"({"id":"","document_no":"E","original_name":"empty.pdf"},)"
				      R"({"id":null,"document_no":"N","original_name":"null.pdf"},)"
				      R"({"id":7,"document_no":"D7","original_name":"a.pdf","status":"1","url":"u7"},)"
				      R"("not an object",)"
				      R"({"document_no":"M"}]})"),
				  docs));
	ASSERT_EQ(docs.size(), 2u);
	EXPECT_EQ(docs.front().document_no, "N");
	EXPECT_EQ(docs.back().document_no, "D7");
	EXPECT_EQ(docs.back().status, "1");
	EXPECT_EQ(docs.back().url, "u7");
	EXPECT_EQ(docs.back().original_name, "a.pdf");

	// False is kept for a reply without a documents array, so the caller can tell a list that
	// could not be read from one that is empty.
	for (const char *body : {R"({"documents":"D1"})", R"({"documents":{}})", "", R"({})"}) {
		std::list<ppt_list> none;
		EXPECT_FALSE(ReadDocuments(Obj(body), none)) << body;
		EXPECT_TRUE(none.empty());
	}
}

TEST(PageLists, OneNodePerNonEmptyLineWithoutItsCarriageReturn)
{
	// The blank line in the middle is a lone carriage return, which must not become a node. The
	// return also has to go before the name is taken, or the first name would end in it.
	const QList<PPTFileNode> pages = ReadPageList("http://h/a/p1.png\r\n\r\nhttp://h/a/p2.png\n");
	ASSERT_EQ(pages.size(), 2);
	EXPECT_EQ(pages[0].url, "http://h/a/p1.png");
	EXPECT_EQ(pages[0].name, "p1.png");
	EXPECT_EQ(pages[1].url, "http://h/a/p2.png");
	EXPECT_EQ(pages[1].name, "p2.png");

	EXPECT_TRUE(ReadPageList("").isEmpty());
	EXPECT_TRUE(ReadPageList("\n\r\n\n").isEmpty());
	// Without a slash the whole line serves as the name.
	const QList<PPTFileNode> bare = ReadPageList("page");
	ASSERT_EQ(bare.size(), 1);
	EXPECT_EQ(bare[0].name, "page");
}

TEST(PageLists, MoreThanTheCapCountsAsFailed)
{
	// Builds exactly MaxPages lines, p0 up to MaxPages - 1, so the cap itself still passes and a
	// single line more gives an empty list instead of a shortened one.
	QString text;
	for (int i = 0; i < MaxPages; i++)
		text += QString("http://h/p%1.png\n").arg(i);
	EXPECT_EQ(ReadPageList(text).size(), MaxPages);
	EXPECT_TRUE(ReadPageList(text + "http://h/one-more.png\n").isEmpty());
}

TEST(PageFiles, NamedByTheDigestOfTheWholeAddress)
{
	// The extension is kept, with its case, only when it is short and made of plain ASCII letters
	// or digits: ".jpeg" stays, ".tiffff", ".p-g" and a non-ASCII one become ".img". Query and
	// fragment are left out when the extension is looked for, though they do count for the digest.
	const struct {
		const char *url;
		const char *extension;
	} cases[] = {
		{"http://h/a/p1.png", ".png"},
		{"http://h/a/p1.PNG?x=1#f", ".PNG"},
		{"http://h/a/page.jpeg", ".jpeg"},
		{"http://h/a/page.tiffff", ".img"},
		{"http://h/a/page", ".img"},
		{"http://h/a/", ".img"},
		{"http://h/a/..", ".img"},
		{"http://h/a/.", ".img"},
		{"http://h/a/p.p-g", ".img"},
		{"http://h/a/p.\xe5\x9b\xbe", ".img"},
		{"", ".img"},
	};
	for (const auto &c : cases) {
		const QString name = LocalPageName(QString::fromUtf8(c.url));
		EXPECT_EQ(name.toStdString(), Sha(c.url) + c.extension) << c.url;
		EXPECT_FALSE(name.contains('/')) << c.url;
	}
	/* Same last segment, other hand-outs: other files; same address: the
	 * same file. */
	EXPECT_NE(LocalPageName("http://h/a/p1.png"), LocalPageName("http://h/b/p1.png"));
	EXPECT_EQ(LocalPageName("http://h/a/p1.png"), LocalPageName("http://h/a/p1.png"));
}

TEST(PageFiles, OnlyPicturesOfADecodableSizeDecode)
{
	EXPECT_FALSE(DecodePagePicture(Png(1280, 720)).isNull());
	// The limit itself is allowed and one pixel more is refused. A height of 1 keeps these
	// pictures small in memory.
	EXPECT_FALSE(DecodePagePicture(Png(MaxPagePictureSide, 1)).isNull());
	EXPECT_TRUE(DecodePagePicture(Png(MaxPagePictureSide + 1, 1)).isNull());
	EXPECT_TRUE(DecodePagePicture(QByteArray()).isNull());
	EXPECT_TRUE(DecodePagePicture("<!doctype html><p>not a page</p>").isNull());
	// Half a PNG still begins with a valid signature, so it is refused only if the decoding itself
	// has to succeed.
	const QByteArray png = Png(64, 64);
	EXPECT_TRUE(DecodePagePicture(png.left(png.size() / 2)).isNull());
}

TEST(PageFiles, WrittenThroughAPartFileAndReplacedWhole)
{
	ziz::fixtures::TempDir dir{"page-files"};
	const QString path = QString::fromStdString(dir.path()) + "/page.png";
	QString error;
	ASSERT_TRUE(WritePageFile(path, "first", &error)) << error.toStdString();
	// The second write meets an existing target, which a plain QFile::rename would refuse to
	// overwrite.
	ASSERT_TRUE(WritePageFile(path, "second", &error)) << error.toStdString();
	QFile file(path);
	ASSERT_TRUE(file.open(QIODevice::ReadOnly));
	EXPECT_EQ(file.readAll(), QByteArray("second"));
	EXPECT_FALSE(QFile::exists(path + ".part"));
}

TEST(PageFiles, AFolderThatTakesNoFilesLeavesNone)
{
	/* A file where the folder should be: no user, root included, can
	 * write into it. */
	ziz::fixtures::TempDir dir{"page-files-blocked"};
	const QString folder = QString::fromStdString(dir.path()) + "/temp";
	QFile blocker(folder);
	ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
	blocker.close();
	QString error;
	EXPECT_FALSE(WritePageFile(folder + "/page.png", "bytes", &error));
	EXPECT_FALSE(error.isEmpty());
	// The blocking file is still the only one, so the failed write left neither a page nor a part
	// file beside it.
	EXPECT_EQ(QDir(QString::fromStdString(dir.path())).entryList(QDir::Files), QStringList{"temp"});
}

TEST(UploadParts, FileNameQuotedForItsHeader)
{
	// A quote or backslash gets a backslash in front. Carriage return and line feed each become
	// one space, hence two spaces in "a  b.pdf", so a name can't end the header line early. Other
	// characters stay as UTF-8.
	const struct {
		const char *name;
		const char *quoted;
	} cases[] = {
		{"讲义.pptx", "讲义.pptx"},
		{"a\"b.pdf", "a\\\"b.pdf"},
		{"a\\b.pdf", "a\\\\b.pdf"},
		{"a\r\nb.pdf", "a  b.pdf"},
		{"plain name.ppt", "plain name.ppt"},
	};
	for (const auto &c : cases)
		EXPECT_EQ(QuotedFormFileName(QString::fromUtf8(c.name)).toStdString(), c.quoted) << c.name;
}
