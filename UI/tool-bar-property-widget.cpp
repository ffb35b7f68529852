#include "tool-bar-property-widget.hpp"

#include "popup-shape.hpp"
#include "tool-bar.hpp"
#include "ui_ToolBarPropertyWidget.h"
#include "window-basic-preview.hpp"

#include <QApplication>
#include <QColorDialog>
#include <QMouseEvent>
#include <QPainter>
#include <QWindow>

namespace {

/* The width of a width box by its name; 2 for any other. */
int BoxWidth(const QString &name)
{
	if (name == "width1")
		return 1;
	if (name == "width3")
		return 3;
	return 2;
}

} // namespace

ToolBarPropertyWidget::ToolBarPropertyWidget(QWidget *parent, ToolBar *owner)
	: QWidget(parent), ui(new Ui_ToolBarPropertyWidget), ownerToolBar(owner), compositing(CompositorRunning())
{
	ui->setupUi(this);
	setWindowFlags(Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
	setAttribute(Qt::WA_TranslucentBackground, true);
	background = QPixmap(":/res/images/tb_properties_popup.png")
			     .scaled(size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);

	connect(ui->colorButton, &QPushButton::clicked, this, &ToolBarPropertyWidget::onColorButtonClicked);
	for (QCheckBox *box : {ui->width1, ui->width2, ui->width3})
		connect(box, &QCheckBox::clicked, this, &ToolBarPropertyWidget::onCheckBoxClicked);
	setPaintWidth(ownerToolBar->getPaintWidth());
}

ToolBarPropertyWidget::~ToolBarPropertyWidget()
{
	qDebug("ToolBarPropertyWidget::~ToolBarPropertyWidget");
}

void ToolBarPropertyWidget::setPaintWidth(int width)
{
	if (currentWidthBox)
		currentWidthBox->setChecked(false);
	QCheckBox *box = width == 1 ? ui->width1 : width == 3 ? ui->width3 : ui->width2;
	box->setChecked(true);
	currentWidthBox = box;
	ownerToolBar->setPaintWidth(BoxWidth(box->objectName()));
}

void ToolBarPropertyWidget::onCheckBoxClicked(bool)
{
	QCheckBox *box = qobject_cast<QCheckBox *>(sender());
	if (!box)
		return;
	if (currentWidthBox && currentWidthBox != box)
		currentWidthBox->setChecked(false);
	/* A click on the checked width unchecked it: one width stays chosen. */
	if (box == currentWidthBox)
		box->setChecked(true);
	currentWidthBox = box;
	qDebug("in ToolBarPropertyWidget::onCheckBoxClicked, %s", box->objectName().toUtf8().constData());
	if (box->isChecked())
		ownerToolBar->setPaintWidth(BoxWidth(box->objectName()));
}

void ToolBarPropertyWidget::PaintColorButton(const QColor &color)
{
	QPalette palette = ui->colorButton->palette();
	palette.setBrush(QPalette::All, QPalette::Button, QBrush(color, Qt::SolidPattern));
	ui->colorButton->setPalette(palette);
	ui->colorButton->setAutoFillBackground(true);
}

void ToolBarPropertyWidget::onColorButtonClicked(bool)
{
	const QColor color = QColorDialog::getColor(ownerToolBar->getPaintColor(), this, QString());
	if (color.isValid()) {
		PaintColorButton(color);
		ownerToolBar->setPaintColor(color);
	}
	/* The dialog took the focus, which closed the pop-up. */
	show();
}

void ToolBarPropertyWidget::showEvent(QShowEvent *event)
{
	PaintColorButton(ownerToolBar->getPaintColor());
	QWidget::showEvent(event);
}

void ToolBarPropertyWidget::mousePressEvent(QMouseEvent *event)
{
	const bool outside = !rect().contains(event->pos());
	/* Closes the pop-up on a press outside it; under X that press goes
	 * nowhere else. Only the drawing button is handed on. */
	QWidget::mousePressEvent(event);
	if (outside && !isVisible() && event->button() == Qt::LeftButton)
		ReplayOnPreview(*event);
}

void ToolBarPropertyWidget::ReplayOnPreview(const QMouseEvent &press)
{
	ZIZBasicPreview *preview = nullptr;
	for (QWidget *w = QApplication::widgetAt(press.globalPos()); w && !preview; w = w->parentWidget()) {
		preview = qobject_cast<ZIZBasicPreview *>(w);
		if (w->isWindow())
			break;
	}
	if (!preview)
		return;
	QWindow *window = preview->windowHandle();
	if (!window && preview->nativeParentWidget())
		window = preview->nativeParentWidget()->windowHandle();
	if (!window)
		return;
	/* Through the preview's window, as the X server would have delivered
	 * it: Qt then sends the drag's moves and release to the preview. */
	const QPointF local = window->mapFromGlobal(press.globalPos());
	QMouseEvent replay(QEvent::MouseButtonPress, local, local, press.screenPos(), press.button(), press.buttons(),
			   press.modifiers(), press.source());
	QCoreApplication::sendEvent(window, &replay);
}

void ToolBarPropertyWidget::paintEvent(QPaintEvent *)
{
	QPainter painter(this);
	/* No compositor: a translucent window would show black around the
	 * picture. */
	if (!compositing)
		painter.fillRect(rect(), Qt::white);
	painter.drawPixmap(0, 0, background);
}
