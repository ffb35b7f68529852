/*
 * Turns clicks on the bar's check boxes into drawing state on the main window. The tool boxes
 * share one slot, which unchecks the previous tool, stores the new one, sets the preview's cursor
 * and places or hides the width and colour pop-up. currentToolBox remembers the last tool box
 * clicked, and the arrow, clear and reset paths use it to put a tool down. The laser pen needs
 * extra care: it has a pointer that has to be erased on each of these paths. Undo goes through the
 * paint settings channel, and collapsing changes only the bar's look and size.
 */
#include "tool-bar.hpp"

#include "paint-settings-channel.hpp"
#include "popup-shape.hpp"
#include "tool-bar-property-widget.hpp"
#include "ui_ToolBar.h"
#include "window-basic-main.hpp"

#include <QColorDialog>
#include <QCursor>
#include <QPainter>

/* The pictures are compiled into the static UI library: registered by the
 * first bar (outside any namespace, as the macro needs). */
static void InitToolBarResources()
{
	// The constructor calls this before setupUi and before loading its pictures, since a ":/res"
	// path finds nothing until its resource is registered.
	static bool done = false;
	if (!done) {
		Q_INIT_RESOURCE(drawing_toolbar);
		done = true;
	}
}

namespace {

QCursor PictureCursor(const char *picture)
{
	const QPixmap pixmap(picture);
	// The hot spot is the picture's centre: a 32 x 32 picture gets (16, 16), so drawing happens
	// under the middle of the picture.
	return QCursor(pixmap, pixmap.width() / 2, pixmap.height() / 2);
}

/* The handle's look; only its picture changes with the collapse. */
QString HandleStyle(const char *picture)
{
	// The selectors go by the object name retractcheckBox; if the form renames the box, the style
	// no longer applies. The %1 is the only placeholder, filled with the picture's path.
	return QString("QCheckBox#retractcheckBox {\n"
		       "\tbackground-color: rgb(245,240,240);\n"
		       "\tborder-top-right-radius: 5px;\n"
		       "\tborder-bottom-right-radius: 5px;\n"
		       "}\n"
		       "QCheckBox#retractcheckBox:hover {\n"
		       "\tbackground-color: rgb(234,224,224);\n"
		       "}\n"
		       "QCheckBox#retractcheckBox:pressed {\n"
		       "\tbackground-color: rgb(205,200,200);\n"
		       "}\n"
		       "QCheckBox#retractcheckBox::indicator {\n"
		       "\twidth: 20px;\n"
		       "\theight: 42px;\n"
		       "\timage: url(%1);\n"
		       "}")
		.arg(picture);
}

} // namespace

