#pragma once

/* The platform-styled frameless boxes and notices. All live on the GUI thread
 * and are created with new:
 *  - RMessageBox::message (and the message() of RSelectMessageBox and
 *    RSelectMonitorBox) creates its box and deletes it after the answer;
 *  - a TextMessageBox or PlannedSpeedMessageBox deletes itself when it
 *    closes (callers never delete it);
 *  - a MivMessageBox (or MivLinkMicTypeDialog) is kept by its owner, or set
 *    to delete itself on close.
 * Texts given to them are shown as plain text. */

#include <QDialog>
#include <QPoint>
#include <QPointer>
#include <QWidget>

class QComboBox;
class QEventLoop;
class QFile;
class QLabel;
class QNetworkReply;
class QProgressBar;
class QPushButton;
class QTextEdit;
class QTimer;

#include "ui_RMessageBox.h"
#include "ui_MivMessageBox.h"

/* Red-titled question box with picture buttons for confirm and cancel. */
class RMessageBox : public QWidget {
	Q_OBJECT

public:
	explicit RMessageBox(QWidget *parent = nullptr);
	~RMessageBox() override;

	/* Waits in a nested event loop (other events keep running) and returns 1 for
	 * confirm, 2 for cancel, 0 for the close button or any other end, such as a
	 * window-manager close or the parent being destroyed. */
	static int message(QWidget *parent, const QString &title, const QString &text, bool showCancel = false);

protected:
	void mousePressEvent(QMouseEvent *event) override;
	void mouseReleaseEvent(QMouseEvent *event) override;
	void mouseMoveEvent(QMouseEvent *event) override;
	void closeEvent(QCloseEvent *event) override;

	/* Shows a box made with new, waits for its answer as message() does,
	 * schedules its deletion and returns the answer (0 when the box went
	 * away while waiting). */
	static int Run(RMessageBox *box);

	Ui_RMessageBox ui;

private slots:
	void onOkButtonClicked();
	void onCancleButtonClicked();
	void onCloseButtonClicked();

private:
	void finish(int value);

	int result = 0;
	/* The loop lives on Run()'s stack so that a box destroyed while
	 * waiting (with its parent) can still end the wait safely. */
	QPointer<QEventLoop> waitLoop;
	bool pressed = false;
	QPoint pressPos;
};

/* The red-titled box with a fixed hint about graphics cards and two red
 * text buttons whose captions the caller gives. */
class RSelectMessageBox : public RMessageBox {
	Q_OBJECT

public:
	explicit RSelectMessageBox(QWidget *parent = nullptr);

	/* 1 for confirm, 2 for cancel, 0 for the close button or any other end. */
	static int message(QWidget *parent, const QString &title, const QString &confirmText,
			   const QString &cancelText);
};

/* The red-titled box titled "全局分享设置" that picks the screen of a
 * screen-capture source from its "monitor" list property. Choosing an entry
 * writes the integer "monitor" into the settings and updates the source at
 * once. */
class RSelectMonitorBox : public RMessageBox {
	Q_OBJECT

public:
	/* `settings` (ziz_data_t) and `source` (ziz_source_t) are borrowed and
	 * must outlive the box. */
	RSelectMonitorBox(QWidget *parent, void *settings, void *source);

	/* 1 for OK, 2 for cancel, 0 for the close button or any other end. */
	static int message(QWidget *parent, void *settings, void *source);

	QComboBox *monitorBox = nullptr;

private slots:
	void onMonitorChosen(int index);

private:
	void *settings;
	void *source;
};

/* White frame with a grey title strip and a close cross. Without a parent it is
 * a frameless top-level window that stays on top; with one it is drawn inside
 * the parent where the caller places it. Deletes itself on close. */
class MivBasisMessageBox : public QDialog {
	Q_OBJECT

public:
	explicit MivBasisMessageBox(QWidget *parent = nullptr);

public slots:
	void agreeCloseMessageDialg();  /* done(1) */
	void refuseCloseMessageDialg(); /* done(0) */

protected:
	void mousePressEvent(QMouseEvent *event) override;
	void mouseMoveEvent(QMouseEvent *event) override;

	QPoint pressPos;
	bool hasParent = false;

	QWidget *centerWidget = nullptr;
	QWidget *widget = nullptr;
	QLabel *mivLabel = nullptr;
	QPushButton *closeButton = nullptr;
	QLabel *lineLabel = nullptr;
	QWidget *msgWidget = nullptr;
	QWidget *buttonWidget = nullptr;
};

/* A text with one or two captioned buttons; exec() returns 1 only for okButton.
 * Create with new and never delete: it is gone when exec() returns. */
class TextMessageBox : public MivBasisMessageBox {
	Q_OBJECT

public:
	TextMessageBox(QWidget *parent, QString text, QString okText);
	TextMessageBox(QWidget *parent, QString text, QString okText, QString noText);

	QPushButton *okButton = nullptr;
	QPushButton *noButton = nullptr;
	QTextEdit *textBox = nullptr;

private:
	void setupText(const QString &text);
};

/* A download shown with a progress bar: the reply's data is appended to a
 * file as it arrives. exec() returns 1 once the download has finished well,
 * 0 when it failed, the file could not be opened, or the user cancelled (the
 * transfer is then aborted). Deletes itself when it closes, like a
 * TextMessageBox; the reply stays its owner's. */
class PlannedSpeedMessageBox : public MivBasisMessageBox {
	Q_OBJECT

public:
	PlannedSpeedMessageBox(QWidget *parent, QString cancelText, QNetworkReply *reply, QString filePath);
	~PlannedSpeedMessageBox() override;

	QPushButton *cancelButton = nullptr;
	QProgressBar *progressBar = nullptr;
	QLabel *downloadLabel = nullptr;

public slots:
	void on_plannedSpeed(qint64 received, qint64 total);
	void on_downLoadFinished();

private:
	void cancel();

	QPointer<QNetworkReply> reply;
	QFile *file = nullptr;
};

/* A notice whose every button closes it (exec() gives 0). Its owner may change
 * the text at any time and reaches the buttons through ui. */
class MivMessageBox : public QDialog {
	Q_OBJECT

public:
	MivMessageBox(QWidget *parent, QString text);
	~MivMessageBox() override;

	void setText(QString text);

	Ui_MivMessageBox *ui;

protected:
	void mousePressEvent(QMouseEvent *event) override;
	void mouseMoveEvent(QMouseEvent *event) override;

private:
	QPoint pressPos;
};

/* The link-mic type notice: the MivMessageBox form and behaviour (every
 * button closes it, exec() gives 0, dragged by all but its button row). */
class MivLinkMicTypeDialog : public MivMessageBox {
	Q_OBJECT

public:
	using MivMessageBox::MivMessageBox;
};

/* The poor-network bubble. Tool-tip window clipped to its picture's alpha, as
 * translucency without a compositor paints black. Shown by showEvent(), hidden
 * 5000 ms after the last showEvent() or at once when clicked. */
class NetworkTipsWidget : public QWidget {
	Q_OBJECT

public:
	explicit NetworkTipsWidget(QWidget *parent = nullptr);

	/* Plain method, not Qt's show-event handler: restarts the hide timer and shows. */
	void showEvent();

	static constexpr int HideDelayMs = 5000;

protected:
	using QWidget::showEvent;
	void mouseReleaseEvent(QMouseEvent *event) override;

private slots:
	void on_TimerEvent();

private:
	QTimer *timer;
};
