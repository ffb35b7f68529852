#pragma once

/* The choice between the two cloud live modes (1, the default, and 2, the
 * mode for link-mic courses). Nothing in this build creates it. exec()
 * gives the chosen mode from the start button, 0 from the close button.
 * GUI thread only. */

#include "ui_LiveModeSelectDialog.h"

#include <QDialog>

class SelectLiveModeDialog : public QDialog {
	Q_OBJECT

public:
	explicit SelectLiveModeDialog(QWidget *parent = nullptr);

	int liveMode() const { return mode; }

	Ui_LiveModeSelectDialog ui;

protected:
	void paintEvent(QPaintEvent *event) override;
	void resizeEvent(QResizeEvent *event) override;

private slots:
	void onCloseClicked();
	void onLiveModeClicked();

private:
	void SwitchLiveModeBtnPic();

	int mode = 1;
};
