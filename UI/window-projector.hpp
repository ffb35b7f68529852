#pragma once

/* Projector windows. This form has only what the main window's scene and
 * save code ask of open projectors; no projector can be opened in this
 * window, so the lists stay empty. GUI thread. */

#include <ziz.hpp>

#include <QString>
#include <QWidget>

enum class ProjectorType {
	Source,
	Scene,
	Preview,
	StudioProgram,
	Multiview,
};

class ZIZProjector : public QWidget {
	Q_OBJECT

	ZIZWeakSource weakSource;
	int monitor;
	ProjectorType type;

public:
	ZIZProjector(QWidget *parent, ziz_source_t *source, int monitor, QString title, ProjectorType type);

	/* A new reference, or an empty holder. */
	ZIZSource GetSource();
	ProjectorType GetProjectorType() const { return type; }
	int GetMonitor() const { return monitor; }

	static void UpdateMultiviewProjectors();
	static void RenameProjector(QString oldName, QString newName);
};
