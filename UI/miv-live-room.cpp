/*
 * Wires the room's signal to its own slot and leaves masking to getRoundQPixmap.
 */
#include "miv-live-room.hpp"

#include "round-pixmap.hpp"
#include "window-basic-main.hpp"

MivLiveRoom::MivLiveRoom(ZIZBasic *main_, QObject *parent) : QObject(parent), main(main_)
{
	// A queued connection needs the argument type registered before the first emit.
	qRegisterMetaType<mvrfunction>("mvrfunction");
	connect(this, &MivLiveRoom::dispatch, this, &MivLiveRoom::handle, Qt::QueuedConnection);
}

void MivLiveRoom::handle(mvrfunction func)
{
	if (func)
		func();
}

void MivLiveRoom::drawThroughMask(QPixmap &picture, QPixmap &mask, QSize size)
{
	getRoundQPixmap(picture, mask, size);
}
