/*
 * Implements the application's frameless message boxes and a small network warning bubble.
 * RMessageBox and its two variants are plain widgets: Run shows one, waits in a nested event loop
 * and returns the number its button stored. The MivBasisMessageBox family are dialogs which share
 * a hand-built frame and end through done(), with a text box and a download box on top of it. The
 * download box also writes the reply's data to a file as it arrives. NetworkTipsWidget waits for
 * nobody and hides itself after a delay or a click.
 */
#include "RMessageBox.hpp"

#include <ziz.h>

#include <QBitmap>
#include <QCloseEvent>
#include <QComboBox>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QMouseEvent>
#include <QNetworkReply>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QTextEdit>
#include <QTextOption>
#include <QTimer>
#include <QVBoxLayout>

/* The pictures are compiled into the static UI library; referencing its
 * initialiser keeps the linker from dropping them. */
static void InitShellWidgetResources()
{
	static bool done = false;
	if (!done) {
		Q_INIT_RESOURCE(shell_widgets);
		done = true;
	}
}

/* Rows at or below this y (the button row) never start a drag. */
static constexpr int DragRowLimit = 120;

/* ---------------------------------------------------------------- RMessageBox */

RMessageBox::RMessageBox(QWidget *parent) : QWidget(parent)
{
	InitShellWidgetResources();
	ui.setupUi(this);

	// A QWidget subclass does not paint its style sheet's background unless this attribute is set.
	setAttribute(Qt::WA_StyledBackground);
	// Qt::Dialog makes the box a window of its own even when it has a parent, which the window
	// modality on the next line relies on to block that parent's window.
	setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
	setWindowModality(Qt::WindowModal);
	ui.okButton->setCursor(Qt::PointingHandCursor);
	ui.cancleButton->setCursor(Qt::PointingHandCursor);
	ui.closeButton->setCursor(Qt::PointingHandCursor);

	connect(ui.okButton, &QPushButton::clicked, this, &RMessageBox::onOkButtonClicked);
	connect(ui.cancleButton, &QPushButton::clicked, this, &RMessageBox::onCancleButtonClicked);
	connect(ui.closeButton, &QToolButton::clicked, this, &RMessageBox::onCloseButtonClicked);
}

RMessageBox::~RMessageBox()
{
	/* Destroyed while waiting (its parent went away): end the wait as "closed". */
	if (waitLoop)
		waitLoop->quit();
}

int RMessageBox::message(QWidget *parent, const QString &title, const QString &text, bool showCancel)
{
	RMessageBox *box = new RMessageBox(parent);
	box->ui.tittleLabel->setText(title);
	box->ui.messageLabel->setText(text);
	// Without the cancel button the box can still end in two ways: OK gives 1, the close cross
	// gives 0.
	if (!showCancel)
		box->ui.cancleButton->hide();
	return Run(box);
}

int RMessageBox::Run(RMessageBox *box)
{
	// Other events are still handled while the nested loop runs, so the parent may be destroyed
	// and take the box with it. The guard then turns null and the wait ends as 0, without touching
	// the box again.
	QPointer<RMessageBox> guard(box);
	QEventLoop loop;
	box->waitLoop = &loop;
	box->adjustSize();
	box->show();
	loop.exec();

	if (!guard)
		return 0;
	const int result = box->result;
	// The loop lives on this stack frame, while the box lives on until deleteLater takes effect.
	// Its destructor and closeEvent both use waitLoop, so the pointer must be cleared before this
	// function returns.
	box->waitLoop = nullptr;
	box->deleteLater();
	return result;
}

// The value is stored before close(), because closeEvent ends the wait with whatever result is
// set. quit() only asks the loop to stop: for OK, result becomes 1, the loop is told to quit,
// close() runs closeEvent, which quits again without effect, and only then does Run return 1.
void RMessageBox::finish(int value)
{
	result = value;
	if (waitLoop)
		waitLoop->quit();
	close();
}

void RMessageBox::onOkButtonClicked()
{
	finish(1);
}

void RMessageBox::onCancleButtonClicked()
{
	// Cancel is 2 and not 0, so that a caller can tell it from the close cross.
	finish(2);
}

