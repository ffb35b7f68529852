#include "volume-control.hpp"

#include <QHBoxLayout>
#include <QLabel>

VolControl::VolControl(ZIZSource source_, bool, bool) : source(std::move(source_))
{
	setObjectName(QString::fromUtf8(ziz_source_get_name(source)));
	nameLabel = new QLabel(objectName(), this);
	QHBoxLayout *layout = new QHBoxLayout(this);
	layout->addWidget(nameLabel);
}

QString VolControl::GetName() const
{
	return nameLabel->text();
}

void VolControl::SetName(const QString &name)
{
	nameLabel->setText(name);
}
