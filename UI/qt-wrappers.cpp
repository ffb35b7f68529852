/*
 * Provides message boxes, stream operators, layout cleanup and helpers that wait for a worker. The
 * ZIZMessageBox functions replace Qt's button captions with locale text and fix the text format.
 * The stream operators reduce scene references to names and look them up again on reading. The
 * waiting helpers run a function on a QuickThread while a nested event loop or modal box keeps the
 * caller processing events; the worker ends that wait through a queued call, and insideEventLoop
 * counts the waits in progress.
 */
#include "qt-wrappers.hpp"
#include "ziz-app.hpp"

#include <QEventLoop>
#include <QLayout>
#include <QLayoutItem>
#include <QPushButton>
#include <QX11Info>

#include <ziz-display.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

std::atomic<int64_t> insideEventLoop{0};

static bool enable_message_boxes = false;

/* Plain text unless asked otherwise: box texts often carry outside text
 * (server replies, file names) that must not be read as markup. */
static void PrepareBox(QMessageBox &mb, Qt::TextFormat format = Qt::PlainText)
{
	mb.setTextFormat(format);
}

static void SetOkCaption(QMessageBox &mb)
{
	if (QAbstractButton *ok = mb.button(QMessageBox::Ok))
		ok->setText(LocaleQText("OK"));
}

QMessageBox::StandardButton ZIZMessageBox::question(QWidget *parent, const QString &title, const QString &text,
						    QMessageBox::StandardButtons buttons,
						    QMessageBox::StandardButton defaultButton)
{
	static const struct {
		QMessageBox::StandardButton button;
		const char *key;
	} captions[] = {
		{QMessageBox::Ok, "OK"},          {QMessageBox::Open, "Open"},     {QMessageBox::Save, "Save"},
		{QMessageBox::Cancel, "Cancel"},  {QMessageBox::Close, "Close"},   {QMessageBox::Discard, "Discard"},
		{QMessageBox::Apply, "Apply"},    {QMessageBox::Reset, "Reset"},   {QMessageBox::Yes, "Yes"},
		{QMessageBox::No, "No"},          {QMessageBox::Abort, "Abort"},   {QMessageBox::Retry, "Retry"},
		{QMessageBox::Ignore, "Ignore"},
	};

	QMessageBox mb(QMessageBox::Question, title, text, buttons, parent);
	PrepareBox(mb);
	mb.setDefaultButton(defaultButton);
	for (const auto &c : captions) {
		// button() gives null for a standard button that was not requested, so the table may list
		// more than the box shows.
		if (QAbstractButton *b = mb.button(c.button))
			b->setText(LocaleQText(c.key));
	}
	// The box has no custom buttons, so exec() returns a StandardButton value and the cast holds.
	return static_cast<QMessageBox::StandardButton>(mb.exec());
}

static void OkBox(QMessageBox::Icon icon, QWidget *parent, const QString &title, const QString &text,
		  Qt::TextFormat format = Qt::PlainText)
{
	QMessageBox mb(icon, title, text, QMessageBox::Ok, parent);
	PrepareBox(mb, format);
	SetOkCaption(mb);
	mb.exec();
}

void ZIZMessageBox::information(QWidget *parent, const QString &title, const QString &text)
{
	OkBox(QMessageBox::Information, parent, title, text);
}

void ZIZMessageBox::warning(QWidget *parent, const QString &title, const QString &text, bool richText)
{
	OkBox(QMessageBox::Warning, parent, title, text, richText ? Qt::RichText : Qt::PlainText);
}

void ZIZMessageBox::critical(QWidget *parent, const QString &title, const QString &text)
{
	OkBox(QMessageBox::Critical, parent, title, text);
}

/* Length of the longest prefix of s[0..len) that does not end inside a UTF-8
 * sequence, so a cut message never shows a broken character. */
