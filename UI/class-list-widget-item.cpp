/*
 * Builds one course card from a course record and reacts to the pointer and the card's buttons.
 * The constructor fills in the texts and badges, then asks for the cover; slot_NetworkFinishe ends
 * the fetch and also serves the case where nothing is fetched. Hovering makes the list row taller
 * and reveals the action buttons. Entering, sharing and deleting go through the window, while
 * watching, uploading and editing open a web page with the course id and the user's token. The
 * card owns its pending cover reply and aborts it when destroyed.
 */
#include "class-list-widget-item.hpp"

#include "account-requests.hpp"
#include "account-resources.hpp"
#include "activity-list-dialog.hpp"
#include "class-list-share-popup-widget.hpp"
#include "platform-settings.hpp"
#include "RMessageBox.hpp"
#include "ziz-app.hpp"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidgetItem>
#include <QMouseEvent>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QPainterPath>

static const QSize CoverSize(116, 65);

// Draws through a rounded clip onto a new transparent pixmap and then replaces the argument. A
// null picture therefore comes back as a fully transparent w x h one, which slot_NetworkFinishe
// relies on when a cover fails.
void ImageProcessingFillet(QPixmap &picture, int w, int h)
{
	QPixmap out(w, h);
	out.fill(Qt::transparent);
	QPainter painter(&out);
	painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
	QPainterPath path;
	path.addRoundedRect(QRectF(0, 0, w, h), 3, 3, Qt::AbsoluteSize);
	painter.setClipPath(path);
	if (!picture.isNull())
		painter.drawPixmap(QRect(0, 0, w, h), picture);
	// The painter must let go of `out` before the pixmap is handed over.
	painter.end();
	picture = out;
}

static QString BadgeStyle(const char *picture)
{
	return QString("background-image: url(:/res/images/%1);outline:0px;background-position:center;"
		       "background-repeat: no-repeat;background-color: transparent;")
		.arg(QString::fromLatin1(picture));
}

// Puts icon and text as child labels inside the button. Plain labels leave mouse presses to their
// parent, so a click on either still clicks the button.
static void AddActionCaption(QPushButton *button, const char *icon, const QString &caption)
{
	QHBoxLayout *row = new QHBoxLayout(button);
	row->setContentsMargins(0, 0, 0, 0);
	row->setSpacing(3);
	QLabel *iconLabel = new QLabel(button);
	iconLabel->setFixedSize(24, 24);
	iconLabel->setStyleSheet(QString("background-image: url(:/res/images/%1);background-repeat: no-repeat;"
					 "background-position:center;background-color: transparent;")
					 .arg(QString::fromLatin1(icon)));
	QLabel *text = new QLabel(caption, button);
	text->setMinimumSize(25, 24);
	text->setStyleSheet(QStringLiteral("font-family: Microsoft YaHei;font-size: 14px;color: #929292;"));
	row->addWidget(iconLabel);
	row->addWidget(text);
}

