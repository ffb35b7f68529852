#pragma once

/* One audio source's mixer strip. This form keeps the source and its name
 * label; the meter, fader and mute box come with the full mixer. Deleting
 * a strip takes it out of its layout. GUI thread. */

#include <ziz.hpp>

#include <QWidget>

class QLabel;

class VolControl : public QWidget {
	Q_OBJECT

	ZIZSource source;
	QLabel *nameLabel;

public:
	VolControl(ZIZSource source, bool showConfig = false, bool vertical = false);

	ziz_source_t *GetSource() const { return source; }
	QString GetName() const;
	void SetName(const QString &name);
	void SetMeterDecayRate(double) {}
	void setPeakMeterType(int) {}

signals:
	void ConfigClicked();
};
