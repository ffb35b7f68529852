#pragma once

/* Shared Qt helpers of the client: the standard message boxes with locale
 * captions, the error box of start-up, the libziz window record, modifier
 * translation for libziz and the helpers that run a function on a short-lived
 * worker while the GUI waits.
 * Everything here runs on the GUI thread unless its comment says otherwise. */

#include <QMessageBox>
#include <QThread>
#include <QWidget>
#include <QMetaType>

#include <QDataStream>

#include <ziz.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QLayout;
struct gs_window;

typedef std::function<void()> VoidFunc;
Q_DECLARE_METATYPE(VoidFunc)

/* Message boxes whose button captions come from the locale table. Texts are
 * shown as plain text unless a caller asks for rich text explicitly, so outside
 * text never turns into markup. Modal; GUI thread only. */
class ZIZMessageBox {
public:
	ZIZMessageBox() = delete;

	/* Returns the button the user pressed (an escape gives Qt's escape button). */
	static QMessageBox::StandardButton
	question(QWidget *parent, const QString &title, const QString &text,
		 QMessageBox::StandardButtons buttons = QMessageBox::StandardButtons(QMessageBox::Yes |
										   QMessageBox::No),
		 QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
	static void information(QWidget *parent, const QString &title, const QString &text);
	static void warning(QWidget *parent, const QString &title, const QString &text, bool richText = false);
	static void critical(QWidget *parent, const QString &title, const QString &text);
};

/* Modal critical box titled by "Error.Title". The message is formatted into at
 * most 4095 bytes (longer ones are cut at a whole UTF-8 character). Outside text
 * must only ever be an argument of the format, never the format. */
void ZIZErrorBox(QWidget *parent, const char *format, ...)
#if defined(__GNUC__)
	__attribute__((format(printf, 2, 3)))
#endif
	;

/* Fills libziz's window record for a native window: the X window id and the
 * application's X connection (none when not running on X11). */
void QTToGSWindow(WId windowId, gs_window &gswindow);

/* Sum of libziz interaction flags (shift 2, control 4, alt 8, command 128) for
 * the Qt modifiers present; keypad and group-switch are not translated. */
uint32_t TranslateQtKeyboardEventModifiers(Qt::KeyboardModifiers mods);

/* Scene and scene-item references travel through data streams (drag and
 * drop, queued connections) by name: a scene as its source's name, an item
 * as its scene's and its own source's names. Reading looks the names up
 * again; a name that no longer exists gives an empty holder. Signal lists
 * write and read nothing. GUI thread. */
QDataStream &operator<<(QDataStream &out, const ZIZScene &scene);
QDataStream &operator>>(QDataStream &in, ZIZScene &scene);
QDataStream &operator<<(QDataStream &out, const ZIZSceneItem &item);
QDataStream &operator>>(QDataStream &in, ZIZSceneItem &item);
QDataStream &operator<<(QDataStream &out, const std::vector<std::shared_ptr<ZIZSignal>> &signalList);
QDataStream &operator>>(QDataStream &in, std::vector<std::shared_ptr<ZIZSignal>> &signalList);

Q_DECLARE_METATYPE(ZIZScene)
Q_DECLARE_METATYPE(ZIZSceneItem)
Q_DECLARE_METATYPE(std::vector<std::shared_ptr<ZIZSignal>>)

/* Registers the three types above, under the names "ZIZScene",
 * "ZIZSceneItem" and "std::vector<std::shared_ptr<ZIZSignal>>", with their
 * stream operators, so variants holding them can be written and read. The
 * main window's constructor calls it; calling it again does nothing new. */
void RegisterZIZStreamOperators();

/* Deletes a layout with every nested layout, widget and item. Null is fine. */
void DeleteLayout(QLayout *layout);

/* A thread that runs one function once. It has no parent: its creator deletes it. */
class QuickThread : public QThread {
public:
	explicit QuickThread(VoidFunc func_) : func(std::move(func_)) {}

private:
	void run() override { func(); }

	VoidFunc func;
};

/* Number of callers currently waiting in ExecuteFuncSafeBlock(MsgBox). The main
 * window postpones its close and its settings action while it is not 0. */
extern std::atomic<int64_t> insideEventLoop;

/* Returns a new, not yet started QuickThread; the caller deletes it. */
QThread *CreateQThread(VoidFunc func);

/* Run func on a worker thread while the calling thread keeps processing events
 * in a local loop; returns once func has finished and the worker was joined. */
void ExecuteFuncSafeBlock(VoidFunc func);
/* As ExecuteFuncSafeBlock, but the caller waits in a modal box showing text. */
void ExecuteFuncSafeBlockMsgBox(VoidFunc func, const QString &title, const QString &text);

/* Chooses how ExecThreadedWithoutBlocking waits; set while a settings dialog lives. */
void EnableThreadedMessageBoxes(bool enable);
void ExecThreadedWithoutBlocking(VoidFunc func, const QString &title, const QString &text);
