#include "SceneTabBarWidget.hpp"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QPushButton>

SceneTabBarWidget::SceneTabBarWidget(QWidget *parent) : QWidget(parent)
{
	if (objectName().isEmpty())
		setObjectName("SceneTabBar");
	setFixedSize(415, 60);
	setStyleSheet("border-width: 0px;");

	QHBoxLayout *layout = new QHBoxLayout(this);
	layout->setContentsMargins(0, 0, 0, 0);
	layout->setSpacing(0);
	QButtonGroup *group = new QButtonGroup(this);
	for (int i = 0; i < 4; i++) {
		QPushButton *tab = new QPushButton(QString::number(i + 1), this);
		tab->setObjectName(QString("sceneTab%1").arg(i + 1));
		tab->setCheckable(true);
		tab->setFocusPolicy(Qt::NoFocus);
		tab->setCursor(Qt::PointingHandCursor);
		group->addButton(tab, i + 1);
		layout->addWidget(tab);
		tabs[i] = tab;
		connect(tab, &QPushButton::clicked, this, [this, i]() { emit currentChanged(i + 1); });
	}
	tabs[0]->setChecked(true);
}

void SceneTabBarWidget::setCurrentScene(int n)
{
	if (n >= 1 && n <= 4)
		tabs[n - 1]->click();
}