void RMessageBox::onCloseButtonClicked()
{
	finish(0);
}

/* Any close from outside (window manager, application) ends the wait with the
 * result it has, 0 unless a button set one. */
void RMessageBox::closeEvent(QCloseEvent *event)
{
	if (waitLoop)
		waitLoop->quit();
	QWidget::closeEvent(event);
}

void RMessageBox::mousePressEvent(QMouseEvent *event)
{
	pressed = true;
	// Kept relative to the box, so that a drag holds the grabbed point under the cursor: pressed
	// at (30, 10) and moved to (530, 310) on the screen, the box goes to (500, 300).
	pressPos = event->pos();
}

void RMessageBox::mouseReleaseEvent(QMouseEvent *)
{
	pressed = false;
}

void RMessageBox::mouseMoveEvent(QMouseEvent *event)
{
	if (pressed)
		move(event->globalPos() - pressPos);
}

/* ---------------------------------------------------------- RSelectMessageBox */

static const char *const RedButtonStyle = "background:#FA5D5C;color:white;border-radius:4px;border:none;";
static const char *const GreyButtonStyle =
	"background:rgb(248,248,248);color:black;border-radius:4px;border:1px solid gray;";

RSelectMessageBox::RSelectMessageBox(QWidget *parent) : RMessageBox(parent)
{
	ui.messageLabel->setText(QString::fromUtf8("如遇问题，请禁用其余显卡，只保留核心显卡后再试"));
	/* Text buttons in place of the pictures, which carry fixed captions. */
	for (QPushButton *button : {ui.okButton, ui.cancleButton})
		button->setStyleSheet(QString::fromLatin1(RedButtonStyle));
}

// Only the title and the two captions can be chosen; the message is the one set in the
// constructor. The result is 1 for the confirm button, 2 for the cancel button and 0 for the
// cross.
int RSelectMessageBox::message(QWidget *parent, const QString &title, const QString &confirmText,
			       const QString &cancelText)
{
	RSelectMessageBox *box = new RSelectMessageBox(parent);
	box->ui.tittleLabel->setText(title);
	box->ui.okButton->setText(confirmText);
	box->ui.cancleButton->setText(cancelText);
	return Run(box);
}

/* ---------------------------------------------------------- RSelectMonitorBox */

RSelectMonitorBox::RSelectMonitorBox(QWidget *parent, void *settings_, void *source_)
	: RMessageBox(parent), settings(settings_), source(source_)
{
	ui.tittleLabel->setText(QString::fromUtf8("全局分享设置"));
	ui.messageLabel->setText(QString::fromUtf8("选择分享设备:"));

	monitorBox = new QComboBox(ui.mainWidget);
	monitorBox->setObjectName(QStringLiteral("monitorBox"));
	// Placed directly after the message label, which acts as the caption of the list.
	ui.horizontalLayout_2->insertWidget(ui.horizontalLayout_2->indexOf(ui.messageLabel) + 1, monitorBox);

	// Both pointers arrive untyped: settings must be a ziz_data_t and source a ziz_source_t.
	auto *data = static_cast<ziz_data_t *>(settings);
	ziz_properties_t *props = ziz_source_properties(static_cast<ziz_source_t *>(source));
	ziz_property_t *list = ziz_properties_get(props, "monitor");
	const long long current = ziz_data_get_int(data, "monitor");
	// A source without a "monitor" property gives a null list, and the combo box then stays empty.
	for (size_t i = 0; list && i < ziz_property_list_item_count(list); i++) {
		const char *name = ziz_property_list_item_name(list, i);
		const long long value = ziz_property_list_item_int(list, i);
		// The property's value travels as the entry's data, since its position in the list need
		// not equal the value. If no value matches the current setting, the combo box stays on its
		// first entry.
		monitorBox->addItem(QString::fromUtf8(name ? name : ""), value);
		if (value == current)
			monitorBox->setCurrentIndex(monitorBox->count() - 1);
	}
	// Destroyed only after the loop, which reads the list and its names from these properties. The
	// combo box holds its own QString copies by then.
	ziz_properties_destroy(props);

	/* Only the user's choice writes: filling the list must not. */
	connect(monitorBox, QOverload<int>::of(&QComboBox::activated), this, &RSelectMonitorBox::onMonitorChosen);
}

