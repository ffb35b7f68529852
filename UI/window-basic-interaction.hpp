#pragma once

/* The interaction dialog of one source: non-modal, one at a time, deleted
 * on close. This form is a plain window titled for its source; showing the
 * source and forwarding input to it come with the source dialogs. GUI
 * thread. */

#include <ziz.hpp>

#include <QDialog>

class ZIZBasicInteraction : public QDialog {
	Q_OBJECT

	ZIZSource source;

public:
	ZIZBasicInteraction(QWidget *parent, ZIZSource source);

	/* Shows the dialog. */
	void Init();
	ziz_source_t *GetSource() const { return source; }
};
