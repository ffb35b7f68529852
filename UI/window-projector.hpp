#pragma once

/* Projector windows: one picture of the system full size (a source, a
 * scene, the preview, the program) or the multiview grid of the preview,
 * the program and the scenes. Windowed (480 x 270, resizable, titled) or
 * full screen on one screen (frameless, past the window manager, closed by
 * Escape). Each deletes itself when closed, when its source is removed or
 * when the main window replaces it, and never quits the program. While one
 * is open the computer does not sleep.
 *
 * GUI thread, except ZIZRender and ZIZRenderMultiview (graphics thread) and
 * ZIZSourceRemoved (any thread, only posts the deletion). A preview
 * projector's `source` changes on the graphics thread; the GUI thread asks
 * GetSource only of source and scene projectors. The multiview's lists
 * change on the GUI thread while `updatingMultiview` (set under the
 * graphics context) keeps the draw callbacks out. */

#include "qt-display.hpp"

#include <ziz.hpp>

#include <QString>

#include <atomic>
#include <vector>

enum ProjectorType {
	ProjectorTypeSource = 0,
	ProjectorTypeScene = 1,
	ProjectorTypePreview = 2,
	ProjectorTypeProgram = 3,
	ProjectorTypeMultiview = 4,
};

/* The scene cell of the multiview under a point (x, y) of a window w x h
 * in logical pixels, for a canvas of aspect `ratio`, in the multiview layout
 * last read from the settings; -1 outside the grid, and for a grid too small
 * to give each cell a pixel. */
int getSourceByPosition(int x, int y, int w, int h, float ratio);

class ZIZProjector : public VIVODAdidavu {
	Q_OBJECT

	ZIZSource source;
	ZIZSignal removedSignal;
	int monitor;
	bool isWindow;
	QString projectorTitle;
	ProjectorType type;
	std::atomic<bool> ready{false};

	/* ---- multiview ---- */
	/* Cell i shows entry i; each listed scene holds one showing count. */
	std::vector<ZIZWeakSource> multiviewScenes;
	/* 0: preview label, 1: program label, 2 + i: scene cell i (entries may
	 * be empty where no text source could be made). */
	std::vector<ZIZSource> multiviewLabels;
	gs_vertbuffer_t *actionSafeBox = nullptr;
	gs_vertbuffer_t *graphicsSafeBox = nullptr;
	gs_vertbuffer_t *fourByThreeBox = nullptr;
	gs_vertbuffer_t *leftLine = nullptr;
	gs_vertbuffer_t *topLine = nullptr;
	gs_vertbuffer_t *rightLine = nullptr;
	gs_effect_t *solidEffect = nullptr;
	gs_eparam_t *colorParam = nullptr;

	const float border = 4.0f;
	const float borderTwice = 8.0f;
	const float lineLength = 0.1f;
	const float actionSafeMargin = 0.035f;
	const float graphicsSafeMargin = 0.05f;
	const float fourByThreeMargin = 0.1625f;

	float canvasCX = 0, canvasCY = 0, canvasRatio = 1;
	float bigCX = 0, bigCY = 0;
	float sceneCX = 0, sceneCY = 0;
	float bigInnerCX = 0, bigInnerCY = 0;
	float sceneInnerCX = 0, sceneInnerCY = 0;
	float bigScaleX = 0, bigScaleY = 0;
	float sceneScaleX = 0, sceneScaleY = 0;

	void CreateGuides();
	void DestroyGuides();
	void ReleaseMultiviewScenes();
	/* Graphics thread: the multiview's pieces. */
	void Fill(float x, float y, float cx, float cy, uint32_t color);
	void DrawLabel(ziz_source_t *label, float x, float y, float extra);
	void RenderInto(ziz_source_t *scene, bool output, float innerX, float innerY, float innerCX, float innerCY,
			float scaleX, float scaleY, float scale, int x0, int y0, bool guides);
	/* The listed scene of a cell, a new reference, or empty. */
	ZIZSource CellScene(QMouseEvent *event);

	static void ZIZSourceRemoved(void *data, calldata_t *params);

public:
	/* The draw callbacks (graphics thread), `data` the projector. */
	static void ZIZRender(void *data, uint32_t cx, uint32_t cy);
	static void ZIZRenderMultiview(void *data, uint32_t cx, uint32_t cy);

	/* monitor < 0: a window of 480 x 270 titled after `title`; else full
	 * screen on that screen (the caller checked the index). */
	ZIZProjector(QWidget *parent, ziz_source_t *source, int monitor, QString title, ProjectorType type);
	~ZIZProjector() override;

	/* A new reference, or an empty holder (preview, program, multiview). */
	ZIZSource GetSource();
	ProjectorType GetProjectorType() const { return type; }
	int GetMonitor() const { return monitor; }
	/* The name given at creation or by a rename (not the full title). */
	QString GetProjectorTitle() const { return projectorTitle; }

	void UpdateProjectorTitle(QString name);
	/* Windowed projectors named `oldName` take `newName`. */
	static void RenameProjector(QString oldName, QString newName);

	void UpdateMultiview();
	static void UpdateMultiviewProjectors();

	/* What a multiview lists, for those who check it. */
	size_t MultiviewCellCount() const { return multiviewScenes.size(); }
	ZIZSource MultiviewScene(size_t cell) const;
	ziz_source_t *MultiviewLabel(size_t entry) const
	{
		return entry < multiviewLabels.size() ? multiviewLabels[entry].Get() : nullptr;
	}

public slots:
	void EscapeTriggered();

protected:
	void mousePressEvent(QMouseEvent *event) override;
	void mouseDoubleClickEvent(QMouseEvent *event) override;
};
