#include "window-projector.hpp"

ZIZProjector::ZIZProjector(QWidget *parent, ziz_source_t *source, int monitor_, QString title,
			   ProjectorType type_)
	: QWidget(parent, Qt::Window), monitor(monitor_), type(type_)
{
	if (source)
		weakSource = ZIZWeakSourceTake(ziz_source_get_weak_source(source));
	setWindowTitle(title);
	setAttribute(Qt::WA_DeleteOnClose, true);
}

ZIZSource ZIZProjector::GetSource()
{
	return ZIZSourceTake(ziz_weak_source_get_source(weakSource));
}

void ZIZProjector::UpdateMultiviewProjectors() {}

void ZIZProjector::RenameProjector(QString, QString) {}