void RSelectMonitorBox::onMonitorChosen(int index)
{
	if (index < 0)
		return;
	auto *data = static_cast<ziz_data_t *>(settings);
	// The choice is stored and passed to the source at once, while the box is still open. The
	// button that closes the box afterwards does not change that.
	ziz_data_set_int(data, "monitor", monitorBox->itemData(index).toLongLong());
	ziz_source_update(static_cast<ziz_source_t *>(source), data);
}

int RSelectMonitorBox::message(QWidget *parent, void *settings, void *source)
{
	// The box uses both pointers for as long as it is open, so the caller must keep them valid
	// until this returns.
	return Run(new RSelectMonitorBox(parent, settings, source));
}

/* --------------------------------------------------------- MivBasisMessageBox */

MivBasisMessageBox::MivBasisMessageBox(QWidget *parent) : QDialog(parent), hasParent(parent != nullptr)
{
	InitShellWidgetResources();

	if (objectName().isEmpty())
		setObjectName(QStringLiteral("MivMessageBox"));
	resize(380, 170);
	setWindowTitle(QString::fromUtf8("提示"));
	// The sheet has no selector and therefore reaches the child widgets too. That is why the
	// children below set border:none or a background of their own.
	setStyleSheet(QStringLiteral("background:white;color:#202020;border:1px solid #999999;"
				     "font-family:\"Microsoft YaHei\";border-radius:2px;"));

	centerWidget = new QWidget(this);
	centerWidget->setObjectName(QStringLiteral("centerWidget"));
	// Inset by one pixel on each side (380 - 2 = 378, 170 - 2 = 168), which leaves the dialog's
	// own border visible.
	centerWidget->setGeometry(1, 1, 378, 168);
	centerWidget->setStyleSheet(QStringLiteral("background:white;border:none;"));

	widget = new QWidget(centerWidget);
	widget->setObjectName(QStringLiteral("widget"));
	widget->setGeometry(0, 0, 378, 31);
	widget->setStyleSheet(QStringLiteral("background:#F6F6F6;"));

	mivLabel = new QLabel(widget);
	mivLabel->setObjectName(QStringLiteral("mivLabel"));
	mivLabel->setGeometry(10, 5, 60, 20);
	mivLabel->setStyleSheet(QStringLiteral("font-size:14px;color:#202020;letter-spacing:-0.1px;border:none;"));
	mivLabel->setText(QString::fromUtf8("米沃拉"));

	closeButton = new QPushButton(widget);
	closeButton->setObjectName(QStringLiteral("closeButton"));
	closeButton->setGeometry(340, 1, 24, 24);
	closeButton->setIconSize(QSize(24, 24));
	closeButton->setStyleSheet(QStringLiteral(
		"QPushButton{background-image:url(:/res/images/close_normal.png);background-repeat:no-repeat;"
		"background-position:center;background-color:transparent;border:none;}"
		"QPushButton:hover{border-image:url(:/res/images/close_hover.png);}"));
	closeButton->setCursor(Qt::PointingHandCursor);

	lineLabel = new QLabel(widget);
	lineLabel->setObjectName(QStringLiteral("lineLabel"));
	lineLabel->setGeometry(0, 30, 378, 1);
	lineLabel->setStyleSheet(QStringLiteral("background:#DDDDDD;border:none;"));

	msgWidget = new QWidget(centerWidget);
	msgWidget->setObjectName(QStringLiteral("msgWidget"));
	// Starts below the 31 pixel title row and is 94 high, so it ends at 31 + 94 = 125, where the
	// button row begins.
	msgWidget->setGeometry(0, 31, 380, 94);
	msgWidget->setStyleSheet(QStringLiteral("border:none;"));

	buttonWidget = new QWidget(centerWidget);
	buttonWidget->setObjectName(QStringLiteral("buttonWidget"));
	buttonWidget->setGeometry(0, 125, 380, 50);
	buttonWidget->setStyleSheet(QStringLiteral("border:none;"));

	/* No window type on purpose: with a parent the box is drawn inside it. */
	setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
	// The box deletes itself once closed, also when run with exec(). It has to be created with
	// new, and must not be used after exec() has returned.
	setAttribute(Qt::WA_DeleteOnClose);

	connect(closeButton, &QPushButton::clicked, this, &MivBasisMessageBox::refuseCloseMessageDialg);
}

