/*
 * A label that follows its source's name and passes on its removal and destruction through engine
 * signals. Renames are queued to the label's thread, whereas Removed and Destroyed are emitted
 * directly in the thread that raised the signal.
 */
#include "source-label.hpp"

ZIZSourceLabel::ZIZSourceLabel(const ziz_source_t *source, QWidget *parent, Qt::WindowFlags flags)
	: QLabel(QString::fromUtf8(ziz_source_get_name(source)), parent, flags)
{
	signal_handler_t *handler = ziz_source_get_signal_handler(source);
	renamedConn.Connect(handler, "rename", SourceRenamed, this);
	removedConn.Connect(handler, "remove", SourceRemoved, this);
	destroyedConn.Connect(handler, "destroy", SourceDestroyed, this);
}

void ZIZSourceLabel::SourceRenamed(void *data, calldata_t *params)
{
	/* The name is copied: the engine's string lives only until the next rename. */
	QMetaObject::invokeMethod(static_cast<ZIZSourceLabel *>(data), "SetName", Qt::QueuedConnection,
				  Q_ARG(QString, QString::fromUtf8(calldata_string(params, "new_name"))));
}

void ZIZSourceLabel::SourceRemoved(void *data, calldata_t *)
{
	emit static_cast<ZIZSourceLabel *>(data)->Removed();
}

void ZIZSourceLabel::SourceDestroyed(void *data, calldata_t *)
{
	ZIZSourceLabel *label = static_cast<ZIZSourceLabel *>(data);
	emit label->Destroyed();
	// The connections are dropped here, while the handler is still signalling, so the label can
	// outlive the source.
	label->destroyedConn.Disconnect();
	label->removedConn.Disconnect();
	label->renamedConn.Disconnect();
}

void ZIZSourceLabel::SetName(const QString &name)
{
	setText(name);
	// Keeps the bytes alive during the emit; the pointer is invalid once SetName returns.
	const QByteArray utf8 = name.toUtf8();
	emit Renamed(utf8.constData());
}
