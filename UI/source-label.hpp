#pragma once

/* A label showing one source's name and following it. It holds no
 * reference to the source. The engine raises the signals on the thread
 * that renames, removes or destroys the source: the text is set on the GUI
 * thread, while Removed and Destroyed are emitted on the signal's thread
 * (receivers on the GUI thread get them queued). */

#include <ziz.hpp>

#include <QLabel>

class ZIZSourceLabel : public QLabel {
	Q_OBJECT

	ZIZSignal renamedConn;
	ZIZSignal removedConn;
	ZIZSignal destroyedConn;

	static void SourceRenamed(void *data, calldata_t *params);
	static void SourceRemoved(void *data, calldata_t *params);
	static void SourceDestroyed(void *data, calldata_t *params);

private slots:
	void SetName(const QString &name);

public:
	explicit ZIZSourceLabel(const ziz_source_t *source, QWidget *parent = nullptr,
				Qt::WindowFlags flags = Qt::WindowFlags());

signals:
	void Renamed(const char *name);
	void Removed();
	void Destroyed();
};