void MivBasisMessageBox::agreeCloseMessageDialg()
{
	done(QDialog::Accepted);
}

void MivBasisMessageBox::refuseCloseMessageDialg()
{
	done(QDialog::Rejected);
}

void MivBasisMessageBox::mousePressEvent(QMouseEvent *event)
{
	pressPos = event->pos();
}

// With a parent the box is positioned in the parent's coordinates, so the mouse's offset is added
// to its own position: at (50, 40), pressed at (20, 10) and moved to (25, 12), it goes to (55,
// 42). Without a parent it is a window, and the screen position is used.
void MivBasisMessageBox::mouseMoveEvent(QMouseEvent *event)
{
	if (event->pos().y() >= DragRowLimit)
		return;
	if (hasParent)
		move(pos() + event->pos() - pressPos);
	else
		move(event->globalPos() - pressPos);
}

/* ------------------------------------------------------------- TextMessageBox */

static QPushButton *MakeTextButton(QWidget *parent, const char *name, int x, const QString &caption,
				   const char *style)
{
	QPushButton *button = new QPushButton(parent);
	button->setObjectName(QString::fromLatin1(name));
	button->setGeometry(x, 0, 90, 30);
	button->setText(caption);
	button->setStyleSheet(QString::fromLatin1(style));
	button->setCursor(Qt::PointingHandCursor);
	return button;
}

TextMessageBox::TextMessageBox(QWidget *parent, QString text, QString okText) : MivBasisMessageBox(parent)
{
	setupText(text);
	// In the 380 wide row a single 90 wide button is centred at (380 - 90) / 2 = 145.
	okButton = MakeTextButton(buttonWidget, "okButton", 145, okText, RedButtonStyle);
	connect(okButton, &QPushButton::clicked, this, &MivBasisMessageBox::agreeCloseMessageDialg);
}

TextMessageBox::TextMessageBox(QWidget *parent, QString text, QString okText, QString noText)
	: MivBasisMessageBox(parent)
{
	setupText(text);
	textBox->setStyleSheet(QStringLiteral("color:#202020;"));
	// The pair is centred as well: the refusing button covers 90 to 180 and the agreeing one 200
	// to 290, which leaves 90 pixels free on either side.
	okButton = MakeTextButton(buttonWidget, "okButton", 200, okText, RedButtonStyle);
	noButton = MakeTextButton(buttonWidget, "noButton", 90, noText, GreyButtonStyle);
	connect(okButton, &QPushButton::clicked, this, &MivBasisMessageBox::agreeCloseMessageDialg);
	connect(noButton, &QPushButton::clicked, this, &MivBasisMessageBox::refuseCloseMessageDialg);
}

void TextMessageBox::setupText(const QString &text)
{
	textBox = new QTextEdit(msgWidget);
	textBox->setObjectName(QStringLiteral("textBox"));
	textBox->setGeometry(0, 35, 380, 50);
	textBox->setReadOnly(true);
	textBox->setContextMenuPolicy(Qt::NoContextMenu);
	// defaultTextOption() returns a copy, so the changed option must be written back to the
	// document to have an effect.
	QTextOption option = textBox->document()->defaultTextOption();
	option.setAlignment(Qt::AlignHCenter);
	textBox->document()->setDefaultTextOption(option);
	// Set as plain text, so that markup in the message is shown literally.
	textBox->setPlainText(text);
}

/* ---------------------------------------------------- PlannedSpeedMessageBox */