ToolBar::ToolBar(QWidget *parent, ZIZBasic *main)
	: QWidget(parent), ui(new Ui_ToolBarClass), mainWindow(main), compositing(CompositorRunning())
{
	InitToolBarResources();
	ui->setupUi(this);
	setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
	setAttribute(Qt::WA_MacAlwaysShowToolWindow, false);
	setAttribute(Qt::WA_TranslucentBackground, true);
	setAttribute(Qt::WA_MouseTracking, true);
	resize(305, 42);
	layout()->setContentsMargins(0, 0, 0, 0);

	// The pop-up's constructor reads the paint width through this bar and writes it back, so
	// mainWindow must already be set; the initializer list sees to that.
	propertyWidget = new ToolBarPropertyWidget(this, this);
	// These two boxes have no slot and are left out of CollapsibleBoxes, so expanding the bar does
	// not bring them back.
	ui->arrowCheckBox->hide();
	ui->textCheckBox->hide();
	// Read back after the resize, because Qt keeps a widget within its minimum and maximum size.
	// Expanding returns to this size, and the background is scaled to it.
	fullSize = size();
	handleSize = QSize(20, 40);
	fullBackground = QPixmap(":/res/images/tb_background_temp.png")
				 .scaled(fullSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
	handleBackground = QPixmap(":/res/images/tb_background_retract.png");

	for (QCheckBox *box : CollapsibleBoxes())
		box->setCursor(Qt::PointingHandCursor);
	ui->retractcheckBox->setCursor(Qt::PointingHandCursor);

	// The signal is clicked, not toggled: setChecked does not emit it, so the slots can uncheck
	// boxes without calling themselves again.
	for (QCheckBox *tool : {ui->laserPen, ui->moveCheckBox, ui->penCheckBox, ui->rectCheckBox, ui->eraseCheckBox})
		connect(tool, &QCheckBox::clicked, this, &ToolBar::onCheckBoxClicked);
	connect(ui->clearcheckBox, &QCheckBox::clicked, this, &ToolBar::onClearButtonClicked);
	connect(ui->retractcheckBox, &QCheckBox::clicked, this, &ToolBar::onRetractButtonClicked);
	connect(ui->cancelcheckBox, &QCheckBox::clicked, this, &ToolBar::onCancelButtonClicked);
	connect(ui->mouseArrowCheckBox, &QCheckBox::clicked, this, &ToolBar::onMouseArrowCheckBoxClicked);
	connect(ui->backCheckBox, &QCheckBox::clicked, this, &ToolBar::onSelectbackgroundColor);
}

ToolBar::~ToolBar()
{
	propertyWidget->deleteLater();
}

// The handle itself is not in the list: it has to stay visible, or a collapsed bar could not be
// expanded.
QList<QCheckBox *> ToolBar::CollapsibleBoxes() const
{
	return {ui->mouseArrowCheckBox, ui->laserPen,       ui->moveCheckBox,   ui->penCheckBox,   ui->rectCheckBox,
		ui->backCheckBox,       ui->eraseCheckBox, ui->cancelcheckBox, ui->clearcheckBox};
}

// Accepts null, so callers can pass currentToolBox without checking it first.
bool ToolBar::IsLaserBox(const QCheckBox *box) const
{
	return box && box == ui->laserPen;
}

void ToolBar::EraseLaserPointer()
{
	mainWindow->eraseLaserPen();
}

/* ---- drawing state, kept by the main window ----------------------------------- */

void ToolBar::setSelectedItem(ToolBarItem item)
{
	mainWindow->selectedItem = item;
}

ToolBarItem ToolBar::getSelectedItem() const
{
	return mainWindow->selectedItem;
}

void ToolBar::setPaintWidth(int width)
{
	mainWindow->paintWidth = width;
}

int ToolBar::getPaintWidth() const
{
	return mainWindow->paintWidth;
}

void ToolBar::setPaintColor(QColor color)
{
	mainWindow->paintColor = color;
}

QColor ToolBar::getPaintColor() const
{
	return mainWindow->paintColor;
}

/* ---- tools ---------------------------------------------------------------------- */

void ToolBar::onCheckBoxClicked(bool)
{
	mainWindow->NotSelectItem();
	// The box has already flipped when clicked arrives, so isChecked below tells the new state.
	QCheckBox *box = qobject_cast<QCheckBox *>(sender());
	if (!box)
		return;

	// Two ways leave the laser pen: choosing another tool while it is checked, or clicking its own
	// box again to uncheck it. Going from laser pen to pen takes the first branch, which erases
	// the pointer and then unchecks the old box.
	if (currentToolBox && currentToolBox != box) {
		if (currentToolBox->isChecked() && IsLaserBox(currentToolBox))
			EraseLaserPointer();
		currentToolBox->setChecked(false);
	} else if (currentToolBox == box && !box->isChecked() && IsLaserBox(box)) {
		EraseLaserPointer();
	}

	// Also set when the click unchecked the box, so a non-null currentToolBox does not mean that a
	// tool is active; getSelectedItem tells that.
	currentToolBox = box;
	const QByteArray name = box->objectName().toUtf8();
	qDebug("in ToolBar::onCheckBoxClicked, %s", name.constData());

	if (box->isChecked()) {
		const QPoint at = box->mapToGlobal(QPoint(0, 0));
		// Centres the pop-up over the box with its bottom at the box's top. A box 30 wide at x 500
		// and a pop-up 200 wide give 500 + 15 - 100 = 415.
		propertyWidget->move(at.x() + box->width() / 2 - propertyWidget->width() / 2,
				     at.y() - propertyWidget->height());
		if (box == ui->laserPen) {
			setSelectedItem(ToolBarItemLaserPen);
			mainWindow->createLaserPen();
			mainWindow->setPreviewCursor(PictureCursor(":/res/images/tb_laser_pen_cursor.png"));
			propertyWidget->hide();
		} else if (box == ui->moveCheckBox) {
			setSelectedItem(ToolBarItemMove);
			mainWindow->setPreviewCursor(PictureCursor(":/res/images/tb_move_cursor.png"));
			propertyWidget->hide();
		} else if (box == ui->penCheckBox) {
			setSelectedItem(ToolBarItemPen);
			mainWindow->setPreviewCursor(PictureCursor(":/res/images/tb_pen_cursor.png"));
			propertyWidget->show();
		} else if (box == ui->rectCheckBox) {
			setSelectedItem(ToolBarItemRectangle);
			mainWindow->setPreviewCursor(PictureCursor(":/res/images/tb_cross_cursor.png"));
			propertyWidget->show();
		} else if (box == ui->eraseCheckBox) {
			/* The pop-up stays as it is. */
			setSelectedItem(ToolBarItemEraser);
			mainWindow->setPreviewCursor(PictureCursor(":/res/images/tb_erase_cursor.png"));
		} else {
			setSelectedItem(ToolBarItemNone);
			mainWindow->setPreviewCursor(QCursor(Qt::ArrowCursor));
		}
	} else {
		setSelectedItem(ToolBarItemNone);
		mainWindow->setPreviewCursor(QCursor(Qt::ArrowCursor));
	}

	qDebug("in ToolBar::onCheckBoxClicked %s, select %d, width %d", name.constData(), int(getSelectedItem()),
	       getPaintWidth());
}

void ToolBar::onMouseArrowCheckBoxClicked(bool)
{
	setSelectedItem(ToolBarItemNone);
	if (currentToolBox)
		currentToolBox->setChecked(false);
	mainWindow->setPreviewCursor(QCursor(Qt::ArrowCursor));
	// Goes by which box was last used, not by its check mark, which has just been removed. This
	// test must come before currentToolBox is set to null.
	if (IsLaserBox(currentToolBox)) {
		mainWindow->setPreviewCursor(QCursor(Qt::ArrowCursor));
		EraseLaserPointer();
	}
	currentToolBox = nullptr;
}

// Returns early when no tool box is remembered, leaving the main window's tool and cursor
// untouched.
void ToolBar::resetToolBar()
{
	if (!currentToolBox)
		return;
	setSelectedItem(ToolBarItemNone);
	currentToolBox->setChecked(false);
	if (IsLaserBox(currentToolBox))
		EraseLaserPointer();
	currentToolBox = nullptr;
	mainWindow->setPreviewCursor(QCursor(Qt::ArrowCursor));
}

void ToolBar::onClearButtonClicked(bool)
{
	/* The laser pen goes down first, checked or not. */
	if (IsLaserBox(currentToolBox)) {
		// Only the laser pen is put down. A pen, rectangle or eraser stays chosen, so drawing can
		// go on after the clear.
		setSelectedItem(ToolBarItemNone);
		currentToolBox->setChecked(false);
		mainWindow->setPreviewCursor(QCursor(Qt::ArrowCursor));
		EraseLaserPointer();
		currentToolBox = nullptr;
	}
	mainWindow->clearCurrentPage();
}

void ToolBar::onCancelButtonClicked(bool)
{
	// Both flags go in with a single write marked as Undo; the chosen tool and its check box are
	// not touched.
	PaintSettingsChannel::Write(mainWindow->GetCurrentScene(), PaintWriter::Undo, [](ziz_data_t *settings) {
		ziz_data_set_bool(settings, "need_update", true);
		ziz_data_set_bool(settings, "cancel_page", true);
	});
}

/* ---- collapse, canvas colour -------------------------------------------------------- */

void ToolBar::SetHandlePicture(const char *picture)
{
	ui->retractcheckBox->setStyleSheet(HandleStyle(picture));
}

void ToolBar::onRetractButtonClicked(bool)
{
	/* The tool in use stays chosen either way. */
	if (retracted) {
		SetHandlePicture(":/res/images/tb_retract_left.png");
		for (QCheckBox *box : CollapsibleBoxes())
			box->show();
		retracted = false;
		resize(fullSize);
	} else {
		SetHandlePicture(":/res/images/tb_retract_right.png");
		for (QCheckBox *box : CollapsibleBoxes())
			box->hide();
		retracted = true;
		// Takes the larger value in each direction: the 20 x 40 handle with a minimum size of 0 x
		// 42 becomes 20 x 42.
		resize(handleSize.expandedTo(minimumSize()));
	}
	// paintEvent picks the background by retracted, so a repaint is needed even if the size did
	// not change.
	update();
}

void ToolBar::onSelectbackgroundColor()
{
	/* Always from white: the choice lives in the engine only. */
	const QColor color = QColorDialog::getColor(Qt::white, this, QString::fromUtf8("选择底色"));
	// Cancelling the colour dialog gives an invalid colour; the engine then keeps the one it has.
	if (!color.isValid())
		return;
	ziz_set_clear_color(float(color.red()), float(color.green()), float(color.blue()), 1.0f);
}

/* ---- events ------------------------------------------------------------------------ */

void ToolBar::mouseMoveEvent(QMouseEvent *) {}
void ToolBar::enterEvent(QEvent *) {}
void ToolBar::leaveEvent(QEvent *) {}

void ToolBar::paintEvent(QPaintEvent *)
{
	QPainter painter(this);
	/* Without a compositor a translucent window shows black where nothing
	 * is painted: the picture goes over white instead. */
	if (!compositing)
		painter.fillRect(rect(), Qt::white);
	// The full picture was scaled to the bar's size in the constructor, while the handle's is
	// drawn at its own size.
	painter.drawPixmap(0, 0, retracted ? handleBackground : fullBackground);
}
