#pragma once

/* The drawing tool bar: a frameless tool window the main window places at
 * the bottom left of its central area. Laser pen, move a drawn shape, pen,
 * rectangle, eraser, undo, clear, the canvas colour, an arrow that puts the
 * tools down and a handle that collapses the bar; a pop-up above the pen and
 * rectangle chooses width and colour.
 *
 * The bar keeps no drawing state: the tool, width and colour are the main
 * window's (selectedItem, paintWidth, paintColor), where the preview reads
 * them. One bar per main window, created hidden with it. GUI thread. */

#include "tool-bar-item.hpp"

#include <QColor>
#include <QPixmap>
#include <QSize>
#include <QWidget>

#include <memory>

class QCheckBox;
class ToolBarPropertyWidget;
class Ui_ToolBarClass;
class ZIZBasic;

class ToolBar : public QWidget {
	Q_OBJECT

public:
	ToolBar(QWidget *parent, ZIZBasic *main);
	~ToolBar() override;

	bool isToolBarRetracted() const { return retracted; }

	/* The drawing state, kept in the main window. */
	void setSelectedItem(ToolBarItem item);
	ToolBarItem getSelectedItem() const;
	void setPaintWidth(int width);
	int getPaintWidth() const;
	void setPaintColor(QColor color);
	QColor getPaintColor() const;

	ToolBarPropertyWidget *PropertyWidget() const { return propertyWidget; }
	Ui_ToolBarClass *Form() const { return ui.get(); }
	/* Whether a compositing manager made the bar translucent at start. */
	bool Translucent() const { return compositing; }

public slots:
	void onCheckBoxClicked(bool checked = false);
	void onClearButtonClicked(bool checked = false);
	void onMouseArrowCheckBoxClicked(bool checked = false);
	void onRetractButtonClicked(bool checked = false);
	/* Puts the tool down (erasing the laser pointer when it was the
	 * laser pen); nothing without a tool. */
	void resetToolBar();
	/* Undo on the current scene's drawing target, whatever the tool and
	 * whether or not the bar is shown. */
	void onCancelButtonClicked(bool checked = false);
	void onSelectbackgroundColor();

protected:
	void mouseMoveEvent(QMouseEvent *event) override;
	void enterEvent(QEvent *event) override;
	void leaveEvent(QEvent *event) override;
	void paintEvent(QPaintEvent *event) override;

private:
	std::unique_ptr<Ui_ToolBarClass> ui;
	ZIZBasic *mainWindow;
	QCheckBox *currentToolBox = nullptr;
	bool retracted = false;
	bool compositing = false;
	QPixmap fullBackground;
	QPixmap handleBackground;
	ToolBarPropertyWidget *propertyWidget = nullptr;
	QSize fullSize;
	QSize handleSize;

	/* The boxes the handle hides and shows, in the form's order. */
	QList<QCheckBox *> CollapsibleBoxes() const;
	void SetHandlePicture(const char *picture);
	void EraseLaserPointer();
	bool IsLaserBox(const QCheckBox *box) const;
};