PlannedSpeedMessageBox::PlannedSpeedMessageBox(QWidget *parent, QString cancelText, QNetworkReply *reply_,
					       QString filePath)
	: MivBasisMessageBox(parent), reply(reply_), file(new QFile(filePath))
{
	downloadLabel = new QLabel(msgWidget);
	downloadLabel->setObjectName(QStringLiteral("downloadLabel"));
	downloadLabel->setGeometry(40, 15, 300, 20);
	downloadLabel->setText(QString::fromUtf8("正在下载..."));

	progressBar = new QProgressBar(msgWidget);
	progressBar->setObjectName(QStringLiteral("progressBar"));
	progressBar->setGeometry(40, 45, 300, 20);
	progressBar->setRange(0, 100);
	progressBar->setValue(0);

	cancelButton = MakeTextButton(buttonWidget, "cancelButton", 145, cancelText, GreyButtonStyle);
	connect(cancelButton, &QPushButton::clicked, this, &PlannedSpeedMessageBox::cancel);
	/* The frame's close cross cancels too. */
	disconnect(closeButton, &QPushButton::clicked, this, &MivBasisMessageBox::refuseCloseMessageDialg);
	connect(closeButton, &QPushButton::clicked, this, &PlannedSpeedMessageBox::cancel);

	// Append mode keeps bytes already in the file and writes the new ones after them. Without a
	// reply or an open file, no signal of the reply is connected and the queued cancel alone ends
	// the box with 0.
	if (!reply || !file->open(QIODevice::WriteOnly | QIODevice::Append)) {
		/* Ends the wait as soon as exec() runs. */
		QMetaObject::invokeMethod(this, &PlannedSpeedMessageBox::cancel, Qt::QueuedConnection);
		return;
	}
	connect(reply, &QNetworkReply::downloadProgress, this, &PlannedSpeedMessageBox::on_plannedSpeed);
	connect(reply, &QNetworkReply::finished, this, &PlannedSpeedMessageBox::on_downLoadFinished);
	/* A reply that ended before the box existed reports nothing more. */
	if (reply->isFinished())
		QMetaObject::invokeMethod(this, &PlannedSpeedMessageBox::on_downLoadFinished, Qt::QueuedConnection);
}

PlannedSpeedMessageBox::~PlannedSpeedMessageBox()
{
	// The file has no parent object that would delete it. Its destructor also closes it if the box
	// goes away in the middle of a download.
	delete file;
}

void PlannedSpeedMessageBox::on_plannedSpeed(qint64 received, qint64 total)
{
	// Each progress report empties the reply into the file, so a large download does not pile up
	// in memory.
	if (reply && file->isOpen())
		file->write(reply->readAll());
	// The total is -1 while the size is unknown, and the bar then stays where it is. Otherwise 512
	// of 2048 bytes gives 51200 / 2048 = 25 percent.
	if (total > 0)
		progressBar->setValue(int(received * 100 / total));
}

void PlannedSpeedMessageBox::on_downLoadFinished()
{
	// A closed file means that the box was cancelled or has already finished, so a queued call
	// that arrives late does nothing.
	if (!reply || !file->isOpen())
		return;
	// Fetches the bytes that came in after the last progress report. It must come before the check
	// below, so that a failure of this write counts too.
	file->write(reply->readAll());
	/* A write that failed on the way (a full disk) fails the download too. */
	const bool ok = reply->error() == QNetworkReply::NoError && file->flush() &&
			file->error() == QFileDevice::NoError;
	// Closed only after ok is known, while the file's error state still describes the writes.
	file->close();
	disconnect(reply, nullptr, this, nullptr);
	if (ok)
		progressBar->setValue(100);
	/* A failed download is no download: the caller must not take the file. */
	done(ok ? 1 : 0);
}

void PlannedSpeedMessageBox::cancel()
{
	if (reply) {
		// Must come before abort(), which emits finished() itself: on_downLoadFinished would
		// otherwise run in the middle of the cancel and end the box a first time.
		disconnect(reply, nullptr, this, nullptr);
		reply->abort();
	}
	// The part written so far stays on the disk; the result 0 tells the caller not to use it.
	file->close();
	done(0);
}

/* -------------------------------------------------------------- MivMessageBox */

