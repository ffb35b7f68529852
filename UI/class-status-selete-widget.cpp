/*
 * Lets the user pick the status filter of the course list page and marks the current choice.
 * Opening it through showPopupWidget reads the page's filter and moves the mark; a click stores
 * the new status in the page, moves the mark and starts a load. The page must be the parent, or
 * clicks change nothing.
 */
#include "class-status-selete-widget.hpp"

#include "account-resources.hpp"
#include "class-list-widget.hpp"
#include "popup-shape.hpp"

#include <QPainter>

static const char *CheckedStyle = "border-image: url(:/res/images/auto_select.png);background-repeat: no-repeat;"
				  "background-position:center;background-color: transparent;";
static const char *UncheckedStyle = "border-image: none;background-repeat: no-repeat;background-position:center;"
				    "background-color: transparent;";

// The page creates this pop-up inside its own constructor body, where qobject_cast already
// recognises it as a classListWidget.
ClassStatusSeleteWidget::ClassStatusSeleteWidget(QWidget *parent)
	: MivPopupWidget(parent), listPage(qobject_cast<classListWidget *>(parent))
{
	InitAccountResources();
	ui.setupUi(this);
	for (QPushButton *b : {ui.pushButton_ALL, ui.pushButton_PRESET, ui.pushButton_END, ui.pushButton_PROCESSING}) {
		connect(b, &QPushButton::clicked, this, &ClassStatusSeleteWidget::on_pushButtonClicke);
		b->setCursor(Qt::PointingHandCursor);
	}
	setWindowFlags(Qt::Popup | Qt::FramelessWindowHint);
	// Scaled once to the size known after setupUi, because paintEvent draws it unscaled; a later
	// resize would not be followed.
	backgroundPixmap = QPixmap(QStringLiteral(":/res/images/VerticalTransparentLayer.png"))
				   .scaled(size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
	ShapeTranslucentWindow(this, backgroundPixmap);
}

void ClassStatusSeleteWidget::setSeleteStatusPic(ClassStatus status)
{
	// The order must match the ClassStatus values, as the loop compares the index with the status:
	// 2 marks label_PROCESSING.
	QLabel *marks[] = {ui.label_ALL, ui.label_PRESET, ui.label_PROCESSING, ui.label_END};
	if (status < ClassStatusAll || status > ClassStatusEnded)
		return;
	for (int i = 0; i < 4; ++i)
		marks[i]->setStyleSheet(QString::fromLatin1(i == status ? CheckedStyle : UncheckedStyle));
}

void ClassStatusSeleteWidget::showPopupWidget()
{
	if (listPage)
		setSeleteStatusPic(listPage->getFindClassStatus());
	show();
}

void ClassStatusSeleteWidget::on_pushButtonClicke()
{
	// sender() is set only during a signal call. The "all" button has no test of its own and keeps
	// the default below.
	QObject *button = sender();
	ClassStatus status = ClassStatusAll;
	if (button == ui.pushButton_PRESET)
		status = ClassStatusPreset;
	else if (button == ui.pushButton_END)
		status = ClassStatusEnded;
	else if (button == ui.pushButton_PROCESSING)
		status = ClassStatusOngoing;
	// Choosing the current status again causes no reload.
	if (!listPage || status == listPage->getFindClassStatus())
		return;
	// Stored before the load starts, because the window reads the filter from the page.
	listPage->setClassStatus(status);
	setSeleteStatusPic(status);
	listPage->loadingClassifiedCourses();
}

void ClassStatusSeleteWidget::paintEvent(QPaintEvent *)
{
	QPainter painter(this);
	painter.drawPixmap(0, 0, backgroundPixmap);
}
