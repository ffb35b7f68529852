/*
 * Asks the user for one line of text in a modal dialog and returns it with spaces and tabs trimmed
 * at both ends.
 */
#include "window-namedialog.hpp"

#include "hotkey-filter.hpp"
#include "ui_NameDialog.h"

NameDialog::NameDialog(QWidget *parent) : QDialog(parent), ui(new Ui_NameDialog)
{
	ui->setupUi(this);
	InstallShortcutFilter(this);
}

NameDialog::~NameDialog() = default;

static bool IsBlank(char c)
{
	return c == ' ' || c == '\t';
}

bool NameDialog::AskForName(QWidget *parent, const QString &title, const QString &text, std::string &name,
			    const QString &placeHolder, int maxSize)
{
	NameDialog dialog(parent);
	dialog.setWindowTitle(title);
	dialog.setWindowFlags(dialog.windowFlags() & ~Qt::WindowContextHelpButtonHint);
	dialog.ui->label->setText(text);
	// A limit outside 1 to 32767 becomes 256: 0 and 40000 both do.
	dialog.ui->userText->setMaxLength(maxSize >= 1 && maxSize <= 32767 ? maxSize : 256);
	dialog.ui->userText->setText(placeHolder);
	dialog.ui->userText->selectAll();

	// Cancelling leaves name untouched.
	if (dialog.exec() != QDialog::Accepted)
		return false;

	std::string result = dialog.ui->userText->text().toStdString();
	while (!result.empty() && IsBlank(result.back()))
		result.pop_back();
	size_t start = 0;
	while (start < result.size() && IsBlank(result[start]))
		start++;
	// Blank input still returns true, with an empty name for the caller to handle.
	name = result.substr(start);
	return true;
}