static size_t Utf8CompletePrefix(const char *s, size_t len)
{
	// Steps back over continuation bytes (10xxxxxx), at most three because a UTF-8 sequence has no
	// more than four bytes. The byte before start is then the candidate lead byte.
	size_t start = len;
	while (start > 0 && (static_cast<unsigned char>(s[start - 1]) & 0xC0) == 0x80 && len - start < 3)
		start--;
	// Only continuation bytes and no lead: the text is malformed anyway and keeps its length.
	if (start == 0)
		return len;
	const unsigned char lead = static_cast<unsigned char>(s[start - 1]);
	size_t need;
	if (lead < 0x80)
		return len;
	else if ((lead & 0xE0) == 0xC0)
		need = 2;
	else if ((lead & 0xF0) == 0xE0)
		need = 3;
	else if ((lead & 0xF8) == 0xF0)
		need = 4;
	else
		return len;
	// With the bytes E4 BD of a three-byte character and len 2, start stops at 1, need is 3 and
	// have is 2, so the result is 0 and the partial character is dropped.
	const size_t have = len - (start - 1);
	return have < need ? start - 1 : len;
}

void ZIZErrorBox(QWidget *parent, const char *format, ...)
{
	char text[4096];

	va_list args;
	va_start(args, format);
	// vsnprintf returns the length the full text would have had, so a value of 4096 or more means
	// it was cut to 4095 bytes. A negative value means formatting failed, and the box then shows
	// an empty message.
	int written = vsnprintf(text, sizeof(text), format, args);
	va_end(args);
	if (written < 0)
		text[0] = 0;
	else if (static_cast<size_t>(written) >= sizeof(text))
		text[Utf8CompletePrefix(text, sizeof(text) - 1)] = 0;

	QMessageBox mb(QMessageBox::Critical, LocaleQText("Error.Title"), QString::fromUtf8(text), QMessageBox::Ok,
		       parent);
	mb.setTextFormat(Qt::PlainText);
	mb.setDefaultButton(QMessageBox::NoButton);
	mb.exec();
}

void QTToGSWindow(WId windowId, gs_window &gswindow)
{
	// X window ids are 32-bit values, so narrowing WId keeps them whole.
	gswindow.id = static_cast<uint32_t>(windowId);
	gswindow.display = QX11Info::isPlatformX11() ? static_cast<void *>(QX11Info::connection()) : nullptr;
}

uint32_t TranslateQtKeyboardEventModifiers(Qt::KeyboardModifiers mods)
{
	/* libziz interaction flags: shift 1<<1, control 1<<2, alt 1<<3, command 1<<7 */
	uint32_t flags = 0;
	if (mods.testFlag(Qt::ShiftModifier))
		flags |= 1u << 1;
	if (mods.testFlag(Qt::ControlModifier))
		flags |= 1u << 2;
	if (mods.testFlag(Qt::AltModifier))
		flags |= 1u << 3;
	if (mods.testFlag(Qt::MetaModifier))
		flags |= 1u << 7;
	return flags;
}

void DeleteLayout(QLayout *layout)
{
	if (!layout)
		return;

	// takeAt() removes the item and hands over its ownership, so index 0 is the next item each
	// time until null ends the loop.
	while (QLayoutItem *item = layout->takeAt(0)) {
		if (QLayout *child = item->layout()) {
			/* The item is the child layout itself. */
			DeleteLayout(child);
			continue;
		}
		// A layout item does not own its widget, so both are deleted. For a spacer widget() is
		// null, and deleting null does nothing.
		delete item->widget();
		delete item;
	}
	delete layout;
}

static QString SourceName(ziz_source_t *source)
{
	// A missing source or name becomes an empty string, which FindScene reads back as no scene.
	const char *name = source ? ziz_source_get_name(source) : nullptr;
	return QString::fromUtf8(name ? name : "");
}

/* The scene of that name, or none. The holder takes its reference while the
 * lookup's is still held, so the scene cannot go in between. */
static ZIZScene FindScene(const QString &name)
{
	if (name.isEmpty())
		return ZIZScene();
	ZIZSource source = ZIZSourceTake(ziz_get_source_by_name(name.toUtf8().constData()));
	return ZIZScene(ziz_scene_from_source(source));
}

QDataStream &operator<<(QDataStream &out, const ZIZScene &scene)
{
	return out << SourceName(scene.Get() ? ziz_scene_get_source(scene.Get()) : nullptr);
}

