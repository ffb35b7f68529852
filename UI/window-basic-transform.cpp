#include "window-basic-transform.hpp"

#include "window-basic-main.hpp"
#include "ziz-app.hpp"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QVBoxLayout>

ZIZBasicTransform::ZIZBasicTransform(ZIZBasic *parent) : QDialog(parent)
{
	setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
	setWindowTitle(LocaleQText("Basic.TransformWindow"));

	QDialogButtonBox *buttons = new QDialogButtonBox(QDialogButtonBox::Reset | QDialogButtonBox::Close, this);
	buttons->button(QDialogButtonBox::Reset)->setText(LocaleQText("Reset"));
	buttons->button(QDialogButtonBox::Close)->setText(LocaleQText("Close"));
	connect(buttons->button(QDialogButtonBox::Reset), &QPushButton::clicked, parent,
		&ZIZBasic::on_actionResetTransform_triggered);
	connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);

	QVBoxLayout *layout = new QVBoxLayout(this);
	layout->addStretch();
	layout->addWidget(buttons);
	resize(480, 200);
}
