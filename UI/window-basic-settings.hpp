#pragma once

/* The settings dialog. This form only holds the main window's outputs off
 * and the in-focus hotkeys off for its lifetime, as the full dialog does;
 * the output, audio and video pages come with it. Modal; GUI thread. */

#include <QDialog>
#include <QPointer>

class ZIZBasic;

/* True when an encoder type with exactly this id is registered. */
bool EncoderAvailable(const char *id);

class ZIZBasicSettings : public QDialog {
	Q_OBJECT

	QPointer<ZIZBasic> main;

public:
	explicit ZIZBasicSettings(QWidget *parent);
	~ZIZBasicSettings() override;
};
