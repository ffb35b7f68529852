/* A look-only window into a running client for the end-to-end test: a Qt
 * generic plug-in the test loads into the real binary with
 * QT_QPA_GENERIC_PLUGINS=mivoraprobe:<socket path>. It answers, on that
 * unix socket, which widgets exist, where they are on the screen and what
 * they show. It never clicks or types: all input comes from the test as X
 * events, as a user's would.
 *
 * One JSON request per line, one JSON reply per line:
 *   {"class":"QPushButton","name":"startStreamBtn","text":"…","descendants":true}
 * Every given key must match (class by inheritance); the reply is
 * {"widgets":[{class, name, text, data, visible, exposed, focused, enabled, x,
 * y, w, h, standard, descendants:[…same without descendants…]}]} with global
 * coordinates ("data": a combo box's current item data as text).
 * Everything runs on the GUI thread, also inside nested event loops. */

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGenericPlugin>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextEdit>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace {

QString shownText(const QWidget *w)
{
	if (auto *l = qobject_cast<const QLabel *>(w))
		return l->text();
	if (auto *b = qobject_cast<const QAbstractButton *>(w))
		return b->text();
	if (auto *e = qobject_cast<const QLineEdit *>(w))
		return e->text();
	if (auto *t = qobject_cast<const QPlainTextEdit *>(w))
		return t->toPlainText();
	if (auto *t = qobject_cast<const QTextEdit *>(w))
		return t->toPlainText();
	if (auto *box = qobject_cast<const QMessageBox *>(w))
		return box->text();
	if (auto *combo = qobject_cast<const QComboBox *>(w))
		return combo->currentText();
	if (auto *spin = qobject_cast<const QAbstractSpinBox *>(w))
		return spin->text();
	return QString();
}

QJsonObject describe(QWidget *w)
{
	QJsonObject o;
	o["class"] = QString::fromLatin1(w->metaObject()->className());
	o["name"] = w->objectName();
	o["text"] = shownText(w);
	o["visible"] = w->isVisible();
	/* Shown by Qt is not yet on the screen: input before the server's
	 * expose would land on whatever lies below. */
	QWindow *handle = w->window()->windowHandle();
	o["exposed"] = handle && handle->isExposed();
	o["focused"] = w->hasFocus();
	o["enabled"] = w->isEnabled();
	const QPoint at = w->mapToGlobal(QPoint(0, 0));
	o["x"] = at.x();
	o["y"] = at.y();
	o["w"] = w->width();
	o["h"] = w->height();
	if (auto *combo = qobject_cast<QComboBox *>(w))
		o["data"] = combo->currentData().toString();
	/* Which answer a message-box button stands for, whatever its label says
	 * in the current language. */
	if (auto *b = qobject_cast<QAbstractButton *>(w)) {
		for (QWidget *p = w->parentWidget(); p; p = p->parentWidget()) {
			if (auto *box = qobject_cast<QMessageBox *>(p)) {
				o["standard"] = int(box->standardButton(b));
				break;
			}
			/* A dialog's buttons: the same values for the same answers. */
			if (auto *buttons = qobject_cast<QDialogButtonBox *>(p)) {
				o["standard"] = int(buttons->standardButton(b));
				break;
			}
		}
	}
	return o;
}

bool matches(QWidget *w, const QJsonObject &q)
{
	if (q.contains("class") && !w->inherits(q["class"].toString().toLatin1().constData()))
		return false;
	if (q.contains("name") && w->objectName() != q["name"].toString())
		return false;
	if (q.contains("text") && shownText(w) != q["text"].toString())
		return false;
	return true;
}

QByteArray answer(const QByteArray &line)
{
	const QJsonObject q = QJsonDocument::fromJson(line).object();
	QJsonArray found;
	for (QWidget *w : QApplication::allWidgets()) {
		if (!matches(w, q))
			continue;
		QJsonObject o = describe(w);
		if (q["descendants"].toBool()) {
			QJsonArray below;
			for (QWidget *c : w->findChildren<QWidget *>())
				below.append(describe(c));
			o["descendants"] = below;
		}
		found.append(o);
	}
	return QJsonDocument(QJsonObject{{"widgets", found}}).toJson(QJsonDocument::Compact) + "\n";
}

class WidgetProbe : public QObject {
public:
	explicit WidgetProbe(const QString &path) : path(path)
	{
		/* The application object is still being built when plug-ins are
		 * made; listen once its event loop runs. */
		QTimer::singleShot(0, this, [this]() { listen(); });
	}

private:
	void listen()
	{
		QLocalServer::removeServer(path);
		server = new QLocalServer(this);
		if (!server->listen(path)) {
			qWarning("widget probe: cannot listen: %s", qPrintable(server->errorString()));
			return;
		}
		connect(server, &QLocalServer::newConnection, this, [this]() {
			while (QLocalSocket *s = server->nextPendingConnection()) {
				connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
				connect(s, &QLocalSocket::readyRead, s, [s]() {
					while (s->canReadLine())
						s->write(answer(s->readLine().trimmed()));
				});
			}
		});
	}

	QString path;
	QLocalServer *server = nullptr;
};

} // namespace

class WidgetProbePlugin : public QGenericPlugin {
	Q_OBJECT
	Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "widget-probe.json")

public:
	QObject *create(const QString &key, const QString &socketPath) override
	{
		if (key.compare(QLatin1String("mivoraprobe"), Qt::CaseInsensitive) != 0 || socketPath.isEmpty())
			return nullptr;
		return new WidgetProbe(socketPath);
	}
};

#include "widget-probe.moc"
