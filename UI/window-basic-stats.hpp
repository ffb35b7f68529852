#pragma once

/* The statistics window. This form keeps the frame-count baselines the
 * main window takes after each video reset; the window itself comes with
 * the full statistics. GUI thread. */

#include <QWidget>

#include <cstdint>

class ZIZBasicStats : public QWidget {
	Q_OBJECT

public:
	ZIZBasicStats(QWidget *parent = nullptr, bool closeable = true);

	static void InitializeValues();

	static uint32_t firstTotal;
	static uint32_t firstLagged;
};
