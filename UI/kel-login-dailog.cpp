#include "kel-login-dailog.hpp"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QLabel>
#include <QVBoxLayout>

KelLoginDailog::KelLoginDailog(QWidget *parent) : QDialog(parent)
{
	setObjectName("KelLoginDailog");
	setWindowTitle(QStringLiteral("米沃拉"));
	QVBoxLayout *layout = new QVBoxLayout(this);
	QLabel *label = new QLabel(QStringLiteral("米沃拉"), this);
	label->setTextFormat(Qt::PlainText);
	layout->addWidget(label);
	resize(360, 240);
}

void KelLoginDailog::LoginInit()
{
	show();
}

/* QDialog's own close handling would reject, and rejecting closes: accept
 * here instead, so both the close button and Escape end the program. */
void KelLoginDailog::closeEvent(QCloseEvent *event)
{
	event->accept();
	QCoreApplication::exit(0);
}

void KelLoginDailog::reject()
{
	close();
}
