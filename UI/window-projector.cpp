#include "window-projector.hpp"

#include "ziz-app.hpp"

#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QList>
#include <QPointer>
#include <QScreen>
#include <QWindow>

/* The open windowed projectors, for renames. */
static QList<QPointer<ZIZProjector>> &WindowedProjectors()
{
	static QList<QPointer<ZIZProjector>> list;
	return list;
}

ZIZProjector::ZIZProjector(QWidget *parent, ziz_source_t *source, int monitor_, QString title,
			   ProjectorType type_)
	: QWidget(parent, Qt::Window), monitor(monitor_), type(type_)
{
	if (source)
		weakSource = ZIZWeakSourceTake(ziz_source_get_weak_source(source));

	setAttribute(Qt::WA_DeleteOnClose, true);
	setAttribute(Qt::WA_QuitOnClose, false);
	setStyleSheet("background-color: black;");

	config_t *global = AppGlobalConfig();
	Qt::WindowFlags flags = windowFlags();
	if (config_get_bool(global, "BasicWindow", "ProjectorAlwaysOnTop"))
		flags |= Qt::WindowStaysOnTopHint;
	if (config_get_bool(global, "BasicWindow", "HideProjectorCursor"))
		setCursor(Qt::BlankCursor);

	if (monitor < 0) {
		setWindowFlags(flags);
		setWindowIcon(QIcon(":/res/images/ziz.png"));
		projectorName = title;
		setWindowTitle(title);
		resize(480, 270);
		WindowedProjectors().append(this);
	} else {
		setWindowFlags(flags | Qt::FramelessWindowHint);
		QList<QScreen *> screens = QGuiApplication::screens();
		if (monitor < screens.size()) {
			/* The screen first: on another X screen a geometry alone
			 * would land on the first one. */
			winId();
			windowHandle()->setScreen(screens[monitor]);
			setGeometry(screens[monitor]->geometry());
		}
	}

	show();
}

ZIZProjector::~ZIZProjector()
{
	WindowedProjectors().removeAll(this);
}

ZIZSource ZIZProjector::GetSource()
{
	return ZIZSourceTake(ziz_weak_source_get_source(weakSource));
}

void ZIZProjector::keyPressEvent(QKeyEvent *event)
{
	if (monitor >= 0 && event->key() == Qt::Key_Escape) {
		close();
		return;
	}
	QWidget::keyPressEvent(event);
}

/* This form draws no multiview, so it has no layout to rebuild. */
void ZIZProjector::UpdateMultiviewProjectors() {}

void ZIZProjector::RenameProjector(QString oldName, QString newName)
{
	for (const QPointer<ZIZProjector> &projector : WindowedProjectors()) {
		if (projector && projector->projectorName == oldName) {
			projector->projectorName = newName;
			projector->setWindowTitle(newName);
		}
	}
}
