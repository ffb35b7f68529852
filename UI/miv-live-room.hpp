#pragma once

/* The live room's object of a live mode this client does not offer:
 * nothing creates it. It holds the main window and names the start's two
 * outcomes as signals, carries functions to a later pass of the event loop
 * (dispatch, connected queued to handle), and draws a picture through a
 * mask. Its link-mic slots do nothing: no server exchange exists. GUI
 * thread. */

#include "link-mic-item-info.hpp"
#include "mvr-function.hpp"

#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QSize>

class ZIZBasic;

class MivLiveRoom : public QObject {
	Q_OBJECT

public:
	/* `main` is borrowed; the room may outlive it. */
	explicit MivLiveRoom(ZIZBasic *main, QObject *parent = nullptr);

	ZIZBasic *mainWindow() const { return main; }

	/* `picture` becomes itself at `size`, shown only where `mask` is
	 * transparent. */
	static void drawThroughMask(QPixmap &picture, QPixmap &mask, QSize size);

signals:
	void sig_BeginLiveBroadcast();
	void sig_BeginLiveBroadcastError();
	void dispatch(mvrfunction func);

public slots:
	void handle(mvrfunction func);

	/* The wait list's changes: a row, the count, the list emptied. */
	void onUpdateWaitUI(ItemInfo) {}
	void onUpdateWaitData(int) {}
	void onClearILiveList() {}

private:
	QPointer<ZIZBasic> main;
};
