#pragma once
/* What the settings dialog's window tests share: fake encoder types
 * registered as a module would (a hardware H.264 encoder with a preset
 * list, a deprecated H.264 encoder, one that takes textures, and one more
 * hardware id), an answerer for the dialog's message boxes, and real keys
 * and clicks. */
#include "../common/x-input.hpp"

#include <QComboBox>
#include <QMessageBox>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <deque>
#include <vector>

namespace settings_test {

void RegisterFakeEncoders();
/* The texts of a combo box's items, in order. */
QStringList Items(QComboBox *box);
/* An AAC encoder type offering 384, 448 and 512 kbit/s, above what stereo
 * allows; register before the AAC bitrate map is first asked for. */
void RegisterHighBitrateAac();

using x_input::RealClick;
using x_input::Xdotool;
/* Shows and activates `window`, gives `target` the focus and puts the
 * pointer over it, so that real keys reach it; true once it has the focus. */
bool FocusForKeys(QWidget *window, QWidget *target);

/* Answers the next message boxes in order with the queued buttons and
 * records every box; boxes without a queued answer are left to the host,
 * which rejects them. */
class BoxAnswerer : public QObject {
public:
	struct Seen {
		QString title, text;
	};
	BoxAnswerer();
	~BoxAnswerer() override;
	void Queue(QMessageBox::StandardButton button) { answers.push_back(button); }
	std::vector<Seen> seen;

protected:
	bool eventFilter(QObject *obj, QEvent *event) override;

private:
	std::deque<QMessageBox::StandardButton> answers;
};

} // namespace settings_test
