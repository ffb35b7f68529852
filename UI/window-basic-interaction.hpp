#pragma once

/* The interaction dialog: one source shown in a display whose mouse, wheel,
 * key and focus events go to the source, positions mapped into the source's
 * own pixels. Non-modal, one at a time, deleted on close.
 *
 * GUI thread, except DrawPreview (graphics thread, reads only `source`) and
 * the engine callbacks (any thread), which only post to the dialog. The draw
 * callback goes before the source reference, at the close and again at
 * destruction (Escape hides the dialog without a close event). */

#include "ziz-event-filter.hpp"

#include <ziz.hpp>

#include <QDialog>

#include <memory>

class QFocusEvent;
class QKeyEvent;
class QMouseEvent;
class QWheelEvent;
class Ui_ZIZBasicInteraction;
class ZIZBasic;

class ZIZBasicInteraction : public QDialog {
	Q_OBJECT

	ZIZBasic *mainWindow;
	std::unique_ptr<Ui_ZIZBasicInteraction> ui;
	ZIZSource source;
	ZIZSignal removeHandler;
	ZIZSignal renameHandler;
	std::unique_ptr<ZIZEventFilter> displayFilter;

	static void SourceRemoved(void *data, calldata_t *params);
	static void SourceRenamed(void *data, calldata_t *params);
	static void DrawPreview(void *data, uint32_t cx, uint32_t cy);

	ZIZEventFilter *BuildEventFilter();
	void RemoveDrawCallback();

public:
	ZIZBasicInteraction(QWidget *parent, ZIZSource source);
	~ZIZBasicInteraction() override;

	/* Shows the dialog. */
	void Init();
	ziz_source_t *GetSource() const { return source; }
	Ui_ZIZBasicInteraction *Form() const { return ui.get(); }

	bool HandleMouseClickEvent(QMouseEvent *event);
	/* Moves, and the display's Enter and Leave. */
	bool HandleMouseMoveEvent(QEvent *event);
	bool HandleMouseWheelEvent(QWheelEvent *event);
	bool HandleFocusEvent(QFocusEvent *event);
	bool HandleKeyEvent(QKeyEvent *event);

	/* The point (logical pixels of the display) in source pixels; true when
	 * it lies on the source. */
	bool GetSourceRelativeXY(int mouseX, int mouseY, int &relX, int &relY);

protected:
	void closeEvent(QCloseEvent *event) override;
};
