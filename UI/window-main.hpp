#pragma once

/* The face of the main window that the application object and the course
 * list see. The real window implements all seven operations; nothing outside
 * the main window calls anything else of it. GUI thread only. */

#include <QMainWindow>

#include <util/config-file.h>

#include <cstddef>

class ZIZMainWindow : public QMainWindow {
	Q_OBJECT

public:
	explicit ZIZMainWindow(QWidget *parent = nullptr) : QMainWindow(parent) {}
	~ZIZMainWindow() override = default;

	/* The profile's "basic.ini"; borrowed, lives as long as the window. */
	virtual config_t *Config() const = 0;
	/* One-time engine-side initialisation; failures are thrown as locale keys. */
	virtual void ZIZInit() = 0;
	/* Fills the window for the course now held in the user record. */
	virtual void reZIZBasicInit() = 0;
	/* Whether a live is running or being prepared (its course check pending,
	 * its stream connecting); the course list will not switch courses then. */
	virtual bool ISPerpareStreamRun() = 0;
	/* Closes the window; `quit` says the application ends right after. */
	virtual void externalcClose(bool quit) = 0;
	/* Hides the drawing tool bar and the video bar while the list is active. */
	virtual void onHideToolWidget() = 0;
	/* Writes the path of `file` in the current profile folder; returns its
	 * length, or a value of 0 or less on failure. */
	virtual int GetProfilePath(char *path, size_t size, const char *file) const = 0;
};
