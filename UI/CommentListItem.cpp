/*
 * Builds the rows and the viewer page shown in the comment panel's lists. A comment row starts
 * from a form and is adjusted in code, while a banned row is put together by hand from labels, a
 * button and nested layouts. A click on a row's button ends in a signal with the viewer's id and
 * the state asked for; no request is sent from here. The outcome comes back to a comment row
 * through setCommenBannedPic, and solt_changeCommentShow switches its colours between docked and
 * floating.
 */
#include "CommentListItem.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>

/* The pictures are compiled into the static UI library; referencing the
 * initialisers keeps the linker from dropping them (the close button's
 * pictures are the shell's). */
static void InitResources()
{
	Q_INIT_RESOURCE(comment_panel);
	Q_INIT_RESOURCE(shell_widgets);
}

void InitCommentPanelResources()
{
	// A plain flag is enough because this runs on the GUI thread only. Every banned row calls in
	// here, so later calls cost one test.
	static bool done = false;
	if (!done) {
		InitResources();
		done = true;
	}
}

static const char DockedLineStyle[] = "background-color: #EDEDED;\nborder:0px solid #EDEDED;\n";
static const char FloatingLineStyle[] = "background-color: #757575;\nborder:0px solid #EDEDED;\n";

/* No border style: a kept native frame would be drawn with the
 * transparent brush, as a black box. */
static QString BanButtonStyle(const char *colour)
{
	return QString("background-position:right;background-repeat:no-repeat;font-size:12px;"
		       "background:transparent;border:none;font-family:\"Microsoft YaHei\";color:%1;")
		.arg(colour);
}

static QString RowTextStyle(const char *colour)
{
	return QString("font-family:\"Microsoft YaHei\";border:none;background:transparent;font-size:13px;color:%1;")
		.arg(colour);
}

/* ------------------------------------------------------------ CommentListItem */

CommentListItem::CommentListItem(QWidget *parent) : QWidget(parent)
{
	ui.setupUi(this);
	ui.textEdit->setContextMenuPolicy(Qt::NoContextMenu);
	/* The row's text is set with setPlainText, and the name is never markup. */
	ui.nameLabel->setTextFormat(Qt::PlainText);
	ui.line->setStyleSheet(DockedLineStyle);
	ui.line->setMinimumWidth(200);
	ui.line->setMaximumWidth(2222);
	ui.line->setFixedHeight(1);
	ui.line->setLineWidth(0);
	ui.line->setMidLineWidth(1);
	connect(ui.toolButton, &QToolButton::clicked, this, &CommentListItem::onBanned);
}

// A row whose flag is false sends true, a request to ban. The picture is passed by value, so the
// receiver's copy does not depend on the label or the row.
void CommentListItem::onBanned()
{
	/* The flag changes only when the platform confirms (setCommenBannedPic). */
	emit sig_BannedStatus(userIdValue, ui.nameLabel->text(), ui.picLabel->pixmap(Qt::ReturnByValue), !banned);
}

void CommentListItem::setCommenBannedPic(bool isBanned)
{
	ui.toolButton->setText(isBanned ? "已禁言" : "禁言");
	ui.toolButton->setStyleSheet(BanButtonStyle(isBanned ? "#ADADAD" : "#656565"));
	banned = isBanned;
}

// Each setStyleSheet replaces the widget's whole sheet, so RowTextStyle has to repeat the font and
// the transparent background and not just the colour. The name and the ban button keep their look.
void CommentListItem::solt_changeCommentShow(bool floating)
{
	ui.line->setStyleSheet(floating ? FloatingLineStyle : DockedLineStyle);
	ui.textEdit->setStyleSheet(RowTextStyle(floating ? "#d9d9d9" : "#656565"));
}

/* ------------------------------------------------------------ WatchListWidget */

WatchListWidget::WatchListWidget(QWidget *parent) : QWidget(parent)
{
	ui.setupUi(this);
}

/* ------------------------------------------------------------- BannedListItem */

BannedListItem::BannedListItem(QWidget *parent, int userId, QString nickname, QPixmap avatar)
	: QWidget(parent), userIdValue(userId)
{
	// The button's sheet below names a compiled-in picture, so the resources have to be registered
	// first.
	InitCommentPanelResources();
	resize(290, 50);

	picture = new QLabel(this);
	picture->setFixedSize(28, 28);
	// Avatars of other sizes are stretched or shrunk to the fixed 28 x 28 square.
	picture->setScaledContents(true);
	picture->setPixmap(avatar);

	name = new QLabel(this);
	name->setObjectName("name");
	name->setTextFormat(Qt::PlainText);
	name->setStyleSheet("font-family:\"MicrosoftYaHei\";font-weight:bold;font-size:12px;color:#999999;");
	name->setText(nickname);

	bannedBtn = new QPushButton(this);
	bannedBtn->setObjectName("bannedBtn");
	bannedBtn->setFixedSize(70, 28);
	bannedBtn->setStyleSheet("QPushButton{background-image:url(:/res/images/no-Banned.png);"
				 "background-position:right;background-repeat:no-repeat;"
				 "background-color:transparent;border:none;}");
	connect(bannedBtn, &QPushButton::clicked, this, &BannedListItem::onBanned);

	auto *row = new QHBoxLayout;
	row->setSpacing(3);
	row->addWidget(picture);
	row->addWidget(name);
	// The expanding spacer takes the spare width and so keeps the button at the right edge,
	// whatever the length of the name.
	row->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
	row->addWidget(bannedBtn);

	auto *line = new QFrame(this);
	line->setObjectName("line");
	line->setFrameShape(QFrame::HLine);
	line->setFrameShadow(QFrame::Sunken);
	line->setFixedSize(270, 1);
	line->setLineWidth(0);
	line->setMidLineWidth(1);
	line->setStyleSheet(DockedLineStyle);

	// Passing this installs the layout on the row. The two expanding spacers share the spare
	// height, which centres the picture row and leaves the separator at the bottom.
	auto *column = new QVBoxLayout(this);
	column->setSpacing(2);
	column->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
	column->addLayout(row);
	column->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
	column->addWidget(line);
}

void BannedListItem::onBanned()
{
	emit sig_Banned(userIdValue, QString(), QPixmap(), false);
}
