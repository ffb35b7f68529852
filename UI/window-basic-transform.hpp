#pragma once

/* The transform dialog of the current scene's selected item: non-modal, at
 * most one, deleted on close; the caller shows it. This form is a plain
 * window with the reset button; the position, size and crop fields come
 * with the source dialogs. GUI thread. */

#include <QDialog>

class ZIZBasic;

class ZIZBasicTransform : public QDialog {
	Q_OBJECT

public:
	explicit ZIZBasicTransform(ZIZBasic *parent);
};
