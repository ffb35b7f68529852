#pragma once

/* The advanced audio properties dialog: non-modal, at most one, deleted on
 * close; the caller shows it. This form is a plain window; the rows of the
 * audio sources come with the audio dialogs. GUI thread. */

#include <QDialog>

class ZIZBasicAdvAudio : public QDialog {
	Q_OBJECT

public:
	explicit ZIZBasicAdvAudio(QWidget *parent);
};
