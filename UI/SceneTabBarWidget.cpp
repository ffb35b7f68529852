#include "SceneTabBarWidget.hpp"
#include "tab-scene-name.hpp"

#include "ui_SceneTabBar.h"
#include "ziz-app.hpp"

#include <QPushButton>

QString TabSceneName(int n)
{
	return LocaleQText("Basic.Main.DefaultSceneName.Text").arg(n);
}

/* A button's sheet that keeps the native frame has it drawn with the
 * transparent brush, which paints a black box: no border style at all, so
 * the title bar shows through. The current tab's picture is a filled badge,
 * so its white text reads on the light title bar. */
void drawBackgroundImage(QPushButton *button, bool current)
{
	if (current)
		button->setStyleSheet("border-image: url(:/res/images/CurrentScenePic.png);\n"
				      "border-width: 0px;\n"
				      "border-style: none;\n"
				      "background: transparent;\n"
				      "font-family: \"Microsoft YaHei\";\n"
				      "font-size: 16px;\n"
				      "color: white;");
	else
		button->setStyleSheet("border-width: 0px;\n"
				      "border-style: none;\n"
				      "background: transparent;\n"
				      "font-family: \"Microsoft YaHei\";\n"
				      "font-size: 16px;\n"
				      "color: #999999;");
}

SceneTabBarWidget::SceneTabBarWidget(QWidget *parent) : QWidget(parent), ui(new Ui_SceneTabBar)
{
	ui->setupUi(this);
	for (int n = 1; n <= 4; n++)
		drawBackgroundImage(tabButton(n), n == current);
	showLinesBeside(1, false);
	for (int n = 1; n <= 4; n++) {
		QPushButton *button = tabButton(n);
		button->setCursor(Qt::PointingHandCursor);
		connect(button, &QPushButton::clicked, this, &SceneTabBarWidget::pushButtonClicked);
	}
}

SceneTabBarWidget::~SceneTabBarWidget() = default;

QPushButton *SceneTabBarWidget::tabButton(int n) const
{
	QPushButton *buttons[] = {ui->pushButton, ui->pushButton_2, ui->pushButton_3, ui->pushButton_4};
	return buttons[n - 1];
}

void SceneTabBarWidget::showLinesBeside(int n, bool shown)
{
	/* Tab n sits between lines n and n + 1. */
	QFrame *lines[] = {ui->line, ui->line_2, ui->line_3, ui->line_4, ui->line_5};
	lines[n - 1]->setVisible(shown);
	lines[n]->setVisible(shown);
}

void SceneTabBarWidget::pushButtonClicked()
{
	int chosen = 0;
	for (int n = 1; n <= 4; n++)
		if (sender() == tabButton(n))
			chosen = n;
	if (!chosen)
		return;

	drawBackgroundImage(tabButton(current), false);
	showLinesBeside(current, true);
	current = chosen;
	showLinesBeside(current, false);
	drawBackgroundImage(tabButton(current), true);
	emit currentChanged(current);
}

void SceneTabBarWidget::setCurrentScene(int n)
{
	if (n >= 1 && n <= 4)
		emit tabButton(n)->clicked();
}
