#pragma once

/* Projector windows: the preview, the studio-mode program, one scene, one
 * source or the multiview, full screen on one screen or as an ordinary
 * window. This form is a plain window of the right kind, place and title;
 * it draws nothing yet. Each deletes itself when closed, and closing one
 * never quits the program. GUI thread. */

#include <ziz.hpp>

#include <QString>
#include <QWidget>

enum ProjectorType {
	ProjectorTypeSource = 0,
	ProjectorTypeScene = 1,
	ProjectorTypePreview = 2,
	ProjectorTypeProgram = 3,
	ProjectorTypeMultiview = 4,
};

class ZIZProjector : public QWidget {
	Q_OBJECT

	ZIZWeakSource weakSource;
	int monitor;
	ProjectorType type;
	/* A windowed projector's name: its title, followed on renames. */
	QString projectorName;

public:
	/* monitor < 0: an ordinary window of 480x270 titled `title`; else a
	 * frameless window over that screen's geometry that Escape closes.
	 * The source is watched, not kept alive (none for preview, program
	 * and multiview). */
	ZIZProjector(QWidget *parent, ziz_source_t *source, int monitor, QString title, ProjectorType type);
	~ZIZProjector() override;

	/* A new reference, or an empty holder. */
	ZIZSource GetSource();
	ProjectorType GetProjectorType() const { return type; }
	int GetMonitor() const { return monitor; }

	static void UpdateMultiviewProjectors();
	/* Windowed projectors named `oldName` take `newName` and its title. */
	static void RenameProjector(QString oldName, QString newName);

protected:
	void keyPressEvent(QKeyEvent *event) override;
};