MivMessageBox::MivMessageBox(QWidget *parent, QString text) : QDialog(parent), ui(new Ui_MivMessageBox)
{
	InitShellWidgetResources();
	ui->setupUi(this);

	setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
	ui->textBox->setContextMenuPolicy(Qt::NoContextMenu);
	QTextOption option = ui->textBox->document()->defaultTextOption();
	option.setAlignment(Qt::AlignHCenter);
	ui->textBox->document()->setDefaultTextOption(option);
	ui->textBox->setPlainText(text);

	ui->okButton->setCursor(Qt::PointingHandCursor);
	ui->closeButton->setCursor(Qt::PointingHandCursor);
	ui->noButton->setCursor(Qt::PointingHandCursor);

	// All three buttons merely close the box, so exec() does not tell which one was pressed. The
	// box informs and does not ask.
	connect(ui->okButton, &QPushButton::clicked, this, &QDialog::close);
	connect(ui->closeButton, &QPushButton::clicked, this, &QDialog::close);
	connect(ui->noButton, &QPushButton::clicked, this, &QDialog::close);
}

MivMessageBox::~MivMessageBox()
{
	delete ui;
}

void MivMessageBox::setText(QString text)
{
	// The centring set in the constructor belongs to the document's default option and so holds
	// for the new text as well.
	ui->textBox->setPlainText(text);
}

void MivMessageBox::mousePressEvent(QMouseEvent *event)
{
	pressPos = event->pos();
}

void MivMessageBox::mouseMoveEvent(QMouseEvent *event)
{
	if (event->pos().y() >= DragRowLimit)
		return;
	move(event->globalPos() - pressPos);
}

/* ---------------------------------------------------------- NetworkTipsWidget */

NetworkTipsWidget::NetworkTipsWidget(QWidget *parent) : QWidget(parent), timer(new QTimer(this))
{
	InitShellWidgetResources();

	setWindowFlags(Qt::ToolTip | Qt::FramelessWindowHint);
	setAttribute(Qt::WA_TranslucentBackground);
	setAttribute(Qt::WA_StyledBackground);
	// The size has to be fixed before the mask is made below, since the picture is scaled to
	// size().
	setFixedSize(236, 107);
	setStyleSheet(QStringLiteral("border-image:url(:/res/images/network_tips_widget.png);"
				     "background:transparent;background-repeat:no-repeat;"));

	/* Without a compositor the transparent part would paint black: clip the
	 * window to the bubble instead. */
	QPixmap picture(QStringLiteral(":/res/images/network_tips_widget.png"));
	// Without the picture there is no shape to cut, and the window keeps its full rectangle.
	if (!picture.isNull())
		setMask(picture.scaled(size()).mask());

	QVBoxLayout *layout = new QVBoxLayout(this);
	layout->setContentsMargins(10, 10, 10, 10);

	QLabel *label = new QLabel(this);
	label->setMinimumSize(0, 0);
	label->setMaximumSize(16777215, 16777215);
	QFont font;
	font.setFamily(QStringLiteral("PingFangSC-Medium"));
	label->setFont(font);
	// The bubble's sheet reaches the label as well; border-image:none keeps the label from drawing
	// the bubble picture a second time behind the text.
	label->setStyleSheet(QStringLiteral("font-size:14px;color:#202020;border-image:none;"));
	label->setAlignment(Qt::AlignCenter);
	label->setTextFormat(Qt::PlainText);
	label->setText(QString::fromUtf8("当前网络环境较差，可能会影响直\n播效果"));
	layout->addWidget(label);

	connect(timer, &QTimer::timeout, this, &NetworkTipsWidget::on_TimerEvent);
}

// Takes no event, so it is not Qt's handler of the same name but a call that puts the bubble up.
// Calling it again while the bubble is shown restarts the full delay.
void NetworkTipsWidget::showEvent()
{
	timer->start(HideDelayMs);
	show();
}

void NetworkTipsWidget::mouseReleaseEvent(QMouseEvent *)
{
	// The timer keeps running after a click. Its next timeout hides the already hidden bubble,
	// which changes nothing, and stops the timer.
	hide();
}

void NetworkTipsWidget::on_TimerEvent()
{
	hide();
	// The timer is not single-shot and would otherwise fire again after each further delay.
	timer->stop();
}
