/* Files and text dropped on the main window become sources of the current
 * scene: text files and plain text a text source, pictures an image
 * source, audio and video a media source, HTML a local browser source. A
 * type no module registers makes its drop do nothing. GUI thread. */

#include "window-basic-main.hpp"

#include <util/base.h>

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>

namespace {

/* Suffixes compared exactly, case included. */
const char *const kTextSuffixes[] = {"txt", "log"};
const char *const kHtmlSuffixes[] = {"htm", "html"};
const char *const kImageSuffixes[] = {"bmp", "tga", "png", "jpg", "jpeg", "gif"};
// Audio and video share one list because both become the same source type. A repeated suffix such
// as mp2 or ogg changes nothing, since the search stops at the first match.
const char *const kMediaSuffixes[] = {
	"3ga",  "669",  "a52",   "aac",   "ac3",   "adt",   "adts",  "aif",  "aifc", "aiff", "amb",  "amr",
	"aob",  "ape",  "au",    "awb",   "caf",   "dts",   "flac",  "it",   "kar",  "m4a",  "m4b",  "m4p",
	"m5p",  "mid",  "mka",   "mlp",   "mod",   "mpa",   "mp1",   "mp2",  "mp3",  "mpc",  "mpga", "mus",
	"oga",  "ogg",  "oma",   "opus",  "qcp",   "ra",    "rmi",   "s3m",  "sid",  "spx",  "tak",  "thd",
	"tta",  "voc",  "vqf",   "w64",   "wav",   "wma",   "wv",    "xa",   "xm",   "3g2",  "3gp",  "3gp2",
	"3gpp", "amv",  "asf",   "avi",   "bik",   "crf",   "divx",  "drc",  "dv",   "evo",  "f4v",  "flv",
	"gvi",  "gxf",  "iso",   "m1v",   "m2v",   "m2t",   "m2ts",  "m4v",  "mkv",  "mov",  "mp2",  "mp2v",
	"mp4",  "mp4v", "mpe",   "mpeg",  "mpeg1", "mpeg2", "mpeg4", "mpg",  "mpv2", "mts",  "mtv",  "mxf",
	"mxg",  "nsv",  "nuv",   "ogg",   "ogm",   "ogv",   "ogx",   "ps",   "rec",  "rm",   "rmvb", "rpl",
	"thp",  "tod",  "ts",    "tts",   "txd",   "vob",   "vro",   "webm", "wm",   "wmv",  "wtv"};

// N is deduced from the array, so a list can grow without a count to keep in step. An empty suffix
// equals no entry, so a file without an extension has no kind.
template<size_t N> bool InList(const QString &suffix, const char *const (&list)[N])
{
	for (const char *entry : list)
		if (suffix == QLatin1String(entry))
			return true;
	return false;
}

/* The kind of a dropped file by its suffix; false for none. */
bool DropTypeOf(const QString &suffix, ZIZBasic::DropType &type)
{
	// On false, type is left unwritten: the caller must test the result before reading it.
	if (InList(suffix, kTextSuffixes))
		type = ZIZBasic::DropTextFile;
	else if (InList(suffix, kHtmlSuffixes))
		type = ZIZBasic::DropHtml;
	else if (InList(suffix, kImageSuffixes))
		type = ZIZBasic::DropImage;
	else if (InList(suffix, kMediaSuffixes))
		type = ZIZBasic::DropMedia;
	else
		return false;
	return true;
}

QString FileNameOf(const char *path)
{
	// The round trip through a file URL keeps just the last path segment, decoded again:
	// "/tmp/take 2.png" gives "take 2.png".
	return QUrl::fromLocalFile(QString::fromUtf8(path)).fileName(QUrl::FullyDecoded);
}

} // namespace

void ZIZBasic::AddDropSource(const char *data, DropType type)
{
	ZIZData settings = ZIZDataTake(ziz_data_create());
	const char *typeId = nullptr;
	// Stays empty for both text kinds, which are then named after the source type's display name.
	QString name;

	// A kind added to DropType needs a case here, or typeId reaches the display name lookup still
	// null.
	switch (type) {
	case DropRawText:
		ziz_data_set_string(settings, "text", data);
		typeId = "text_ft2_source";
		break;
	case DropTextFile:
		ziz_data_set_bool(settings, "from_file", true);
		ziz_data_set_string(settings, "text_file", data);
		typeId = "text_ft2_source";
		break;
	case DropImage:
		ziz_data_set_string(settings, "file", data);
		typeId = "image_source";
		name = FileNameOf(data);
		break;
	case DropMedia:
		ziz_data_set_string(settings, "local_file", data);
		typeId = "ffmpeg_source";
		name = FileNameOf(data);
		break;
	case DropHtml:
		ziz_data_set_bool(settings, "is_local_file", true);
		ziz_data_set_string(settings, "local_file", data);
		typeId = "browser_source";
		name = FileNameOf(data);
		break;
	}

	const char *displayName = ziz_source_get_display_name(typeId);
	if (!displayName)
		return;
	if (name.isEmpty())
		name = QString::fromUtf8(displayName);

	/* A source made without a scene to hold it would stay an orphan. */
	ZIZScene scene = GetCurrentScene();
	if (!scene) {
		blog(LOG_DEBUG, "Dropped %s ignored: no current scene", typeId);
		return;
	}

	QByteArray unique = name.toUtf8();
	// Counts up until a name is free: with "clip.png" and "clip.png (2)" taken, the third drop
	// becomes "clip.png (3)". Each try starts from the unchanged name, so the numbers don't pile
	// up.
	for (int n = 2;; n++) {
		ZIZSource existing = ZIZSourceTake(ziz_get_source_by_name(unique.constData()));
		if (!existing)
			break;
		unique = QString("%1 (%2)").arg(name).arg(n).toUtf8();
	}

	// The reference held here ends with the function; from then on the scene keeps the source
	// alive.
	ZIZSource source = ZIZSourceTake(ziz_source_create(typeId, unique.constData(), settings, nullptr));
	if (source)
		ziz_scene_add(scene, source);
}

void ZIZBasic::dragEnterEvent(QDragEnterEvent *event)
{
	// Accepts whatever is dragged in, as Qt sends the drop only to a widget that accepted the
	// drag. The sorting by kind waits for dropEvent.
	event->acceptProposedAction();
}

void ZIZBasic::dragMoveEvent(QDragMoveEvent *event)
{
	event->acceptProposedAction();
}

void ZIZBasic::dragLeaveEvent(QDragLeaveEvent *event)
{
	event->accept();
}

void ZIZBasic::dropEvent(QDropEvent *event)
{
	const QMimeData *mime = event->mimeData();

	// URLs win over text: a drop carrying both is handled as files alone, even when none of them
	// is usable.
	if (mime->hasUrls()) {
		for (const QUrl &url : mime->urls()) {
			const QString file = url.toLocalFile();
			const QFileInfo info(file);
			DropType type;
			// The order matters: DropTypeOf comes last, so type is set whenever the loop goes on
			// to add a source. A web address has no local path and is skipped, as is "clip.MP4"
			// for its capitals; the other files of the drop still go in.
			if (file.isEmpty() || !info.exists() || !DropTypeOf(info.suffix(), type))
				continue;
			// The UTF-8 bytes are a temporary that lives only until this call returns.
			AddDropSource(file.toUtf8().constData(), type);
		}
	} else if (mime->hasText()) {
		AddDropSource(mime->text().toUtf8().constData(), DropRawText);
	}
}
