#pragma once

/* The drawing tool bar's pop-up above the pen and rectangle: three stroke
 * widths and the colour button. It holds no state of its own beyond which
 * width box is checked; width and colour go to the bar's owner (the main
 * window). A pop-up: it closes itself when the user clicks elsewhere. GUI
 * thread. */

#include <QPixmap>
#include <QWidget>

#include <memory>

class QCheckBox;
class QMouseEvent;
class ToolBar;
class Ui_ToolBarPropertyWidget;

class ToolBarPropertyWidget : public QWidget {
	Q_OBJECT

public:
	ToolBarPropertyWidget(QWidget *parent, ToolBar *owner);
	~ToolBarPropertyWidget() override;

	/* Checks the box of width 1, 2 or 3 (any other value: 2) and sets that
	 * width on the owner. */
	void setPaintWidth(int width);

	Ui_ToolBarPropertyWidget *Form() const { return ui.get(); }

protected:
	void showEvent(QShowEvent *event) override;
	void paintEvent(QPaintEvent *event) override;
	void mousePressEvent(QMouseEvent *event) override;

private slots:
	void onColorButtonClicked(bool checked = false);
	void onCheckBoxClicked(bool checked = false);

private:
	std::unique_ptr<Ui_ToolBarPropertyWidget> ui;
	ToolBar *ownerToolBar;
	QCheckBox *currentWidthBox = nullptr;
	QPixmap background;
	bool compositing = false;

	void PaintColorButton(const QColor &color);
	/* Hands a press that closed the pop-up to the preview under it. */
	void ReplayOnPreview(const QMouseEvent &press);
};
