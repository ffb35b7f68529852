/*
 * Builds a small fixed-size card from nested layouts, shapes the window to one background picture
 * and paints that picture over its whole area. The three labels start without content and are
 * public, so the owner of the card fills them directly. A click on either button ends in the same
 * signal, closeClassListMain, and the card itself neither closes nor logs anybody out: that is up
 * to whoever is connected.
 */
#include "personal-information.hpp"

#include "account-resources.hpp"
#include "popup-shape.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

static const char *TextButtonStyle = "QPushButton{border:none;background:transparent;color:#F5A623;font-size:14px;}";

PersonalInformation::PersonalInformation(QWidget *parent) : MivPopupWidget(parent)
{
	// Stands before the first ":/res" path is used, in the style sheet just below and in the
	// pixmap at the end.
	InitAccountResources();
	setObjectName("PersonalInformation");
	setFixedSize(245, 145);
	setStyleSheet(QStringLiteral("QWidget#PersonalInformation{border-image:url(:/res/images/HorizontalTransparentLayer.png);"
				     "background-color:#FFFFFF;border-radius:4px;}"));

	verticalLayout_2 = new QVBoxLayout(this);
	verticalLayout_2->setObjectName("verticalLayout_2");
	verticalLayout_2->setContentsMargins(25, 20, 15, 20);

	horizontalLayout = new QHBoxLayout();
	horizontalLayout->setObjectName("horizontalLayout");
	horizontalLayout->setSpacing(10);
	avatar = new QLabel(this);
	avatar->setObjectName("avatar");
	avatar->setFixedSize(35, 35);
	horizontalLayout->addWidget(avatar);

	verticalLayout = new QVBoxLayout();
	verticalLayout->setObjectName("verticalLayout");
	verticalLayout->setSpacing(1);
	verticalLayout->setContentsMargins(0, 9, 0, 9);
	name = new QLabel(this);
	name->setObjectName("name");
	name->setMinimumSize(112, 16);
	// A label left to itself guesses whether its text is markup. As plain text, a name such as
	// "<b>Li</b>" shows exactly as typed.
	name->setTextFormat(Qt::PlainText);
	name->setStyleSheet(QStringLiteral("QLabel#name{font-family: Microsoft YaHei;\nbackground-color: transparent;\n"
					   "font-size: 16px;\ncolor: #202020;\ntext-align: center;}"));
	id = new QLabel(this);
	id->setObjectName("id");
	id->setMinimumHeight(16);
	id->setTextFormat(Qt::PlainText);
	id->setStyleSheet(QStringLiteral("QLabel#id{font-family: Microsoft YaHei;\nbackground-color: transparent;\n"
					 "font-size: 14px;\ncolor: #ADADAD;\ntext-align: center;}"));
	verticalLayout->addWidget(name);
	verticalLayout->addWidget(id);
	horizontalLayout->addLayout(verticalLayout);
	verticalLayout_2->addLayout(horizontalLayout);

	horizontalLayout_2 = new QHBoxLayout();
	horizontalLayout_2->setObjectName("horizontalLayout_2");
	switch_2 = new QPushButton(QStringLiteral("注销登陆"), this);
	switch_2->setObjectName("switch_2");
	quit = new QPushButton(QStringLiteral("注销登陆"), this);
	quit->setObjectName("quit");
	for (QPushButton *b : {switch_2, quit}) {
		b->setStyleSheet(QString::fromLatin1(TextButtonStyle));
		b->setCursor(Qt::PointingHandCursor);
	}
	horizontalLayout_2->addWidget(switch_2);
	horizontalLayout_2->addStretch();
	horizontalLayout_2->addWidget(quit);
	verticalLayout_2->addLayout(horizontalLayout_2);

	connect(switch_2, &QPushButton::clicked, this, &PersonalInformation::slot_switchUser);
	connect(quit, &QPushButton::clicked, this, &PersonalInformation::slot_quitUser);

	setWindowFlags(Qt::Popup | Qt::FramelessWindowHint);
	// A hidden button takes no room in the layout, so the stretch pushes the remaining one to the
	// right edge.
	switch_2->hide();
	// Scaled once to the same 245 by 145 as the fixed size above, because paintEvent draws it
	// unscaled and the window mask is cut from it. A new card size has to be entered in both
	// places.
	background = QPixmap(QStringLiteral(":/res/images/HorizontalTransparentLayer.png"))
			     .scaled(245, 145, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
	ShapeTranslucentWindow(this, background);
}

void PersonalInformation::slot_switchUser()
{
	emit closeClassListMain();
}

void PersonalInformation::slot_quitUser()
{
	emit closeClassListMain();
}

void PersonalInformation::paintEvent(QPaintEvent *)
{
	QPainter painter(this);
	painter.drawPixmap(0, 0, background);
}