ClassListWidgetItem::ClassListWidgetItem(QWidget *parent, ActivityListDialog *window,
					 QNetworkAccessManager *manager, ClassItemData data)
	: QWidget(parent), itemData(std::move(data)), mainDialog(window)
{
	InitAccountResources();
	ui.setupUi(this);
	/* Pointer moves reach the window's filter (its resize corner) only from a
	 * widget that tracks the mouse. */
	setMouseTracking(true);
	if (window)
		installEventFilter(window);

	// One row per action button; the loop below gives each its caption, cursor and slot. A new
	// action needs a row here and a slot taking a bool, as clicked(bool) is connected to it.
	struct Action {
		QPushButton *button;
		const char *icon;
		const char *caption;
		void (ClassListWidgetItem::*slot)(bool);
	};
	const Action actions[] = {
		{ui.WatchClass, "WatchPic.png", "观看", &ClassListWidgetItem::doWatchClass},
		{ui.UplaodVideo, "uploadVideo.png", "上传", &ClassListWidgetItem::doUploadVideo},
		{ui.share, "SharePic.png", "分享", &ClassListWidgetItem::doShare},
		{ui.edit, "EditPic.png", "编辑", &ClassListWidgetItem::doEdit},
		{ui.deleteclass, "DeletePic.png", "删除", &ClassListWidgetItem::doDelete},
	};
	for (const Action &a : actions) {
		AddActionCaption(a.button, a.icon, QString::fromUtf8(a.caption));
		a.button->setCursor(Qt::PointingHandCursor);
		connect(a.button, &QPushButton::clicked, this, a.slot);
	}
	ui.EnterPushButton->setCursor(Qt::PointingHandCursor);
	connect(ui.EnterPushButton, &QPushButton::clicked, this, &ClassListWidgetItem::doLive);

	// Shown while the cover loads. slot_NetworkFinishe replaces it in every case, with a
	// transparent picture if there is no usable cover.
	QPixmap placeholder = QPixmap(QStringLiteral(":/res/images/background.png"))
				      .scaled(CoverSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
	ImageProcessingFillet(placeholder, CoverSize.width(), CoverSize.height());
	ui.background->setPixmap(placeholder);

	/* The label's width at this moment is its minimum; the style sheet's
	 * font applies only once the label is polished. */
	ui.courseTitle->ensurePolished();
	const int titleWidth = qMax(ui.courseTitle->width(), ui.courseTitle->minimumWidth());
	ui.courseTitle->setText(ui.courseTitle->fontMetrics().elidedText(itemData.title, Qt::ElideRight, titleWidth));
	ui.startTime->setText(tranTime(QString::number(itemData.started_at)));
	// Six significant digits hide the float's rounding: 99.9f is about 99.9000015 as a double but
	// shows as 99.9, and 100 shows without decimals.
	ui.price->setText(itemData.price == 0.0f ? QStringLiteral("免费")
						 : QStringLiteral("¥") + QString::number(itemData.price, 'g', 6));
	ui.pcount->setText(QStringLiteral("累计报名%1人").arg(itemData.reservation_count));

	// An ended course has no badge. Of the others, a preset one gets the notice badge first, and
	// only then does video_status decide: 0 gives the live picture, any other value the class
	// picture. An empty or unknown status is treated like an ongoing one.
	if (itemData.status == QStringLiteral("结束")) {
		setEnterPicture("OverClassPic.png");
		ui.statusPic->hide();
	} else {
		setEnterPicture("EnterLivePic.png");
		if (itemData.status == QStringLiteral("预设"))
			ui.statusPic->setStyleSheet(BadgeStyle("TrailNotice.png"));
		else if (itemData.video_status != 0)
			ui.statusPic->setStyleSheet(BadgeStyle("ClassInStatusPic.png"));
		else
			ui.statusPic->setStyleSheet(BadgeStyle("LiveInStatusPic.png"));
	}
	// Disabled until the pointer first enters the card; for an ended course mouseMoveCurrentItem
	// never enables it.
	ui.EnterPushButton->setEnabled(false);
	ui.SeleteWidget->hide();

	QUrl cover(itemData.background, QUrl::TolerantMode);
	if (manager && IsFetchableUrl(cover)) {
		QNetworkReply *reply = GetOutsidePicture(manager, cover);
		coverReply = reply;
		/* The card is the context: a card destroyed first drops both steps. */
		connect(reply, &QNetworkReply::errorOccurred, this, [reply](QNetworkReply::NetworkError) {
			reply->deleteLater();
		});
		connect(reply, &QNetworkReply::finished, this, &ClassListWidgetItem::slot_NetworkFinishe);
	} else {
		/* Any other scheme is never fetched: the failure path at once. */
		slot_NetworkFinishe();
	}
}

ClassListWidgetItem::~ClassListWidgetItem()
{
	// Disconnected before abort(), whose finished() signal would otherwise run slot_NetworkFinishe
	// on a card being destroyed.
	if (coverReply) {
		coverReply->disconnect(this);
		coverReply->abort();
		coverReply->deleteLater();
	}
}

// Runs when the reply finishes, or straight from the constructor without one; in that case `bytes`
// stays empty and the card ends up with the transparent cover.
void ClassListWidgetItem::slot_NetworkFinishe()
{
	QByteArray bytes;
	if (coverReply) {
		bytes = ReadReply(coverReply);
		coverReply->deleteLater();
		coverReply = nullptr;
	}
	QPixmap picture = DecodeOutsidePicture(bytes);
	if (!picture.isNull())
		picture = picture.scaled(CoverSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
	// Called for a null picture too, since it turns that into a transparent one of cover size.
	// From here on itemData.cover is not null, even after a failed load.
	ImageProcessingFillet(picture, CoverSize.width(), CoverSize.height());
	itemData.cover = picture;
	ui.background->setPixmap(picture);
}

void ClassListWidgetItem::setEnterPicture(const char *picture)
{
	ui.EnterPushButton->setStyleSheet(QString("background-image: url(:/res/images/%1);background-position:center;"
						  "background-repeat: no-repeat;background-color: transparent;"
						  "border:none;")
						  .arg(QString::fromLatin1(picture)));
}

void ClassListWidgetItem::mouseMoveCurrentItem(bool hovered)
{
	const bool ended = itemData.status == QStringLiteral("结束");
	// The row grows by 40 pixels, from 95 to 135, to make room for the action row. Before
	// setListItem there is no row to resize, but the card's look still changes. The 95 must match
	// the height classListWidget::addItem sets.
	if (listItem)
		listItem->setSizeHint(QSize(640, hovered ? 135 : 95));
	if (hovered) {
		ui.defaultWidget->setStyleSheet(QStringLiteral("border:none;background:#FAFAFA;border-radius:4px"));
		// The selector limits the rule to this one widget; without it the background and radius
		// would spread to its children.
		ui.backgroundWidget->setStyleSheet(
			QStringLiteral("QWidget#backgroundWidget{background:#FAFAFA;border-radius:4px}"));
		ui.SeleteWidget->show();
		setEnterPicture(ended ? "OverClassSeletePic.png" : "EnterLiveSeletePic.png");
		if (!ended)
			ui.EnterPushButton->setEnabled(true);
	} else {
		ui.defaultWidget->setStyleSheet(QStringLiteral("border:none;background:#F0F0F0;border-radius:4px"));
		ui.backgroundWidget->setStyleSheet(QStringLiteral("QWidget#backgroundWidget{background:#FFFFFF;border:none}"));
		ui.SeleteWidget->hide();
		setEnterPicture(ended ? "OverClassPic.png" : "EnterLivePic.png");
	}
}

void ClassListWidgetItem::mouseMoveEvent(QMouseEvent *event)
{
	// Accepting ends the move here instead of passing it to the parent widgets. The window's event
	// filter has already seen it, as filters run before the handler.
	event->accept();
}

void ClassListWidgetItem::doLive(bool)
{
	// Passes the record as it stands now, so the cover is in it only if it has finished loading.
	if (mainDialog)
		mainDialog->toRecord(itemData);
}

void ClassListWidgetItem::doShare(bool)
{
	if (!mainDialog)
		return;
	ClassListSharePopupWidget *popup = mainDialog->sharePopupWidget();
	// Done before show(), so the pop-up appears with this course's link and without the last QR
	// picture.
	popup->setup(itemData.share_url, mainDialog->networkManager());
	const QRect frame = mainDialog->geometry();
	// Centred across the window but 60 pixels further right, and centred vertically in the area
	// below the top 60 pixels. For a 900 x 600 window at (0, 0) and a 400 x 300 pop-up this gives
	// x = 250 + 60 = 310 and y = 120 + 60 = 180.
	popup->move(frame.x() + (frame.width() - popup->width()) / 2 + 60,
		    frame.y() + (frame.height() - 60 - popup->height()) / 2 + 60);
	popup->show();
}

// `pathFormat` must hold %1 for the course id and %2 for the token. Both go in with one arg call,
// which replaces in a single pass, so a percent sign inside the token is not taken for a marker.
void ClassListWidgetItem::openTeacherPage(const char *pathFormat)
{
	const QString token = CurrentApp()->getUserInfo()->token;
	const QString address =
		TeacherWebUrl() + QString::fromLatin1(pathFormat).arg(QString::number(itemData.id), token);
	QDesktopServices::openUrl(QUrl(address, QUrl::TolerantMode));
}

void ClassListWidgetItem::doEdit(bool)
{
	openTeacherPage("/#/updateActivity?activityId=%1&access_token=%2&openmode=pc");
}

void ClassListWidgetItem::doWatchClass(bool)
{
	openTeacherPage("/#/activityVideo?activityId=%1&access_token=%2&openmode=pc");
}

void ClassListWidgetItem::doUploadVideo(bool)
{
	openTeacherPage("/#/activities?uploadId=%1&access_token=%2&openmode=pc");
}

void ClassListWidgetItem::doDelete(bool)
{
	TextMessageBox *box = new TextMessageBox(nullptr, QStringLiteral("此操作将永久删除课程，是否继续?"),
						 QStringLiteral("确定"), QStringLiteral("取消"));
	/* The box may outlive this card (a reload empties the list meanwhile). */
	QPointer<ClassListWidgetItem> self(this);
	// exec() runs a nested event loop in which the card can vanish, so the id and the window are
	// copied out first and no member is read afterwards.
	const QString id = QString::number(itemData.id);
	ActivityListDialog *window = mainDialog;
	// Only result 1 deletes. `self` is tested after exec() returns, thanks to the left-to-right
	// order of &&.
	if (box->exec() == 1 && self && window)
		window->deleteActivity(id);
}