QDataStream &operator>>(QDataStream &in, ZIZScene &scene)
{
	QString name;
	in >> name;
	scene = FindScene(name);
	return in;
}

QDataStream &operator<<(QDataStream &out, const ZIZSceneItem &item)
{
	ziz_sceneitem_t *raw = item.Get();
	ziz_scene_t *scene = raw ? ziz_sceneitem_get_scene(raw) : nullptr;
	// An empty holder still writes two empty names, so the reader finds two strings in every case.
	out << SourceName(scene ? ziz_scene_get_source(scene) : nullptr);
	return out << SourceName(raw ? ziz_sceneitem_get_source(raw) : nullptr);
}

QDataStream &operator>>(QDataStream &in, ZIZSceneItem &item)
{
	QString sceneName, sourceName;
	in >> sceneName >> sourceName;
	// Both names have been read by now, so the stream stays in step even when the scene no longer
	// exists.
	const ZIZScene scene = FindScene(sceneName);
	item = scene && !sourceName.isEmpty() ? ziz_scene_find_source(scene, sourceName.toUtf8().constData())
					      : nullptr;
	return in;
}

QDataStream &operator<<(QDataStream &out, const std::vector<std::shared_ptr<ZIZSignal>> &)
{
	return out;
}

QDataStream &operator>>(QDataStream &in, std::vector<std::shared_ptr<ZIZSignal>> &)
{
	// Nothing was written for the list, so the target keeps its present content.
	return in;
}

void RegisterZIZStreamOperators()
{
	qRegisterMetaTypeStreamOperators<ZIZScene>("ZIZScene");
	qRegisterMetaTypeStreamOperators<ZIZSceneItem>("ZIZSceneItem");
	qRegisterMetaTypeStreamOperators<std::vector<std::shared_ptr<ZIZSignal>>>(
		"std::vector<std::shared_ptr<ZIZSignal>>");
}

QThread *CreateQThread(VoidFunc func)
{
	return new QuickThread(std::move(func));
}

void ExecuteFuncSafeBlock(VoidFunc func)
{
	QEventLoop eventLoop;

	/* The quit is queued so it runs on this thread once func has returned. */
	auto wait = [&]() {
		func();
		QMetaObject::invokeMethod(&eventLoop, "quit", Qt::QueuedConnection);
	};

	// Raised before the loop starts, so a handler run from inside it already sees the wait.
	insideEventLoop++;
	QThread *thread = CreateQThread(wait);
	thread->start();
	// If func ends before this line, the queued quit stays pending and is delivered once the loop
	// runs, so an early finish is not missed.
	eventLoop.exec();
	// The quit can arrive while the worker is still leaving run(). Joining it keeps the locals
	// captured by reference alive long enough and lets the thread object be deleted.
	thread->wait();
	insideEventLoop--;
	delete thread;
}

void ExecuteFuncSafeBlockMsgBox(VoidFunc func, const QString &title, const QString &text)
{
	QMessageBox dlg;
	// Dismissing the box would not stop func: thread->wait() below would then hold the caller,
	// with no events processed, until func returned.
	dlg.setWindowFlags(dlg.windowFlags() & ~Qt::WindowCloseButtonHint);
	dlg.setWindowTitle(title);
	dlg.setText(text);
	dlg.setStandardButtons(QMessageBox::NoButton);

	auto wait = [&]() {
		func();
		QMetaObject::invokeMethod(&dlg, "accept", Qt::QueuedConnection);
	};

	insideEventLoop++;
	QThread *thread = CreateQThread(wait);
	thread->start();
	dlg.exec();
	thread->wait();
	insideEventLoop--;
	delete thread;
}

void EnableThreadedMessageBoxes(bool enable)
{
	enable_message_boxes = enable;
}

void ExecThreadedWithoutBlocking(VoidFunc func, const QString &title, const QString &text)
{
	// Title and text matter only in the box mode; the plain loop shows nothing.
	if (enable_message_boxes)
		ExecuteFuncSafeBlockMsgBox(std::move(func), title, text);
	else
		ExecuteFuncSafeBlock(std::move(func));
}
