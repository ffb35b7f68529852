#include "RMessageBox.hpp"

#include <QBitmap>
#include <QCloseEvent>
#include <QEventLoop>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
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

	setAttribute(Qt::WA_StyledBackground);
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
	QPointer<RMessageBox> box = new RMessageBox(parent);
	box->ui.tittleLabel->setText(title);
	box->ui.messageLabel->setText(text);
	if (!showCancel)
		box->ui.cancleButton->hide();

	QEventLoop loop;
	box->waitLoop = &loop;
	box->adjustSize();
	box->show();
	loop.exec();

	if (!box)
		return 0;
	const int result = box->result;
	box->waitLoop = nullptr;
	box->deleteLater();
	return result;
}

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

/* --------------------------------------------------------- MivBasisMessageBox */

MivBasisMessageBox::MivBasisMessageBox(QWidget *parent) : QDialog(parent), hasParent(parent != nullptr)
{
	InitShellWidgetResources();

	if (objectName().isEmpty())
		setObjectName(QStringLiteral("MivMessageBox"));
	resize(380, 170);
	setWindowTitle(QString::fromUtf8("提示"));
	setStyleSheet(QStringLiteral("background:white;color:#202020;border:1px solid #999999;"
				     "font-family:\"Microsoft YaHei\";border-radius:2px;"));

	centerWidget = new QWidget(this);
	centerWidget->setObjectName(QStringLiteral("centerWidget"));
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
	msgWidget->setGeometry(0, 31, 380, 94);
	msgWidget->setStyleSheet(QStringLiteral("border:none;"));

	buttonWidget = new QWidget(centerWidget);
	buttonWidget->setObjectName(QStringLiteral("buttonWidget"));
	buttonWidget->setGeometry(0, 125, 380, 50);
	buttonWidget->setStyleSheet(QStringLiteral("border:none;"));

	/* No window type on purpose: with a parent the box is drawn inside it. */
	setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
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

static const char *const RedButtonStyle = "background:#FA5D5C;color:white;border-radius:4px;border:none;";
static const char *const GreyButtonStyle =
	"background:rgb(248,248,248);color:black;border-radius:4px;border:1px solid gray;";

TextMessageBox::TextMessageBox(QWidget *parent, QString text, QString okText) : MivBasisMessageBox(parent)
{
	setupText(text);
	okButton = MakeTextButton(buttonWidget, "okButton", 145, okText, RedButtonStyle);
	connect(okButton, &QPushButton::clicked, this, &MivBasisMessageBox::agreeCloseMessageDialg);
}

TextMessageBox::TextMessageBox(QWidget *parent, QString text, QString okText, QString noText)
	: MivBasisMessageBox(parent)
{
	setupText(text);
	textBox->setStyleSheet(QStringLiteral("color:#202020;"));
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
	QTextOption option = textBox->document()->defaultTextOption();
	option.setAlignment(Qt::AlignHCenter);
	textBox->document()->setDefaultTextOption(option);
	textBox->setPlainText(text);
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
	setFixedSize(236, 107);
	setStyleSheet(QStringLiteral("border-image:url(:/res/images/network_tips_widget.png);"
				     "background:transparent;background-repeat:no-repeat;"));

	/* Without a compositor the transparent part would paint black: clip the
	 * window to the bubble instead. */
	QPixmap picture(QStringLiteral(":/res/images/network_tips_widget.png"));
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
	label->setStyleSheet(QStringLiteral("font-size:14px;color:#202020;border-image:none;"));
	label->setAlignment(Qt::AlignCenter);
	label->setTextFormat(Qt::PlainText);
	label->setText(QString::fromUtf8("当前网络环境较差，可能会影响直\n播效果"));
	layout->addWidget(label);

	connect(timer, &QTimer::timeout, this, &NetworkTipsWidget::on_TimerEvent);
}

void NetworkTipsWidget::showEvent()
{
	timer->start(HideDelayMs);
	show();
}

void NetworkTipsWidget::mouseReleaseEvent(QMouseEvent *)
{
	hide();
}

void NetworkTipsWidget::on_TimerEvent()
{
	hide();
	timer->stop();
}
