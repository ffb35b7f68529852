#pragma once

/* The filters dialog of one source: non-modal, one at a time, deleted on
 * close. This form is a plain window titled for its source; the filter
 * lists come with the source dialogs. GUI thread. */

#include <ziz.hpp>

#include <QDialog>

class ZIZBasicFilters : public QDialog {
	Q_OBJECT

	ZIZSource source;

public:
	ZIZBasicFilters(QWidget *parent, ZIZSource source);

	/* Shows the dialog. */
	void Init();
	ziz_source_t *GetSource() const { return source; }
};
